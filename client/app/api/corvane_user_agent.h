#pragma once

#include <string>

namespace corvane::api {

struct CorvaneClientMetadata;

// Product/version (package=...; os=...; ...; processors=N) Vantor/runtime
struct CorvaneUserAgent {
  static std::string build(const CorvaneClientMetadata &metadata);
  // Product-token form: [A-Za-z0-9._+~-] only, at most 80 characters.
  static std::string token(const std::string &value, const std::string &fallback);
  // Comment form: no line breaks, tabs or parentheses, at most 160 characters.
  static std::string commentValue(const std::string &value);
};

}  // namespace corvane::api
