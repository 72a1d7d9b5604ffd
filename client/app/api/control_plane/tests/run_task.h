#pragma once

#include <qcoro/qcorotask.h>
#include <QEventLoop>

#include <exception>
#include <optional>

namespace corvane::api::testing {

// Runs the event loop until the task ends; its value, or its error rethrown.
template <typename T>
T runKeyTask(QCoro::Task<T> task) {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
  QEventLoop loop;
  auto runner = [&]() -> QCoro::Task<> {
    try {
      value.emplace(co_await task);
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  auto running = runner();
  if (!done) loop.exec();
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

}  // namespace corvane::api::testing
