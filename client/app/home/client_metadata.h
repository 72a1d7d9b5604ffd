#pragma once

#include <functional>

#include "client/app/api/corvane_client_metadata.h"

namespace corvane::home {

// What the client names itself when the application's facts cannot be collected.
api::CorvaneClientMetadata fallbackClientMetadata();

// The collected metadata (by `collect` when given), or the fallback when that fails.
api::CorvaneClientMetadata safeClientMetadata(
    const std::function<api::CorvaneClientMetadata()> &collect = {});

}  // namespace corvane::home
