#pragma once

// One echo request to a host through the system ping program, and the round
// trip read from its output.

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/home/servers/probe_process_runner.h"

namespace corvane::home {

struct PingCommand {
  std::string executable;
  std::vector<std::string> arguments;

  bool operator==(const PingCommand &other) const = default;
};

// The reply wait of one echo request, and how long the process may take in all.
inline constexpr std::chrono::milliseconds kPingReplyWait{2000};
inline constexpr std::chrono::milliseconds kPingProcessLimit =
    kPingReplyWait + std::chrono::milliseconds(800);

enum class PingFlavor { windows, iputils };
#ifdef _WIN32
inline constexpr PingFlavor kHostPingFlavor = PingFlavor::windows;
#else
inline constexpr PingFlavor kHostPingFlavor = PingFlavor::iputils;
#endif

// One echo request with a 2-second reply wait, in the host system's syntax.
PingCommand pingCommand(std::string_view host, PingFlavor flavor = kHostPingFlavor);

// The round trip in milliseconds the output reports, or none.
std::optional<int> parsePingLatency(std::string_view output);

// Whether a host may be handed to ping at all: not empty, no option-like leading
// "-" or "/", no white space or control characters.
bool isPingableHost(std::string_view host);

using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;

// The round trip to the host in whole milliseconds, or none when the host is not
// usable, ping cannot run or reports no time and fails.
QCoro::Task<std::optional<int>> measurePingLatency(std::shared_ptr<ProbeProcessRunner> runner,
                                                   MonotonicNow now, std::string host);

}  // namespace corvane::home
