#pragma once

#include <cstdint>
#include <string>

namespace corvane::native {

// One HEAD request to an http or https address through the system's HTTP stack (WinHTTP on
// Windows), its automatic proxy setting and its certificate checks, each step limited to
// `timeoutMillis`. The answer is neither read nor checked and every failure is silent: what
// it is for is the system's certificate trust warmed up.
void SendHeadRequest(const std::string &url, const std::string &userAgent,
                     std::uint32_t timeoutMillis);

}  // namespace corvane::native
