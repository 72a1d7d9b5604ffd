/*
 * Turns the backend's answer into a decision on IPv6 and holds WireGuard configuration text to it.
 * JSON readers yield either policy value, and the validator then looks through the raw
 * configuration for interface addresses and the peer default route, throwing when they do not fit.
 * Both lookups run through one line scanner that follows the current section, so they read headers
 * and keys alike. Nothing is kept between calls but the compiled patterns.
 */
#include "client/app/home/stores/wireguard_ipv6_policy.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <functional>

#include "client/vpn_domain/whitespace.h"

namespace corvane::home {
namespace {

constexpr std::string_view kPolicyKey = "wireguard_ipv6_policy";
constexpr std::string_view kTunnelValue = "tunnel";
constexpr std::string_view kBackendIssuedTag = "backend-issued";

// With this option \s also matches Unicode spaces, such as a no-break space around the equals
// sign.
constexpr auto kUnicode = QRegularExpression::UseUnicodePropertiesOption;

// Capture 1 is the name between the brackets with any inner spaces, so scanKeyLines trims it.
const QRegularExpression &sectionPattern() {
  static const QRegularExpression pattern(QStringLiteral(R"(^\s*\[([^\]]+)\]\s*$)"), kUnicode);
  return pattern;
}

// Capture 2 holds the values. The key is anchored at the line start, so "# Address = ..." does not
// match.
const QRegularExpression &addressPattern() {
  static const QRegularExpression pattern(QStringLiteral(R"(^(\s*Address\s*=\s*)(.*)$)"),
                                          kUnicode | QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

const QRegularExpression &allowedIpsPattern() {
  static const QRegularExpression pattern(QStringLiteral(R"(^(\s*AllowedIPs\s*=\s*)(.*)$)"),
                                          kUnicode | QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

// The type test must come first, because get_ref throws on a value that is not a string. The match
// is exact: "Tunnel" does not count.
bool isTunnelText(const Json &value) {
  return value.is_string() && value.get_ref<const std::string &>() == kTunnelValue;
}

// The trimmed, non-empty comma-separated values of a key line.
std::vector<std::string> listValues(const QString &values) {
  std::vector<std::string> items;
  for (const QString &piece : values.split(QLatin1Char(','))) {
    const std::string text = piece.toStdString();
    // The view points into `text`, so the value is copied into `items` before `text` goes away.
    // "a, ,b," yields "a" and "b".
    const std::string_view trimmed = domain::trimWhitespace(text);
    if (!trimmed.empty()) items.emplace_back(trimmed);
  }
  return items;
}

// Calls `onValues` with the values of each line matching `pattern` inside `section`.
void scanKeyLines(std::string_view config, const QRegularExpression &pattern,
                  std::string_view section,
                  const std::function<void(std::vector<std::string>)> &onValues) {
  // Empty until the first header, so keys above it belong to no section.
  QString current;
  const QString wanted = QString::fromUtf8(section.data(), qsizetype(section.size()));
  for (const std::string &line : configLines(config)) {
    const QString text = QString::fromStdString(line);
    const QRegularExpressionMatch header = sectionPattern().match(text);
    // Names are lowered here, so callers must pass `section` in lower case. A repeated [Peer]
    // header selects the section again, which covers configurations with several peers.
    if (header.hasMatch()) current = header.captured(1).trimmed().toLower();
    if (current != wanted) continue;
    const QRegularExpressionMatch key = pattern.match(text);
    if (key.hasMatch()) onValues(listValues(key.captured(2)));
  }
}

}  // namespace

std::string WireGuardIpv6Policy::toString() const {
  return member_ == tunnel ? "WireGuardIpv6Policy.tunnel" : "WireGuardIpv6Policy.block";
}

WireGuardIpv6Policy WireGuardIpv6Policy::fromSecurityPolicy(const Json &securityPolicy) {
  if (!securityPolicy.is_object()) return block;
  const auto value = securityPolicy.find(kPolicyKey);
  return value != securityPolicy.end() && isTunnelText(*value) ? tunnel : block;
}

WireGuardIpv6Policy WireGuardIpv6Policy::fromIssuedProfile(const Json &answerData,
                                                           WireGuardIpv6Policy current) {
  if (!answerData.is_object()) return current;
  const auto policies = answerData.find("policies");
  if (policies == answerData.end() || !policies->is_object()) return current;
  const auto value = policies->find(kPolicyKey);
  if (value == policies->end()) return current;
  // A JSON null under the key is still a value and blocks, while an empty `policies` object keeps
  // `current`.
  return isTunnelText(*value) ? tunnel : block;
}

std::ostream &operator<<(std::ostream &out, WireGuardIpv6Policy policy) {
  return out << policy.toString();
}

std::vector<std::string> configLines(std::string_view config) {
  std::string text;
  text.reserve(config.size());
  for (std::size_t i = 0; i < config.size(); ++i) {
    // The bound on i + 1 keeps a CR at the very end from reading past the text.
    if (config[i] == '\r' && i + 1 < config.size() && config[i + 1] == '\n') continue;
    text += config[i];
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    // "a\n" gives one line, and the empty text gives one empty line. The empty() test must precede
    // back(), which is undefined on an empty string.
    if (end == std::string::npos) {
      // A text ending in a line break has no empty piece after it.
      if (start < text.size() || text.empty() || text.back() != '\n') {
        lines.push_back(text.substr(start));
      }
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool isIpv6Value(std::string_view value) {
  return value.find(':') != std::string_view::npos;
}

std::vector<std::string> ipv6InterfaceAddresses(std::string_view config) {
  std::vector<std::string> addresses;
  scanKeyLines(config, addressPattern(), "interface", [&](std::vector<std::string> values) {
    for (std::string &value : values) {
      if (isIpv6Value(value)) addresses.push_back(std::move(value));
    }
  });
  return addresses;
}

bool hasIpv6DefaultRoute(std::string_view config) {
  bool found = false;
  scanKeyLines(config, allowedIpsPattern(), "peer", [&](const std::vector<std::string> &values) {
    // One peer with the route is enough, and later peers cannot clear the flag. The comparison is
    // by text, so only the spelling "::/0" counts.
    if (std::find(values.begin(), values.end(), "::/0") != values.end()) found = true;
  });
  return found;
}

void validateWireGuardIpv6Policy(const domain::VpnProfile &profile, WireGuardIpv6Policy policy) {
  if (profile.protocol != domain::VpnProtocol::wireGuard) return;
  bool backendIssued = false;
  for (std::string_view tag : profile.tags) {
    if (tag == kBackendIssuedTag) backendIssued = true;
  }
  if (!backendIssued) return;
  // Tested before the scans, or a blank configuration would be reported as one of the policy
  // failures below.
  if (domain::isBlank(profile.rawConfig)) {
    throw WireGuardIpv6PolicyException(WireGuardIpv6PolicyException::kEmpty);
  }
  const std::vector<std::string> addresses = ipv6InterfaceAddresses(profile.rawConfig);
  const bool defaultRoute = hasIpv6DefaultRoute(profile.rawConfig);
  const auto isSentinel = [](const std::string &address) {
    return address == WireGuardIpv6Policy::kSentinelAddress;
  };
  if (policy == WireGuardIpv6Policy::block) {
    // all_of is true for an empty list, so the explicit empty() test is what rejects a
    // configuration without an IPv6 address.
    const bool onlySentinel =
        !addresses.empty() && std::all_of(addresses.begin(), addresses.end(), isSentinel);
    if (!onlySentinel || !defaultRoute) {
      throw WireGuardIpv6PolicyException(WireGuardIpv6PolicyException::kMissingLeakProtection);
    }
    return;
  }
  // One address other than the sentinel is enough here, even beside the sentinel. The same pair
  // fails under `block`.
  const bool realAddress = std::any_of(addresses.begin(), addresses.end(),
                                       [&](const std::string &a) { return !isSentinel(a); });
  if (!realAddress || !defaultRoute) {
    throw WireGuardIpv6PolicyException(WireGuardIpv6PolicyException::kNotReadyForTunnelling);
  }
}

}  // namespace corvane::home
