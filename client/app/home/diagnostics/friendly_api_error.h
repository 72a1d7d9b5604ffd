#pragma once

// The short text a message or log line shows for a failure.

#include <exception>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace corvane::home {

// A platform error reply: its message (else its text form). A backend HTTP
// failure: the message, detail or first validation error of its JSON body, the
// body itself when it is not JSON (cut at 240 characters), else
// "Request failed (<status>).". Anything else: its text.
std::string friendlyApiError(const std::exception &error);
std::string friendlyApiError(const std::exception_ptr &error);

// The first non-blank text among the values of the object's "errors" object: a
// text itself, or the first element of a list.
std::optional<std::string> firstValidationError(const nlohmann::ordered_json &object);

}  // namespace corvane::home
