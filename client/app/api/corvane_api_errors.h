#pragma once

#include "client/app/api/corvane_api_response.h"
#include "client/app/api/corvane_request_cancellation.h"

#include <stdexcept>
#include <string>

namespace corvane::api {

// An HTTP status of 400 or more.
class CorvaneApiException : public std::runtime_error {
 public:
  explicit CorvaneApiException(CorvaneApiResponse response);
  const CorvaneApiResponse &response() const { return response_; }
  int statusCode() const { return response_.statusCode; }

 private:
  CorvaneApiResponse response_;
};

// A request or full-response time limit ran out.
class CorvaneTimeoutException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  static constexpr const char *kFullResponseMessage = "Verification request timed out.";
};

// The exchange itself failed: connection, TLS, protocol, an over-long or undecodable body, a
// refused address or redirect.
class CorvaneTransportException : public std::runtime_error {
 public:
  enum class Kind { connection, tlsHandshake, protocol, body, refused, closed };
  CorvaneTransportException(Kind kind, const std::string &message)
      : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// A body that should be JSON and is not.
class CorvaneFormatException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a CorvaneFormatException says of a body nested deeper than the client reads.
std::string tooDeepText();

// No base address was left to try.
class CorvaneNoEndpointError : public std::logic_error {
 public:
  CorvaneNoEndpointError() : std::logic_error("No API endpoint was available for the request.") {}
};

}  // namespace corvane::api
