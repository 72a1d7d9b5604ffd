#pragma once

class QQmlEngine;

namespace corvane::shell {

// Compiles the window and its first page on the engine's loader thread while this thread
// makes the font engines that page's first frame draws, and returns once both are compiled
// (or failed). Loading the window alone, this thread would wait for the loader thread and
// then make the fonts one by one as the texts are laid out. Nothing is created here: the
// window's load then finds its types compiled and its fonts ready. Events other than user
// input and sockets are handled meanwhile, as the loader thread hands work to this one.
void compileWindowAhead(QQmlEngine &engine);

}  // namespace corvane::shell
