/*
 * Assembles the header list of a request from fixed defaults, client metadata and the caller's
 * entries. Metadata and caller entries are filtered first, then merged one by one into the list.
 * The merge order sets the precedence, so a caller's entry can replace even Accept or User-Agent.
 */
#include "client/app/api/corvane_api_headers.h"

#include "client/app/api/corvane_client_metadata.h"
#include "client/app/api/corvane_user_agent.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace corvane::api {
namespace {

std::string trim(std::string_view text) {
  // The cast is needed because std::isspace is undefined for negative values, which bytes beyond
  // ASCII can have as plain char.
  const auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// RFC 9110 token characters.
bool isToken(std::string_view name) {
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           extra.find(c) != std::string_view::npos;
  });
}

// For example, "a\r\n\nb" becomes "a b". A value of line breaks alone becomes one blank, which the
// final trim empties, so safeHeaders drops it.
std::string withoutLineBreaks(const std::string &value) {
  std::string result;
  result.reserve(value.size());
  for (std::size_t i = 0; i < value.size();) {
    if (value[i] == '\r' || value[i] == '\n') {
      while (i < value.size() && (value[i] == '\r' || value[i] == '\n')) ++i;
      result += ' ';
    } else {
      result += value[i++];
    }
  }
  return trim(result);
}

// Replacing also takes over the new spelling of the name: "accept" put over "Accept" leaves
// "accept" in the old position.
void put(CorvaneHeaders &headers, const std::string &name, const std::string &value) {
  auto it = std::find_if(headers.begin(), headers.end(), [&](const auto &entry) {
    return CorvaneApiHeaders::sameName(entry.first, name);
  });
  if (it == headers.end()) {
    headers.emplace_back(name, value);
  } else {
    *it = {name, value};
  }
}

}  // namespace

bool CorvaneApiHeaders::sameName(const std::string &a, const std::string &b) {
  // With both ends given, std::equal returns false for names of different length instead of
  // reading past the shorter one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

CorvaneHeaders CorvaneApiHeaders::safeHeaders(const CorvaneHeaders &headers) {
  CorvaneHeaders result;
  for (const auto &[name, value] : headers) {
    // The token test sees the name untrimmed, so " Accept" is dropped rather than repaired.
    if (trim(name).empty() || !isToken(name)) continue;
    std::string cleaned = withoutLineBreaks(value);
    if (cleaned.empty()) continue;
    result.emplace_back(name, std::move(cleaned));
  }
  return result;
}

CorvaneHeaders CorvaneApiHeaders::build(const CorvaneHeaders &headers,
                                        const CorvaneClientMetadata &metadata) {
  CorvaneHeaders result;
  put(result, "Accept", "application/json");
  put(result, "User-Agent", CorvaneUserAgent::build(metadata));
  for (const auto &[name, value] : safeHeaders(metadata.toHeaderFields())) put(result, name, value);
  for (const auto &[name, value] : safeHeaders(headers)) put(result, name, value);
  return result;
}

}  // namespace corvane::api
