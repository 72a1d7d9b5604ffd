// Sends one tunnel-manager command and prints the service's reply.
//
//   corvane_pipe_ctl COMMAND [PAYLOAD]
//
// COMMAND is a name such as ping or openvpn-status (see --help). The pipe is
// looked up in $CORVANE_PIPE_DIR. Exit code 0 when the reply is Ok.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "common/manager_pipe/manager_frame.h"
#include "native/pipe.h"
#include "plugin/pipe_client/tunnel_service_client.h"

namespace {

using corvane::manager_pipe::ManagerCommand;

struct NamedCommand {
  const char *name;
  ManagerCommand command;
  std::uint32_t openDeadlineMillis;
  const char *payload;
};

// A stop lifts the kill switch; with "internal" it is part of a connect and leaves it standing.
constexpr char kStopPayload[] = "none, or internal";

constexpr NamedCommand kCommands[] = {
    {"ping", ManagerCommand::Ping, corvane::plugin::kStatusOpenDeadlineMillis, "(ignored)"},
    {"wireguard-start", ManagerCommand::WireGuardStart, corvane::plugin::kStartOpenDeadlineMillis,
     "WireGuard configuration text"},
    {"wireguard-stop", ManagerCommand::WireGuardStop, corvane::plugin::kStopOpenDeadlineMillis,
     kStopPayload},
    {"wireguard-status", ManagerCommand::WireGuardStatus,
     corvane::plugin::kStatusOpenDeadlineMillis, "(ignored)"},
    {"openvpn-start", ManagerCommand::OpenVpnStart, corvane::plugin::kStartOpenDeadlineMillis,
     "OpenVPN profile text"},
    {"openvpn-stop", ManagerCommand::OpenVpnStop, corvane::plugin::kStopOpenDeadlineMillis,
     kStopPayload},
    {"openvpn-status", ManagerCommand::OpenVpnStatus, corvane::plugin::kStatusOpenDeadlineMillis,
     "(none)"},
    {"sing-box-start", ManagerCommand::SingBoxStart, corvane::plugin::kStartOpenDeadlineMillis,
     "sing-box JSON configuration"},
    {"sing-box-stop", ManagerCommand::SingBoxStop, corvane::plugin::kStopOpenDeadlineMillis,
     kStopPayload},
    {"sing-box-status", ManagerCommand::SingBoxStatus, corvane::plugin::kStatusOpenDeadlineMillis,
     "(none)"},
    {"xray-start", ManagerCommand::XrayStart, corvane::plugin::kStartOpenDeadlineMillis,
     "Xray JSON configuration"},
    {"xray-stop", ManagerCommand::XrayStop, corvane::plugin::kStopOpenDeadlineMillis, kStopPayload},
    {"xray-status", ManagerCommand::XrayStatus, corvane::plugin::kStatusOpenDeadlineMillis,
     "(none)"},
    {"kill-switch-set", ManagerCommand::KillSwitchSet, corvane::plugin::kStartOpenDeadlineMillis,
     "1 to switch on (blocks while a tunnel is wanted), 0 to switch off"},
    {"kill-switch-status", ManagerCommand::KillSwitchStatus,
     corvane::plugin::kStatusOpenDeadlineMillis, "(none)"},
};

int Usage(FILE *out) {
  std::fprintf(out,
               "usage: corvane_pipe_ctl COMMAND [PAYLOAD]\n"
               "Sends one request to the tunnel service's pipe in $CORVANE_PIPE_DIR and prints\n"
               "its reply. PAYLOAD is the command's argument as one word (use \"$(cat FILE)\"\n"
               "for a configuration file).\n\ncommands and their payloads:\n");
  for (const auto &entry : kCommands) std::fprintf(out, "  %-20s %s\n", entry.name, entry.payload);
  return out == stdout ? 0 : 2;
}

// Line breaks of multi-line status texts shown as "\n", so one reply is one line.
std::string Printable(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    return Usage(stdout);
  }
  if (argc < 2 || argc > 3) return Usage(stderr);
  const NamedCommand *chosen = nullptr;
  for (const auto &entry : kCommands) {
    if (std::strcmp(entry.name, argv[1]) == 0) chosen = &entry;
  }
  if (chosen == nullptr) {
    std::fprintf(stderr, "unknown command: %s\n", argv[1]);
    return Usage(stderr);
  }
  const std::string payload = argc == 3 ? argv[2] : "";
  std::string reply;
  std::string error;
  const bool ok = corvane::plugin::DefaultTunnelServiceClient().SendTunnelServiceRequest(
      chosen->command, payload, &reply, error, chosen->openDeadlineMillis);
  if (ok) {
    std::printf("%-20s ok      %s\n", chosen->name, Printable(reply).c_str());
    return 0;
  }
  std::printf("%-20s error   %s\n", chosen->name, Printable(error).c_str());
  // The service's own texts don't say where the client looked; a newcomer needs that.
  std::fprintf(stderr, "pipe tried: %s\n",
               corvane::native::PipePath(corvane::native::kTunnelManagerPipeName).c_str());
  return 1;
}
