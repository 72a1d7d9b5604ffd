#pragma once

// Work that would hold the event loop (decoding and mapping a large answer, freeing a large
// document) done on the thread pool instead.

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvane::api {

// Runs `work` on the thread pool and resumes the caller on its own thread with the result;
// an exception thrown by `work` reaches the caller. `work` must not touch what the caller's
// thread may change meanwhile: hand it copies.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work &>> runOffThread(Work work) {
  using Result = std::invoke_result_t<Work &>;
  struct Outcome {
    std::optional<Result> value;
    std::exception_ptr error;
  };
  QFuture<std::shared_ptr<Outcome>> future = QtConcurrent::run([work = std::move(work)]() mutable {
    auto outcome = std::make_shared<Outcome>();
    try {
      outcome->value.emplace(work());
    } catch (...) {
      outcome->error = std::current_exception();
    }
    return outcome;
  });
  std::shared_ptr<Outcome> outcome = co_await future;
  if (outcome->error) std::rethrow_exception(outcome->error);
  co_return std::move(*outcome->value);
}

// Shares `value`; whoever lets go of it last does not pay for freeing it, which goes to
// the thread pool (inline when there is no application to run the pool).
template <typename T>
std::shared_ptr<const T> sharedFreedOffThread(T value) {
  return std::shared_ptr<const T>(new T(std::move(value)), [](const T *owned) {
    if (QCoreApplication::instance() == nullptr || QCoreApplication::closingDown()) {
      delete owned;
      return;
    }
    QThreadPool::globalInstance()->start([owned] { delete owned; });
  });
}

}  // namespace corvane::api
