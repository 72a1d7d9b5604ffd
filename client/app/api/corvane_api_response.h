#pragma once

#include <QUrl>
#include <nlohmann/json.hpp>

#include <string>

namespace corvane::api {

// One HTTP answer: status, body text (UTF-8) and the URL that was asked.
struct CorvaneApiResponse {
  int statusCode = 0;
  std::string body;
  QUrl uri;

  // Null for a blank body, else the decoded JSON; a body that is not JSON raises
  // CorvaneFormatException.
  nlohmann::ordered_json json() const;
};

}  // namespace corvane::api
