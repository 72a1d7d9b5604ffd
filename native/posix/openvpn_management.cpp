/*
 * Turns one line from the openvpn program's management interface into a kind, a text and, for
 * states and log lines, separate fields, and quotes the arguments of commands sent the other way.
 * Neither function keeps anything between calls, so the caller cuts the stream into lines and
 * decides what follows from each.
 */
#include "native/posix/openvpn_management.h"

#include <charconv>

namespace corvane::native {
namespace {

// The last field takes the rest, commas included: with most at 3, "1,N,a,b" gives "1", "N" and
// "a,b". An empty text gives one empty field.
std::vector<std::string> Split(std::string_view text, std::size_t most) {
  std::vector<std::string> fields;
  while (fields.size() + 1 < most) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) break;
    fields.emplace_back(text.substr(0, comma));
    text.remove_prefix(comma + 1);
  }
  fields.emplace_back(text);
  return fields;
}

}  // namespace

OpenVpnManagementLine ParseOpenVpnManagementLine(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  OpenVpnManagementLine parsed;
  const std::size_t colon = line.find(':');
  if (!line.starts_with('>') || colon == std::string_view::npos) {
    parsed.text = line;
    return parsed;
  }
  const std::string_view name = line.substr(1, colon - 1);
  parsed.text = line.substr(colon + 1);
  using Kind = OpenVpnManagementLine::Kind;
  if (name == "STATE") {
    parsed.kind = Kind::State;
    parsed.fields = Split(parsed.text, static_cast<std::size_t>(-1));
  } else if (name == "LOG") {
    parsed.kind = Kind::Log;
    parsed.fields = Split(parsed.text, 3);
  } else if (name == "PASSWORD") {
    parsed.kind = Kind::Password;
  } else if (name == "FATAL") {
    parsed.kind = Kind::Fatal;
  } else if (name == "HOLD") {
    parsed.kind = Kind::Hold;
    // The number stands after the last colon; from_chars leaves holdSeconds at 0 when none
    // follows.
    const std::size_t last = parsed.text.rfind(':');
    if (last != std::string::npos) {
      const char *begin = parsed.text.data() + last + 1;
      std::from_chars(begin, parsed.text.data() + parsed.text.size(), parsed.holdSeconds);
    }
  } else if (name == "INFO") {
    parsed.kind = Kind::Info;
  } else {
    parsed.kind = Kind::Other;
    // The name stays in front, so whoever logs the text can still tell the notification.
    parsed.text = line.substr(1);
  }
  return parsed;
}

std::string QuoteOpenVpnManagementArgument(std::string_view value) {
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace corvane::native
