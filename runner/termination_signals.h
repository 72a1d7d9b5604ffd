#pragma once

#include <QObject>

class QSocketNotifier;

namespace corvane::runner {

// Turns SIGTERM and SIGINT into a quit of the event loop, so a session's end or Ctrl-C in the
// starting terminal tears the application and the plugin down as closing the window does.
class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  explicit TerminationSignals(QObject *parent = nullptr);
  ~TerminationSignals() override;

 signals:
  void received(int signal);

 private:
  QSocketNotifier *notifier_ = nullptr;
};

}  // namespace corvane::runner
