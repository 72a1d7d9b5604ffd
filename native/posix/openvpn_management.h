#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::native {

// One line the openvpn program writes on its management interface.
struct OpenVpnManagementLine {
  enum class Kind {
    State,     // >STATE:time,name,description,tunnel address,remote address,remote port,...
    Log,       // >LOG:time,flags,text
    Password,  // >PASSWORD:text
    Fatal,     // >FATAL:text
    Hold,      // >HOLD:Waiting for hold release:seconds
    Info,      // >INFO:text
    Other,     // another notification (>NEED-OK:, >INFOMSG:, ...)
    Reply,     // SUCCESS: or ERROR: answering a command, or any other line
  };
  Kind kind = Kind::Reply;
  // The text after the notification's name ("SUCCESS: ..." whole for replies).
  std::string text;
  // State: the comma-separated fields; Log: time, flags and the text (which
  // may hold commas itself).
  std::vector<std::string> fields;
  // Hold: the seconds the program would have waited on its own.
  int holdSeconds = 0;
};

OpenVpnManagementLine ParseOpenVpnManagementLine(std::string_view line);

// A command argument in double quotes, with backslashes and quotes escaped,
// so a password is one argument whatever it holds.
std::string QuoteOpenVpnManagementArgument(std::string_view value);

}  // namespace corvane::native
