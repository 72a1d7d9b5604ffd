/*
 * Runs a child process to its end as a coroutine, collecting its output and bounding its life with
 * a timer. The signal handlers write into one shared ProcessExchange, and either a finished
 * process or a failed start completes it and lets the coroutine continue. The timer does not
 * complete it: it kills the process, and the finished signal that follows does. The coroutine then
 * drains the remaining output, releases the process and turns the exchange into a result or an
 * exception.
 */
#include "client/app/home/servers/probe_process_runner.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <utility>

#include "client/app/api/async_completer.h"

namespace corvane::home {
namespace {

// Held through a shared_ptr by the coroutine, the signal handlers and the timer callback, so it
// outlives whichever of them ends first.
struct ProcessExchange {
  QByteArray standardOutput;
  QByteArray standardError;
  int exitCode = -1;
  bool failedToStart = false;
  bool killedAtLimit = false;
  api::AsyncCompleter<> ended;
};

QCoro::Task<ProbeProcessResult> runProcess(std::shared_ptr<api::CorvaneClock> clock,
                                           std::string program, std::vector<std::string> arguments,
                                           std::chrono::milliseconds timeLimit) {
  auto exchange = std::make_shared<ProcessExchange>();
  QPointer<QProcess> process = new QProcess();
  // The handlers are connected before start(), so an early start failure or early output is not
  // missed.
  QObject::connect(process, &QProcess::readyReadStandardOutput, process, [exchange, process] {
    exchange->standardOutput += process->readAllStandardOutput();
  });
  QObject::connect(process, &QProcess::readyReadStandardError, process, [exchange, process] {
    exchange->standardError += process->readAllStandardError();
  });
  QObject::connect(process, &QProcess::finished, process,
                   [exchange](int exitCode, QProcess::ExitStatus status) {
                     exchange->exitCode = status == QProcess::NormalExit ? exitCode : -1;
                     exchange->ended.complete();
                   });
  // Other errors (a crash, a read failure) still end with finished().
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [exchange](QProcess::ProcessError error) {
                     // A failed start brings no finished signal, so the wait has to be ended here.
                     if (error != QProcess::FailedToStart) return;
                     exchange->failedToStart = true;
                     exchange->ended.complete();
                   });

  QStringList qArguments;
  for (const std::string &argument : arguments) qArguments << QString::fromStdString(argument);
  process->start(QString::fromStdString(program), qArguments, QIODevice::ReadOnly);

  std::unique_ptr<api::CorvaneTimer> limit = clock->startTimer(timeLimit, [exchange, process] {
    // The process may have ended, or been deleted, by the time the timer fires.
    if (!process || exchange->ended.isCompleted()) return;
    exchange->killedAtLimit = true;
    process->kill();
  });

  co_await exchange->ended;
  limit.reset();
  if (process) {
    // Output that arrived after the last readyRead handler ran is still buffered in the process.
    exchange->standardOutput += process->readAllStandardOutput();
    exchange->standardError += process->readAllStandardError();
    QObject::disconnect(process, nullptr, nullptr, nullptr);
    // Deletion is left to the event loop, as this code may be running inside one of the process's
    // own signals.
    process->deleteLater();
  }
  if (exchange->failedToStart) throw std::runtime_error("Could not start " + program + ".");

  ProbeProcessResult result;
  // A kill at the limit gives -1 whatever exit status was reported for it.
  result.exitCode = exchange->killedAtLimit ? -1 : exchange->exitCode;
  result.standardOutput = QString::fromUtf8(exchange->standardOutput).toStdString();
  result.standardError = QString::fromUtf8(exchange->standardError).toStdString();
  co_return result;
}

}  // namespace

QProcessProbeRunner::QProcessProbeRunner(std::shared_ptr<api::CorvaneClock> clock)
    : clock_(std::move(clock)) {}

QCoro::Task<ProbeProcessResult> QProcessProbeRunner::run(std::string program,
                                                         std::vector<std::string> arguments,
                                                         std::chrono::milliseconds timeLimit) {
  // The coroutine gets its own share of the clock and does not refer back to the runner.
  return runProcess(clock_, std::move(program), std::move(arguments), timeLimit);
}

}  // namespace corvane::home
