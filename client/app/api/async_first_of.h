#pragma once

#include "client/app/api/async_completer.h"

#include <QCoroTask>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvane::api {

namespace detail {

template <typename T>
using FirstOfValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <std::size_t Index, typename T, typename Variant>
QCoro::Task<> forwardInto(QCoro::Task<T> task, AsyncCompleter<Variant> winner) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
      winner.complete(Variant(std::in_place_index<Index>));
    } else {
      // Built on the heap: GCC 12 falsely warns about a variant temporary in a coroutine.
      auto result = std::make_unique<Variant>(std::in_place_index<Index>, co_await task);
      winner.complete(std::move(*result));
    }
  } catch (...) {
    winner.completeError(std::current_exception());
  }
}

}  // namespace detail

// Resumes with whichever task finishes first: its value at its index in the variant
// (std::monostate for a void task), or its error. The other task runs on to its own end and
// its outcome is dropped, so pass tasks that do end (a timer, a request), or race a
// cancellation through untilCancelled, which leaves nothing behind.
template <typename A, typename B>
QCoro::Task<std::variant<detail::FirstOfValue<A>, detail::FirstOfValue<B>>> firstOf(
    QCoro::Task<A> first, QCoro::Task<B> second) {
  using Variant = std::variant<detail::FirstOfValue<A>, detail::FirstOfValue<B>>;
  AsyncCompleter<Variant> winner;
  detail::forwardInto<0>(std::move(first), winner);
  detail::forwardInto<1>(std::move(second), winner);
  co_return co_await winner;
}

}  // namespace corvane::api
