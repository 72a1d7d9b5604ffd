/*
 * Turns an exception into readable text. friendlyApiError goes by the dynamic type, and a
 * CorvaneApiException passes through fromBackendBody, which tries the fields of the body in a
 * fixed order and ends at the status text. The helpers give nullopt when they find nothing, so one
 * attempt falls through to the next.
 */
#include "client/app/home/diagnostics/friendly_api_error.h"

#include <QString>

#include "client/app/api/control_plane/catalog/control_plane_json.h"
#include "client/app/api/corvane_api_errors.h"
#include "client/vpn_domain/whitespace.h"
#include "client/vpn_platform/vpn_platform_errors.h"

namespace corvane::home {
namespace {

using Json = nlohmann::ordered_json;

constexpr size_t kBodyCharacters = 240;

std::string requestFailed(int status) {
  return "Request failed (" + std::to_string(status) + ").";
}

// The first `count` characters (code points) of a UTF-8 text, or none when it
// is not longer.
std::optional<std::string> cutAfter(const std::string &text, size_t count) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is C3 A9 and counts
    // once.
    if ((byte & 0xC0) == 0x80) continue;
    // Reached at the first byte of the character after the limit, so the cut never splits a
    // character and a text of exactly `count` characters stays whole.
    if (seen == count) return text.substr(0, i);
    ++seen;
  }
  return std::nullopt;
}

std::optional<std::string> nestedString(const Json &object, const char *outer, const char *key) {
  auto found = object.find(outer);
  if (found == object.end() || !found->is_object()) return std::nullopt;
  return api::readString(*found, key);
}

std::string fromBackendBody(const api::CorvaneApiException &error) {
  const int status = error.statusCode();
  Json body;
  try {
    body = error.response().json();
  } catch (const api::CorvaneFormatException &) {
    // simplified trims the ends and folds inner white space into single spaces, so the limit
    // applies to the folded text.
    const std::string text =
        QString::fromStdString(error.response().body).simplified().toStdString();
    if (text.empty()) return requestFailed(status);
    if (std::optional<std::string> cut = cutAfter(text, kBodyCharacters)) return *cut + "...";
    return text;
  }
  if (!body.is_object()) return requestFailed(status);
  for (const char *key : {"message", "detail"}) {
    if (std::optional<std::string> text = api::readString(body, key)) return *text;
  }
  for (const char *key : {"message", "detail"}) {
    if (std::optional<std::string> text = nestedString(body, "error", key)) return *text;
  }
  if (std::optional<std::string> text = firstValidationError(body)) return *text;
  // Tried last, so a body with both an error code and a usable validation text gives the
  // validation text.
  if (std::optional<std::string> text = nestedString(body, "error", "code")) return *text;
  return requestFailed(status);
}

}  // namespace

std::string friendlyApiError(const std::exception &error) {
  if (const auto *platform = dynamic_cast<const platform::PlatformException *>(&error)) {
    return platform->message().empty() ? platform->what() : platform->message();
  }
  if (const auto *api = dynamic_cast<const api::CorvaneApiException *>(&error)) {
    return fromBackendBody(*api);
  }
  return error.what();
}

std::string friendlyApiError(const std::exception_ptr &error) {
  try {
    // A null pointer throws nothing and ends at "Unknown error.", as does a thrown object that is
    // not a std::exception.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception &caught) {
    return friendlyApiError(caught);
  } catch (...) {
  }
  return "Unknown error.";
}

std::optional<std::string> firstValidationError(const Json &object) {
  auto errors = object.find("errors");
  if (errors == object.end() || !errors->is_object()) return std::nullopt;
  // ordered_json keeps the order of the body, so "first" means first as sent, not first by name.
  for (const auto &[field, value] : errors->items()) {
    // front() is undefined on an empty array, so the empty test must come before it. Later
    // elements are not tried: [" ", "x"] moves on to the next field.
    if (value.is_array() && !value.empty() && value.front().is_string()) {
      const std::string &text = value.front().get_ref<const std::string &>();
      if (!domain::isBlank(text)) return text;
    } else if (value.is_string()) {
      const std::string &text = value.get_ref<const std::string &>();
      if (!domain::isBlank(text)) return text;
    }
  }
  return std::nullopt;
}

}  // namespace corvane::home
