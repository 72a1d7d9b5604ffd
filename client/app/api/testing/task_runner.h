#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace corvane::api::testing {

// Watches a started task: whether it finished, and with what. For fake-clock tests that
// step time by hand and look at the task in between.
template <typename T>
class TaskProbe {
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  struct Outcome {
    std::optional<Stored> value;
    std::exception_ptr error;
    bool done = false;
    QPointer<QEventLoop> loop;
  };

 public:
  explicit TaskProbe(QCoro::Task<T> task) : outcome_(std::make_shared<Outcome>()) {
    [](QCoro::Task<T> inner, std::shared_ptr<Outcome> outcome) -> QCoro::Task<> {
      try {
        if constexpr (std::is_void_v<T>) {
          co_await inner;
          outcome->value.emplace();
        } else {
          outcome->value.emplace(co_await inner);
        }
      } catch (...) {
        outcome->error = std::current_exception();
      }
      outcome->done = true;
      if (outcome->loop) outcome->loop->quit();
    }(std::move(task), outcome_);
  }

  bool done() const { return outcome_->done; }
  std::exception_ptr error() const { return outcome_->error; }

  // Spins the event loop until the task ends or the limit passes; true when it ended.
  bool runFor(std::chrono::milliseconds limit) {
    if (outcome_->done) return true;
    QEventLoop loop;
    outcome_->loop = &loop;
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
    outcome_->loop = nullptr;
    return outcome_->done;
  }

  // The value, or the task's error rethrown.
  T result() const {
    if (!outcome_->done) throw std::logic_error("task has not finished");
    if (outcome_->error) std::rethrow_exception(outcome_->error);
    if constexpr (!std::is_void_v<T>) return *outcome_->value;
  }

 private:
  std::shared_ptr<Outcome> outcome_;
};

// Runs the event loop until the task ends and returns its value or rethrows its error;
// throws std::runtime_error when it has not ended within the limit.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  TaskProbe<T> probe(std::move(task));
  if (!probe.runFor(limit)) throw std::runtime_error("task did not finish in time");
  return probe.result();
}

}  // namespace corvane::api::testing
