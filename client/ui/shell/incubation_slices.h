#pragma once

class QQmlEngine;

namespace corvane::shell {

// What the engine's QML builds asynchronously (the location list's rows) is built in short
// slices with the event loop turning between two slices and between a frame and the next
// slice, so no turn holds more than a slice and a frame. Set before the window loads; the engine
// owns it.
void buildInShortSlices(QQmlEngine &engine);

}  // namespace corvane::shell
