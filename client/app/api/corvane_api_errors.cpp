/*
 * Builds the exception text for an answer's status and address, and decodes an answer's body as
 * JSON with parser failures turned into one exception type.
 */
#include "client/app/api/corvane_api_errors.h"

#include <QString>

#include "common/json/bounded_json.h"

namespace corvane::api {
namespace {

std::string describe(const CorvaneApiResponse &response) {
  return "CorvaneApiException(statusCode: " + std::to_string(response.statusCode) +
         ", uri: " + response.uri.toString(QUrl::FullyEncoded).toStdString() + ")";
}

}  // namespace

// The base is initialised before response_, so describe reads the response before it is moved
// from.
CorvaneApiException::CorvaneApiException(CorvaneApiResponse response)
    : std::runtime_error(describe(response)), response_(std::move(response)) {}

std::string tooDeepText() {
  return "The response is not valid JSON: it nests deeper than " +
         std::to_string(json::kMaxJsonDepth) + " levels.";
}

nlohmann::ordered_json CorvaneApiResponse::json() const {
  // Form feed and vertical tab are not JSON whitespace; a body of only these gives null here, not
  // a parse error.
  const auto first = body.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return nullptr;
  try {
    nlohmann::ordered_json parsed =
        json::ParseBoundedJson<nlohmann::ordered_json>(body, json::kMaxJsonDepth, true);
    // Not a nlohmann exception, so it passes the catch below unchanged.
    if (parsed.is_discarded()) throw CorvaneFormatException(tooDeepText());
    return parsed;
  } catch (const nlohmann::json::exception &error) {
    throw CorvaneFormatException(std::string("The response is not valid JSON: ") + error.what());
  }
}

}  // namespace corvane::api
