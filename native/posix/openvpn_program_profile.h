#pragma once

#include <string>
#include <vector>

namespace corvane::native {

// What the openvpn program gets of a profile. The program runs as root with a
// profile that came from the desktop side, so only client directives known to
// be harmless pass: nothing that runs programs, loads libraries, touches files
// by path, moves the process, sets its environment or configures management.
struct OpenVpnProgramProfile {
  // Why the profile is refused; empty when it is accepted.
  std::string error;
  // The profile as the program reads it: accepted lines and inline blocks,
  // without the credentials.
  std::string text;
  // The profile asks for a username and password.
  bool needsCredentials = false;
  // From the inline <auth-user-pass> block; given through the management
  // interface, never written to the file.
  bool hasCredentials = false;
  std::string username;
  std::string password;
  // What was changed on the way, one log line each: Windows-only directives
  // left out, a verbosity lowered.
  std::vector<std::string> notes;
};

OpenVpnProgramProfile PrepareOpenVpnProgramProfile(const std::string &profile);

}  // namespace corvane::native
