/*
 * Stands in for the process runner in tests, so that no process starts. A call to run() stores its
 * arguments and hands back a future that stays open until the test completes it through finish()
 * or failToStart(), addressed by the position of the call in the list of runs.
 */
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/app/api/async_completer.h"
#include "client/app/home/servers/probe_process_runner.h"

namespace corvane::home::testing {

// Records every run and finishes it only when the test says so.
class FakeProbeRunner final : public ProbeProcessRunner {
 public:
  struct Run {
    std::string program;
    std::vector<std::string> arguments;
    std::chrono::milliseconds timeLimit{};
    api::AsyncCompleter<ProbeProcessResult> outcome;
  };

  QCoro::Task<ProbeProcessResult> run(std::string program, std::vector<std::string> arguments,
                                      std::chrono::milliseconds timeLimit) override {
    // Not a coroutine, so the run is recorded at the call itself, before anything awaits the
    // result.
    auto run = std::make_shared<Run>(Run{std::move(program), std::move(arguments), timeLimit, {}});
    runs.push_back(run);
    return run->outcome.future();
  }

  // A position without a recorded run throws std::out_of_range.
  void finish(size_t index, ProbeProcessResult result) { runs.at(index)->outcome.complete(result); }
  void failToStart(size_t index) {
    runs.at(index)->outcome.completeError(
        std::make_exception_ptr(std::runtime_error("Could not start ping.")));
  }
  // The host is the last argument.
  std::string hostOf(size_t index) const { return runs.at(index)->arguments.back(); }

  std::vector<std::shared_ptr<Run>> runs;
};

}  // namespace corvane::home::testing
