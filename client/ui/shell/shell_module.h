#pragma once

class QQmlEngine;

namespace corvane::shell {

// Makes Corvane.Shell (and the view kit it builds on) importable by the engine's QML.
void registerShellModule(QQmlEngine &engine);

// The window's QML, "qrc:/qt/qml/Corvane/Shell/AppWindow.qml".
inline constexpr char kAppWindowUrl[] = "qrc:/qt/qml/Corvane/Shell/AppWindow.qml";

}  // namespace corvane::shell
