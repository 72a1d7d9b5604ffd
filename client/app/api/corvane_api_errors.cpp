#include "client/app/api/corvane_api_errors.h"

#include <QString>

namespace corvane::api {
namespace {

std::string describe(const CorvaneApiResponse &response) {
  return "CorvaneApiException(statusCode: " + std::to_string(response.statusCode) +
         ", uri: " + response.uri.toString(QUrl::FullyEncoded).toStdString() + ")";
}

}  // namespace

CorvaneApiException::CorvaneApiException(CorvaneApiResponse response)
    : std::runtime_error(describe(response)), response_(std::move(response)) {}

nlohmann::ordered_json CorvaneApiResponse::json() const {
  const auto first = body.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return nullptr;
  try {
    return nlohmann::ordered_json::parse(body);
  } catch (const nlohmann::json::exception &error) {
    throw CorvaneFormatException(std::string("The response is not valid JSON: ") + error.what());
  }
}

}  // namespace corvane::api
