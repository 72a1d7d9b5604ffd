#pragma once

class QQmlEngine;

namespace corvane::dashboard {

// Makes Corvane.Dashboard (and the Corvane.Views it builds on) importable by the engine's QML.
void registerDashboardModule(QQmlEngine &engine);

}  // namespace corvane::dashboard
