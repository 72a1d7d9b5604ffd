/*
 * Extracts API addresses and two timings from a bootstrap document. It first settles which object
 * counts as the root, then gathers address texts from both lists into one sequence, which
 * CorvaneApiConfig normalises and strips of duplicates. Both timings go through the same integer
 * reader, and one that is missing or unusable stays unset without affecting the rest.
 */
#include "client/app/api/corvane_api_bootstrap_config.h"

#include "client/app/api/corvane_api_config.h"

#include <charconv>
#include <climits>
#include <string>

namespace corvane::api {
namespace {

using Json = nlohmann::ordered_json;

// A JSON integer is taken as is; anything else must read as a decimal integer in its text
// form, so 3600.0 and true give nothing.
std::optional<long long> positiveInteger(const Json *value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  long long number = 0;
  if (value->is_number_unsigned()) {
    // Larger values do not fit the signed result, so they count as absent.
    if (value->get<unsigned long long>() > static_cast<unsigned long long>(LLONG_MAX)) {
      return std::nullopt;
    }
    number = static_cast<long long>(value->get<unsigned long long>());
  } else if (value->is_number_integer()) {
    number = value->get<long long>();
  } else {
    std::string text = value->is_string() ? value->get<std::string>() : value->dump();
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    text = text.substr(first, last - first + 1);
    const char *begin = text.data();
    // from_chars takes a minus sign but no plus, so a leading "+" is stepped over: " +30 " gives
    // 30, while "30s" stops short of the end and gives nothing.
    if (*begin == '+') ++begin;
    const char *end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(begin, end, number);
    if (error != std::errc() || ptr != end || begin == end) return std::nullopt;
  }
  if (number < 1) return std::nullopt;
  return number;
}

const Json *member(const Json &object, const char *key) {
  if (!object.is_object()) return nullptr;
  // The returned pointer refers into `object` and is good only while that object lives unchanged.
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

CorvaneApiBootstrapConfig CorvaneApiBootstrapConfig::fromJson(const Json &input) {
  static const Json empty = Json::object();
  const Json *root = input.is_object() ? &input : &empty;
  // An empty `data` object is passed over, so `api` is then looked up at the top level.
  if (const Json *data = member(*root, "data"); data && data->is_object() && !data->empty()) {
    root = data;
  }
  const Json *api = member(*root, "api");
  if (api == nullptr || !api->is_object()) api = &empty;

  std::vector<std::string> texts;
  if (const Json *endpoints = member(*api, "endpoints"); endpoints && endpoints->is_array()) {
    for (const Json &item : *endpoints) {
      const Json *baseUrl = member(item, "base_url");
      if (baseUrl && baseUrl->is_string()) texts.push_back(baseUrl->get<std::string>());
    }
  }
  if (const Json *list = member(*api, "base_urls"); list && list->is_array()) {
    for (const Json &item : *list) {
      if (item.is_string()) texts.push_back(item.get<std::string>());
    }
  }

  CorvaneApiBootstrapConfig config;
  // The first of equal addresses keeps its place, so one named in both lists stays at its endpoint
  // position.
  config.baseUrls = CorvaneApiConfig::normalizeBaseUris(texts);
  if (auto seconds = positiveInteger(member(*api, "refresh_interval_seconds"))) {
    config.refreshInterval = std::chrono::seconds(*seconds);
  }
  if (auto millis = positiveInteger(member(*api, "request_timeout_ms"))) {
    config.requestTimeout = std::chrono::milliseconds(*millis);
  }
  return config;
}

}  // namespace corvane::api
