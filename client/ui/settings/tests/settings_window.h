#pragma once

// The application's window over a composition, with the settings screens' items found by
// their objectName and driven as a click or a choice would drive them.

#include <chrono>
#include <functional>
#include <memory>

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include "client/app/composition/app_composition.h"

namespace corvane::settings::testing {

class SettingsWindow {
 public:
  // Loads the shell's window over the composition's face (registered as Home).
  explicit SettingsWindow(app::AppComposition &app);
  ~SettingsWindow();

  QQuickWindow *window() const { return window_; }
  // Shows a destination of the home page (the face's Nav number).
  void showNav(int nav);
  // The first object of that name in the window, its popups included; null when none.
  QObject *find(const QString &name) const;

  // A switch flipped as a click flips it: the wanted value is the opposite of the shown one.
  bool flip(const QString &name);
  // A tap on a tappable item (a row card, a chip, a choice tile) or a click on a button.
  bool tap(const QString &name);
  // The language list's entry at the index chosen.
  bool choose(const QString &name, int index);
  // Text typed into a field (every edit reported, as typing does).
  bool type(const QString &name, const QString &text);

 private:
  app::AppComposition &app_;
  std::unique_ptr<QQmlApplicationEngine> engine_;
  QQuickWindow *window_ = nullptr;
};

// Spins the event loop until the condition holds or the limit passes.
bool waitFor(const std::function<bool()> &condition,
             std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace corvane::settings::testing
