#pragma once

#include "client/app/api/testing/fake_backend.h"

namespace corvane::api::demo {

// Scripts the backend with the demo documents: guest bootstrap, access summary, visitor check,
// the help centre at its address on the API host, and a plain-text address echo at /ip.
void serveDemo(testing::FakeBackend &backend);

}  // namespace corvane::api::demo
