/*
 * Carries a signal out of its handler over a socket pair: the handler writes the number as one
 * byte, and the notifier on the other end wakes the event loop, which emits `received` and then
 * quits.
 */
#include "runner/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

namespace corvane::runner {
namespace {

// Written by the handler, read on the event loop: the only thing a handler may safely do.
int signalSockets[2] = {-1, -1};

void onSignal(int signal) {
  const unsigned char number = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &number, 1);
}

}  // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent) {
  // The pair outlives the object, so a later one reuses it. If it can't be made, no handler is
  // installed and the signals keep their previous action.
  if (signalSockets[0] < 0 &&
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) != 0) {
    return;
  }
  notifier_ = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    unsigned char number = 0;
    if (::read(signalSockets[1], &number, 1) == 1) {
      emit received(number);
      QCoreApplication::quit();
    }
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
}

}  // namespace corvane::runner
