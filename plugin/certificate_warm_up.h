#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::plugin {

struct WarmUpTarget {
  bool secure = false;
  std::string host;
  std::uint16_t port = 0;
  std::string path;
};

inline constexpr char kWarmUpUserAgent[] = "CorvaneVPN certificate warm up";
inline constexpr int kWarmUpTimeoutSeconds = 5;

// Scheme, host, port and path of an http or https address; "/" for an empty
// path. Nullopt when it cannot be split or names no host.
std::optional<WarmUpTarget> SplitWarmUpUrl(const std::string &url);

// One HEAD request with 5-second limits; the answer is neither read nor
// checked, and every failure is silent.
void SendWarmUpRequest(const std::string &url);

// The body of a warm-up thread: the requests one after another.
void CertificateWarmUpThreadMain(std::vector<std::string> urls,
                                 std::function<void(const std::string &)> send);

}  // namespace corvane::plugin
