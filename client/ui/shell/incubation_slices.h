#pragma once

class QQmlEngine;

namespace corvane::shell {

// What the engine's QML builds asynchronously (the location list's rows) is built in short
// slices with the event loop turning between them, so a slice and a frame drawn in the same
// turn stay well within a frame's time. Set before the window loads; the engine owns it.
void buildInShortSlices(QQmlEngine &engine);

}  // namespace corvane::shell
