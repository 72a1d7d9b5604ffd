#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/manager_pipe/manager_frame.h"
#include "native/clock.h"
#include "native/error_text.h"
#include "native/pipe_client.h"

namespace corvane::plugin {

// Open deadlines of the plugin's requests, in milliseconds.
inline constexpr std::uint32_t kReadyPingOpenDeadlineMillis = 12000;
inline constexpr std::uint32_t kStartOpenDeadlineMillis = 3000;
inline constexpr std::uint32_t kStopOpenDeadlineMillis = 1500;
inline constexpr std::uint32_t kStatusOpenDeadlineMillis = 250;
// Once the pipe is open, the whole exchange must end within this limit. The
// service's longest command, a WireGuard start, may take about 24 s plus a
// name lookup, and a request can queue behind another start; beyond that a
// service that took the connection and went silent would block the platform
// thread for good.
inline constexpr std::uint32_t kExchangeLimitMillis = 60000;

inline constexpr char kServiceUnavailableText[] =
    "CorvaneVPN tunnel system service is unavailable.";
inline constexpr char kServiceBusyText[] = "CorvaneVPN tunnel system service is busy.";
inline constexpr char kServiceRepairText[] =
    "The CorvaneVPN tunnel system service is unavailable. Repair or reinstall CorvaneVPN so "
    "Windows can restore its tunnel service.";
inline constexpr char kServiceNoAnswerText[] = "Tunnel service did not answer in time.";

// The plugin's side of the tunnel manager's pipe: one connection per request,
// one request frame out, one reply frame in. Keeps no state between requests
// and may be used from several threads at once.
class TunnelServiceClient {
 public:
  TunnelServiceClient(native::PipeConnector &connector, native::Clock &clock, std::string pipePath,
                      std::uint32_t exchangeLimitMillis = kExchangeLimitMillis);

  // True only when the exchange succeeded and the status is Ok; reply (when
  // given) then holds the result text. On false, error holds the reason.
  // answered (when given) says whether a whole reply came back, Ok or not: a
  // request that got none may or may not have been carried out.
  bool SendTunnelServiceRequest(manager_pipe::ManagerCommand command, std::string_view payload,
                                std::string *reply, std::string &error,
                                std::uint32_t openDeadlineMillis, bool *answered = nullptr);

  // Connects, retrying every 25 ms while the pipe is absent or busy, until
  // the deadline; null with the error text otherwise.
  std::unique_ptr<native::PipeClientConnection> OpenTunnelServicePipe(std::uint32_t deadlineMillis,
                                                                      std::string &error);

  bool WriteServicePipe(native::PipeClientConnection &pipe, const void *bytes, std::size_t count,
                        std::string &error);
  bool ReadServicePipe(native::PipeClientConnection &pipe, void *buffer, std::size_t count,
                       std::string &error);

  // True only when the service answers the ping with exactly "ready".
  bool PingTunnelService(std::string &error, std::uint32_t deadlineMillis);

  // The check before every engine start.
  bool EnsureTunnelServiceReady(std::string &error);

 private:
  native::PipeConnector &connector_;
  native::Clock &clock_;
  std::string pipePath_;
  std::uint32_t exchangeLimitMillis_;
};

// The client of this process: the real pipe, the system clock.
TunnelServiceClient &DefaultTunnelServiceClient();

// A system error as one line: "Unknown Windows error." for 0, the system
// text with each CR and LF made a blank, else "Windows error N.".
std::string FormatPluginWindowsError(native::ErrorCode code);

// The calling thread's last system error, rendered as above.
std::string FormatLastWindowsError();

}  // namespace corvane::plugin
