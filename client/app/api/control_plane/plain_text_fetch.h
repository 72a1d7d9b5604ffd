#pragma once

#include <QUrl>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "client/app/api/corvane_clock.h"
#include "client/app/api/corvane_request_cancellation.h"

namespace corvane::api {

// One GET of a short plain-text document from an outside service, over an HTTP client of its
// own that sends no header of the application and follows no redirect. The body, when the
// answer is 200, declares and holds at most `maxBytes` and is ASCII; otherwise none (also on
// any error or when `limit` passes first). Raises CorvaneRequestCancelled when the token fires.
QCoro::Task<std::optional<std::string>> fetchPlainText(QUrl url,
                                                       CorvaneRequestCancellation cancellation,
                                                       std::shared_ptr<CorvaneClock> clock,
                                                       std::chrono::milliseconds limit,
                                                       std::size_t maxBytes);

}  // namespace corvane::api
