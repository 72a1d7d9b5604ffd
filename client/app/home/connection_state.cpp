/*
 * Turns the home screen's enums into stable text and judges from an error's wording whether the
 * network itself failed. The three error checks form a chain: an exception pointer is unpacked to
 * an exception, its what() text is taken, and that text is searched for known markers.
 */
#include "client/app/home/connection_state.h"

#include <algorithm>
#include <cctype>

#include "client/app/home/native_calls.h"

namespace corvane::home {

std::string_view memberName(ConnectionStateType state) {
  switch (state) {
    case ConnectionStateType::disconnected:
      return "disconnected";
    case ConnectionStateType::connecting:
      return "connecting";
    case ConnectionStateType::verifying:
      return "verifying";
    case ConnectionStateType::connected:
      return "connected";
    case ConnectionStateType::reconnecting:
      return "reconnecting";
    case ConnectionStateType::error:
      return "error";
  }
  // Reached only by a value outside the enum, such as one made by a cast.
  return "disconnected";
}

std::ostream &operator<<(std::ostream &out, ConnectionStateType state) {
  return out << memberName(state);
}

std::string_view memberName(AppNav nav) {
  switch (nav) {
    case AppNav::dashboard:
      return "dashboard";
    case AppNav::speedtest:
      return "speedtest";
    case AppNav::security:
      return "security";
    case AppNav::settings:
      return "settings";
    case AppNav::help:
      return "help";
  }
  return "dashboard";
}

std::string_view memberName(AuthMode mode) {
  return mode == AuthMode::registration ? "register" : "login";
}

// Matches substrings without regard to case, so "DNS lookup failed" becomes "dns lookup failed"
// and hits "dns". Short markers also match inside longer words, so a new one should be specific.
bool looksLikeNetworkTransportError(std::string_view text) {
  static constexpr std::array<std::string_view, 16> kMarkers = {
      "network is unreachable",
      "no route to host",
      "not connected to internet",
      "host is down",
      "failed host lookup",
      "nodename nor servname",
      "connection refused",
      "connection reset",
      "connection timed out",
      "timed out",
      "socketexception",
      "handshakeexception",
      "network_eof_error",
      "keepalive_timeout",
      "dns",
      "resolve",
  };
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::any_of(kMarkers.begin(), kMarkers.end(), [&](std::string_view marker) {
    return lower.find(marker) != std::string::npos;
  });
}

bool looksLikeNetworkTransportError(const std::exception &error) {
  return looksLikeNetworkTransportError(std::string_view(error.what()));
}

bool looksLikeNetworkTransportError(const std::exception_ptr &error) {
  // Without a standard exception to read there is no text to judge, so the answer is false.
  const std::exception *caught = classifyError(error).exception;
  return caught != nullptr && looksLikeNetworkTransportError(*caught);
}

}  // namespace corvane::home
