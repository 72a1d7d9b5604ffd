#pragma once

class QQmlEngine;

namespace corvane::servers {

// Makes Corvane.Servers (and the Corvane.Views it builds on) importable by the engine's QML.
void registerServersModule(QQmlEngine &engine);

}  // namespace corvane::servers
