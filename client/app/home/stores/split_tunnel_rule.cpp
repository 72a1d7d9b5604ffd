/*
 * Turns typed text, looked-up addresses and stored JSON into split-tunnel rules, each a label with
 * IPv4 routes. ip and hostname pass routes through normalizeIpv4Route, so the same network always
 * has the same text and duplicates are found by comparing strings. resolve checks a host name,
 * races its lookup against a timer and builds the rule from the addresses. encode and decode are
 * the storage pair; decode rebuilds rules through ip and hostname and answers with the whole list
 * or an empty one.
 */
#include "client/app/home/stores/split_tunnel_rule.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "client/app/api/async_completer.h"
#include "client/app/storage/preference_store.h"
#include "client/vpn_domain/whitespace.h"
#include "common/json/bounded_json.h"

namespace corvane::home {
namespace {

using Json = nlohmann::ordered_json;
using Addresses = std::vector<std::string>;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// 1 to `maxDigits` ASCII digits at the front of `text`, consumed; none otherwise.
std::optional<unsigned> takeNumber(std::string_view &text, std::size_t maxDigits) {
  // All leading digits are counted before the limit applies, so "1234" with a limit of 3 is
  // refused, not read as 123 with a 4 left over. The small limits used here also keep the value
  // from overflowing.
  std::size_t length = 0;
  while (length < text.size() && isDigit(text[length])) ++length;
  if (length == 0 || length > maxDigits) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 0; i < length; ++i) value = value * 10 + unsigned(text[i] - '0');
  text.remove_prefix(length);
  return value;
}

// Expects lower-cased text, as capitals are refused. The empty check must come first because
// front() and back() need a character; it also rejects names with two dots in a row.
bool isHostLabel(std::string_view label) {
  if (label.empty() || label.size() > 63) return false;
  const auto allowedInside = [](char c) {
    return (c >= 'a' && c <= 'z') || isDigit(c) || c == '-';
  };
  if (!std::all_of(label.begin(), label.end(), allowedInside)) return false;
  return label.front() != '-' && label.back() != '-';
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char &c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The valid host name of a text, or none.
std::optional<std::string> normalizedHostName(std::string_view text) {
  std::string name = lowerAscii(domain::trimWhitespace(text));
  // One closing dot is accepted and removed: "example.com." becomes "example.com", while
  // "example.com.." keeps an empty last label and fails.
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (name.size() > SplitTunnelRule::kMaxHostNameLength) return std::nullopt;
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    // The labels are views into name, which must not change while they are in use. On the last
    // label dot is npos, and substr then runs to the end.
    labels.push_back(std::string_view(name).substr(start, dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (labels.size() < 2) return std::nullopt;
  if (!std::all_of(labels.begin(), labels.end(), isHostLabel)) return std::nullopt;
  const std::string_view last = labels.back();
  if (std::none_of(last.begin(), last.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
    return std::nullopt;
  }
  return name;
}

// Hands the lookup's outcome to the waiting resolve, which may have given up on it already.
QCoro::Task<> forwardLookup(QCoro::Task<Addresses> lookup, api::AsyncCompleter<Addresses> answer,
                            std::string name) {
  // resolve does not await this task, so failures too must travel through the completer; otherwise
  // resolve would wait for the timeout and report the wrong reason.
  try {
    answer.complete(co_await lookup);
  } catch (const std::exception &error) {
    answer.completeError(std::make_exception_ptr(
        SplitTunnelResolveError("Could not look up " + name + ": " + error.what())));
  } catch (...) {
    answer.completeError(
        std::make_exception_ptr(SplitTunnelResolveError("Could not look up " + name + ".")));
  }
}

}  // namespace

std::optional<std::string> normalizeIpv4Route(std::string_view text) {
  std::string_view rest = domain::trimWhitespace(text);
  std::array<unsigned, 4> octets{};
  for (std::size_t i = 0; i < octets.size(); ++i) {
    if (i > 0) {
      if (!rest.starts_with('.')) return std::nullopt;
      rest.remove_prefix(1);
    }
    const std::optional<unsigned> octet = takeNumber(rest, 3);
    if (!octet) return std::nullopt;
    octets[i] = *octet;
  }
  unsigned prefix = 32;
  if (rest.starts_with('/')) {
    rest.remove_prefix(1);
    const std::optional<unsigned> length = takeNumber(rest, 2);
    if (!length) return std::nullopt;
    prefix = *length;
  }
  if (!rest.empty() || prefix < 1 || prefix > 32) return std::nullopt;
  std::uint32_t address = 0;
  for (unsigned octet : octets) {
    if (octet > 255) return std::nullopt;
    address = (address << 8) | octet;
  }
  const unsigned hostBits = 32 - prefix;
  if (hostBits > 0) address = (address >> hostBits) << hostBits;
  std::string route;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!route.empty()) route += '.';
    route += std::to_string((address >> shift) & 0xFF);
  }
  return route + "/" + std::to_string(prefix);
}

std::optional<SplitTunnelRule> SplitTunnelRule::ip(std::string_view text) {
  std::optional<std::string> route = normalizeIpv4Route(text);
  if (!route) return std::nullopt;
  std::string label = *route;
  if (label.ends_with("/32")) label.resize(label.size() - 3);
  return SplitTunnelRule{std::move(label), {std::move(*route)}};
}

std::optional<SplitTunnelRule> SplitTunnelRule::hostname(
    std::string_view text, const std::vector<std::string> &addresses) {
  std::optional<std::string> name = normalizedHostName(text);
  if (!name) return std::nullopt;
  // The set removes duplicates and sorts by text, so the order of the resolver's answers does not
  // change the rule.
  std::set<std::string> routes;
  for (const std::string &address : addresses) {
    if (address.find('/') != std::string::npos) continue;
    if (std::optional<std::string> route = normalizeIpv4Route(address)) {
      routes.insert(std::move(*route));
    }
  }
  return SplitTunnelRule{std::move(*name), std::vector<std::string>(routes.begin(), routes.end())};
}

QCoro::Task<SplitTunnelRule> SplitTunnelRule::resolve(SplitTunnelRule rule,
                                                      std::shared_ptr<HostAddressResolver> resolver,
                                                      std::shared_ptr<api::CorvaneClock> clock) {
  // Checked first, so a name that cannot be a host is never sent to the resolver.
  if (!hostname(rule.label, {})) {
    throw SplitTunnelResolveError(rule.label + " is not a valid host name.");
  }
  api::AsyncCompleter<Addresses> answer;
  // Started before the lookup so that the limit covers all of it. The callback holds its own
  // copies of the completer and the name. The 8 in the message is fixed text and does not follow
  // kResolveTimeout.
  const auto timer = clock->startTimer(kResolveTimeout, [answer, name = rule.label]() mutable {
    answer.completeError(std::make_exception_ptr(
        SplitTunnelResolveError("Looking up " + name + " took longer than 8 seconds.")));
  });
  // Awaiting the lookup here would defeat the time limit. A timeout ends only the wait, and the
  // lookup itself may still finish later.
  forwardLookup(resolver->lookupIpv4(rule.label), answer, rule.label);
  const Addresses addresses = co_await answer;
  // The routes the rule came with are ignored. A lookup without addresses gives a rule with no
  // routes rather than an error, and decode refuses a whole stored list over such a rule.
  std::optional<SplitTunnelRule> resolved = hostname(rule.label, addresses);
  if (!resolved) throw SplitTunnelResolveError(rule.label + " is not a valid host name.");
  co_return std::move(*resolved);
}

std::string SplitTunnelRule::encode(const std::vector<SplitTunnelRule> &rules) {
  Json array = Json::array();
  for (const SplitTunnelRule &rule : rules) {
    Json entry = Json::object();
    entry["label"] = rule.label;
    entry["routes"] = rule.routes;
    array.push_back(std::move(entry));
  }
  return storage::jsonText(array);
}

std::vector<SplitTunnelRule> SplitTunnelRule::decode(const std::optional<std::string> &text) {
  if (!text) return {};
  const Json parsed = json::ParseBoundedJson<Json>(*text);
  if (!parsed.is_array() || parsed.size() > kMaxRules) return {};
  std::vector<SplitTunnelRule> rules;
  for (const Json &entry : parsed) {
    if (!entry.is_object()) return {};
    const auto label = entry.find("label");
    if (label == entry.end() || !label->is_string()) return {};
    const std::string &labelText = label->get_ref<const std::string &>();
    // For an address label the stored routes are not read; ip derives them again from the label.
    if (std::optional<SplitTunnelRule> rule = ip(labelText)) {
      rules.push_back(std::move(*rule));
      continue;
    }
    const auto routes = entry.find("routes");
    if (routes == entry.end() || !routes->is_array()) return {};
    std::vector<std::string> addresses;
    for (const Json &route : *routes) {
      if (!route.is_string()) return {};
      const std::string &routeText = route.get_ref<const std::string &>();
      if (!routeText.ends_with("/32")) return {};
      addresses.push_back(routeText.substr(0, routeText.find('/')));
    }
    std::optional<SplitTunnelRule> rule = hostname(labelText, addresses);
    // hostname silently drops addresses it cannot read, so the list is refused only when none of
    // them is left.
    if (!rule || rule->routes.empty()) return {};
    rules.push_back(std::move(*rule));
  }
  // Counts distinct routes over all rules, so a route shared by two hosts counts once.
  if (connectionRoutes(rules).size() > kMaxRoutes) return {};
  return rules;
}

std::vector<std::string> SplitTunnelRule::connectionRoutes(
    const std::vector<SplitTunnelRule> &rules) {
  std::vector<std::string> routes;
  // The views point into rules, which stays unchanged here; views into routes could dangle when
  // that vector grows.
  std::set<std::string_view> seen;
  for (const SplitTunnelRule &rule : rules) {
    for (const std::string &route : rule.routes) {
      if (seen.insert(route).second) routes.push_back(route);
    }
  }
  return routes;
}

}  // namespace corvane::home
