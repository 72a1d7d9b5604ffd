#pragma once

#include <string>
#include <utility>
#include <vector>

namespace corvane::api {

struct CorvaneClientMetadata;

// Header names and values in the order they are sent.
using CorvaneHeaders = std::vector<std::pair<std::string, std::string>>;

struct CorvaneApiHeaders {
  // Accept, User-Agent, the metadata headers, then the caller's; a later header replaces an
  // earlier one of the same name (compared case-insensitively), keeping its place.
  static CorvaneHeaders build(const CorvaneHeaders &headers, const CorvaneClientMetadata &metadata);

  // Drops entries whose name or value is blank and entries whose name is not a header token;
  // every run of CR and LF in a value becomes one blank, so no header can be split.
  static CorvaneHeaders safeHeaders(const CorvaneHeaders &headers);

  static bool sameName(const std::string &a, const std::string &b);
};

}  // namespace corvane::api
