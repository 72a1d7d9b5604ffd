#pragma once

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "client/app/api/corvane_clock.h"

namespace corvane::home {

// What a finished probe process left behind.
struct ProbeProcessResult {
  // -1 when the process was killed at its time limit or crashed.
  int exitCode = -1;
  std::string standardOutput;
  std::string standardError;
};

// Starts a child process with captured output, a time limit and a kill, without
// blocking the event loop. Tests put a fake in its place.
class ProbeProcessRunner {
 public:
  virtual ~ProbeProcessRunner() = default;

  // Completes when the process has exited, or has been killed once `timeLimit`
  // passed (its output so far is kept). Throws std::runtime_error when the
  // program cannot be started.
  virtual QCoro::Task<ProbeProcessResult> run(std::string program,
                                              std::vector<std::string> arguments,
                                              std::chrono::milliseconds timeLimit) = 0;
};

// The real runner: QProcess on the event loop, the time limit on the given clock.
class QProcessProbeRunner final : public ProbeProcessRunner {
 public:
  explicit QProcessProbeRunner(std::shared_ptr<api::CorvaneClock> clock);

  QCoro::Task<ProbeProcessResult> run(std::string program, std::vector<std::string> arguments,
                                      std::chrono::milliseconds timeLimit) override;

 private:
  std::shared_ptr<api::CorvaneClock> clock_;
};

}  // namespace corvane::home
