/*
 * Splits web addresses into the parts a warm-up request needs and runs the requests of one warm-up
 * thread in sequence. The splitter does no network work, and the sending is passed in as a
 * function, so neither depends on an HTTP library.
 */
#include "plugin/certificate_warm_up.h"

#include <charconv>

#include "plugin/config/ascii_text.h"

namespace corvane::plugin {

std::optional<WarmUpTarget> SplitWarmUpUrl(const std::string &url) {
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) return std::nullopt;
  const std::string scheme = ToLower(url.substr(0, schemeEnd));
  WarmUpTarget target;
  if (scheme == "https") {
    target.secure = true;
    target.port = 443;
  } else if (scheme == "http") {
    target.port = 80;
  } else {
    return std::nullopt;
  }
  const std::string rest = url.substr(schemeEnd + 3);
  const auto authorityEnd = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, authorityEnd);
  target.path = authorityEnd == std::string::npos ? std::string() : rest.substr(authorityEnd);
  if (const auto fragment = target.path.find('#'); fragment != std::string::npos) {
    target.path.erase(fragment);
  }
  // Built anew rather than insert(0, "/"), which GCC 12 misreads as an overlapping copy.
  if (target.path.empty() || target.path.front() != '/') target.path = "/" + target.path;
  // The request carries no credentials, so a user part is dropped.
  if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);

  std::string portText;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    // The host is stored without its brackets, so "[::1]:8443" gives "::1" and 8443.
    target.host = authority.substr(1, close - 1);
    const std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      portText = after.substr(1);
    }
  } else {
    const auto colon = authority.rfind(':');
    target.host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  if (target.host.empty()) return std::nullopt;
  // An empty port, as in "example.com:", keeps the default of the scheme. The range is checked on
  // the wider type, since 65537 would otherwise narrow to 1.
  if (!portText.empty()) {
    unsigned value = 0;
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), value);
    if (error != std::errc() || end != portText.data() + portText.size() || value == 0 ||
        value > 65535) {
      return std::nullopt;
    }
    target.port = static_cast<std::uint16_t>(value);
  }
  return target;
}

// The list and the function are taken by value so that the thread owns them. Nothing is caught
// here, so send must not throw: an exception leaving a thread's function ends the process.
void CertificateWarmUpThreadMain(std::vector<std::string> urls,
                                 std::function<void(const std::string &)> send) {
  for (const std::string &url : urls) send(url);
}

}  // namespace corvane::plugin
