#pragma once

// The application's lifecycle as the page knows it, read from Qt: the application's state
// (active, inactive, hidden, suspended) and its windows (all minimised or hidden counts as
// hidden).

#include <QObject>

#include <functional>

#include "client/app/home/home_page_state.h"

namespace corvane::app {

class AppLifecycleWatcher final : public QObject {
 public:
  // `changed` hears each state that differs from the one before; the application starts in
  // the foreground, so that is the first "before". Without a GUI application nothing is heard.
  explicit AppLifecycleWatcher(std::function<void(home::AppLifecycleState)> changed);
  ~AppLifecycleWatcher() override;

  home::AppLifecycleState state() const { return state_; }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void update();

  std::function<void(home::AppLifecycleState)> changed_;
  home::AppLifecycleState state_ = home::AppLifecycleState::resumed;
};

}  // namespace corvane::app
