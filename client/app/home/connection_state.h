#pragma once

#include <array>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace corvane::home {

// The connection state the screens show and the controller acts on. Members in this order.
enum class ConnectionStateType {
  disconnected,
  connecting,
  verifying,
  connected,
  reconnecting,
  error
};

inline constexpr std::array<ConnectionStateType, 6> kAllConnectionStates = {
    ConnectionStateType::disconnected, ConnectionStateType::connecting,
    ConnectionStateType::verifying,    ConnectionStateType::connected,
    ConnectionStateType::reconnecting, ConnectionStateType::error,
};

std::string_view memberName(ConnectionStateType state);
std::ostream &operator<<(std::ostream &out, ConnectionStateType state);

// The page shown in the navigation; the member name is also the screen of an issue report.
// Members in this order.
enum class AppNav { dashboard, speedtest, security, settings, help };

std::string_view memberName(AppNav nav);

// The mode of the sign-in panel: signing in, or registering (member name "register").
enum class AuthMode { login, registration };

std::string_view memberName(AuthMode mode);

enum class ConnectFailureReason { noNetwork, attemptFailed };

// What the dashboard's failure page shows.
struct ConnectFailure {
  ConnectFailureReason reason = ConnectFailureReason::attemptFailed;
  std::string detail;
  // The protocol the user had switched to, none when none.
  std::optional<std::string> protocolLabel;

  bool operator==(const ConnectFailure &) const = default;
};

// Whether a failure reads like the network itself is missing (no route, no name lookup,
// resets and time-outs) rather than the backend or the tunnel refusing.
bool looksLikeNetworkTransportError(std::string_view text);
bool looksLikeNetworkTransportError(const std::exception &error);
bool looksLikeNetworkTransportError(const std::exception_ptr &error);

}  // namespace corvane::home
