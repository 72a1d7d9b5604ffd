#pragma once

class QQmlEngine;

namespace corvane::views {

// Makes the Corvane.Views module importable by the engine's QML (`import Corvane.Views`).
void registerViewsModule(QQmlEngine &engine);

}  // namespace corvane::views
