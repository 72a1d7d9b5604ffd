/*
 * Turns the optional credentials of a call into request headers, trimming each value first so that
 * a missing and a blank one count the same.
 */
#include "client/app/api/corvane_api_identity.h"

#include <QString>

namespace corvane::api {
namespace {

std::string trimmed(const std::optional<std::string> &value) {
  return value ? QString::fromStdString(*value).trimmed().toStdString() : std::string();
}

}  // namespace

CorvaneHeaders CorvaneApiIdentity::toHeaders() const {
  CorvaneHeaders headers;
  if (const std::string token = trimmed(bearerToken); !token.empty()) {
    headers.emplace_back("Authorization", "Bearer " + token);
  }
  if (const std::string credential = trimmed(deviceCredential); !credential.empty()) {
    headers.emplace_back("X-Device-Credential", credential);
  }
  return headers;
}

// Trims as toHeaders does, so this is true exactly when toHeaders returns at least one entry.
bool CorvaneApiIdentity::isPresent() const {
  return !trimmed(bearerToken).empty() || !trimmed(deviceCredential).empty();
}

}  // namespace corvane::api
