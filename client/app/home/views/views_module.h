#pragma once

class QQmlEngine;

namespace corvane::views {

// Makes the Corvane.Views module importable by the engine's QML (`import Corvane.Views`) and
// loads the fonts it draws with.
void registerViewsModule(QQmlEngine &engine);

}  // namespace corvane::views
