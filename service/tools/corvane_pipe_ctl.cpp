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

#include "native/manager_frame.h"
#include "plugin/pipe_client/tunnel_service_client.h"

namespace {

using corvane::native::ManagerCommand;

struct NamedCommand {
  const char *name;
  ManagerCommand command;
  std::uint32_t openDeadlineMillis;
};

constexpr NamedCommand kCommands[] = {
    {"ping", ManagerCommand::Ping, corvane::plugin::kStatusOpenDeadlineMillis},
    {"wireguard-start", ManagerCommand::WireGuardStart, corvane::plugin::kStartOpenDeadlineMillis},
    {"wireguard-stop", ManagerCommand::WireGuardStop, corvane::plugin::kStopOpenDeadlineMillis},
    {"wireguard-status", ManagerCommand::WireGuardStatus,
     corvane::plugin::kStatusOpenDeadlineMillis},
    {"openvpn-start", ManagerCommand::OpenVpnStart, corvane::plugin::kStartOpenDeadlineMillis},
    {"openvpn-stop", ManagerCommand::OpenVpnStop, corvane::plugin::kStopOpenDeadlineMillis},
    {"openvpn-status", ManagerCommand::OpenVpnStatus, corvane::plugin::kStatusOpenDeadlineMillis},
    {"sing-box-start", ManagerCommand::SingBoxStart, corvane::plugin::kStartOpenDeadlineMillis},
    {"sing-box-stop", ManagerCommand::SingBoxStop, corvane::plugin::kStopOpenDeadlineMillis},
    {"sing-box-status", ManagerCommand::SingBoxStatus, corvane::plugin::kStatusOpenDeadlineMillis},
    {"xray-start", ManagerCommand::XrayStart, corvane::plugin::kStartOpenDeadlineMillis},
    {"xray-stop", ManagerCommand::XrayStop, corvane::plugin::kStopOpenDeadlineMillis},
    {"xray-status", ManagerCommand::XrayStatus, corvane::plugin::kStatusOpenDeadlineMillis},
    {"kill-switch-set", ManagerCommand::KillSwitchSet, corvane::plugin::kStartOpenDeadlineMillis},
    {"kill-switch-status", ManagerCommand::KillSwitchStatus,
     corvane::plugin::kStatusOpenDeadlineMillis},
};

int Usage(FILE *out) {
  std::fprintf(out, "usage: corvane_pipe_ctl COMMAND [PAYLOAD]\ncommands:");
  for (const auto &entry : kCommands) std::fprintf(out, " %s", entry.name);
  std::fprintf(out, "\n");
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
  return 1;
}
