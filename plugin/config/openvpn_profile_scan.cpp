/*
 * Decides whether an imported OpenVPN profile can run unattended, and words the refusal or the
 * summary. ScanOpenVpnProfile goes through the text line by line, skips the contents of known
 * inline blocks and hands the other lines to ScanDirective, which records facts in one
 * OpenVpnProfileScan. ValidateImportedOpenVpnConfig then judges only those facts and does not look
 * at the text again. Line order matters in the scan, since some directives keep their first value
 * and others their last.
 */
#include "plugin/config/openvpn_profile_scan.h"

#include "plugin/config/ascii_text.h"
#include "plugin/config/json_scan.h"

namespace corvane::plugin {
namespace {

bool IsWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Profile lines are trimmed with the same white space they are split at, so
// a line that trims to something always has a first token.
std::string TrimProfileLine(std::string_view line) {
  std::size_t begin = 0;
  std::size_t end = line.size();
  while (begin < end && IsWhitespace(line[begin])) ++begin;
  while (end > begin && IsWhitespace(line[end - 1])) --end;
  return std::string(line.substr(begin, end - begin));
}

std::vector<std::string> SplitTokens(std::string_view line) {
  std::vector<std::string> tokens;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && IsWhitespace(line[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !IsWhitespace(line[pos])) ++pos;
    // Trailing white space leaves an empty range here, which must not become a token.
    if (pos > start) tokens.emplace_back(line.substr(start, pos - start));
  }
  return tokens;
}

// Directive names match in any letter case. A directive that lacks its needed argument is ignored,
// so a bare "remote" does not count as a remote.
void ScanDirective(const std::vector<std::string> &tokens, OpenVpnProfileScan &scan) {
  if (tokens.empty()) return;
  const std::string directive = ToLower(tokens[0]);
  if (directive == "client") {
    scan.hasClient = true;
  } else if (directive == "remote" && tokens.size() >= 2) {
    scan.hasRemote = true;
    // The first remote wins, and its port and protocol come from the same line; later remotes do
    // not fill gaps in it.
    if (scan.remoteHost.empty()) {
      scan.remoteHost = tokens[1];
      if (tokens.size() >= 3) scan.remotePort = tokens[2];
      if (tokens.size() >= 4) scan.remoteProto = tokens[3];
    }
  } else if (directive == "proto" && tokens.size() >= 2) {
    // Unlike remote, a later proto line replaces an earlier one.
    scan.proto = tokens[1];
  } else if (directive == "dev" && tokens.size() >= 2) {
    const std::string device = ToLower(tokens[1]);
    // A prefix match, so numbered devices such as tun0 count. Both device flags can end up set by
    // different lines; the validator then refuses the profile for its TAP part.
    if (device.starts_with("tun")) {
      scan.devTun = true;
    } else if (device.starts_with("tap")) {
      scan.devTap = true;
    }
  } else if (directive == "dev-type" && tokens.size() >= 2) {
    const std::string type = ToLower(tokens[1]);
    if (type == "tun") scan.devTun = true;
    if (type == "tap") scan.devTap = true;
  } else if (directive == "auth-user-pass") {
    scan.authUserPassRequested = true;
  } else if (directive == "askpass") {
    scan.askpass = true;
  }
  if (IsExternalFileDirective(directive) && tokens.size() >= 2) {
    const std::string argument = ToLower(tokens[1]);
    // The inline markers say the content stands in a block of the profile, so no file is needed.
    if (argument != "[inline]" && argument != "inline") {
      scan.referencesExternalFiles = true;
      scan.externalFileDirectives.push_back(tokens[0]);
    }
  }
}

}  // namespace

bool IsExternalFileDirective(std::string_view directive) {
  const std::string name = ToLower(directive);
  return name == "ca" || name == "cert" || name == "key" || name == "tls-auth" ||
         name == "tls-crypt" || name == "tls-crypt-v2" || name == "secret" || name == "pkcs12";
}

// Credentials have a block form but are kept out of IsExternalFileDirective, because the scan
// tracks them with flags of their own.
bool IsInlineBlockTag(std::string_view tag) {
  return IsExternalFileDirective(tag) || ToLower(tag) == "auth-user-pass";
}

OpenVpnProfileScan ScanOpenVpnProfile(std::string_view text) {
  OpenVpnProfileScan scan;
  std::string inlineTag;
  for (const std::string_view rawLine : SplitLines(text)) {
    const std::string line = TrimProfileLine(rawLine);
    if (line.empty()) continue;
    // Inside a block only its own closing tag counts, in any letter case and alone on its line.
    // This keeps key material from being read as directives; a block that is never closed swallows
    // the rest of the profile.
    if (!inlineTag.empty()) {
      if (ToLower(line) == "</" + inlineTag + ">") inlineTag.clear();
      continue;
    }
    if (line.front() == '<') {
      const std::size_t close = line.find('>');
      if (close == std::string::npos) continue;
      const std::string tag = ToLower(TrimWhitespace(std::string_view(line).substr(1, close - 1)));
      // Only the tag line is dropped for other blocks. The lines inside are scanned as usual, so a
      // remote within a <connection> block is found.
      if (!IsInlineBlockTag(tag)) continue;
      inlineTag = tag;
      if (tag == "auth-user-pass") {
        // The block supplies the credentials, so a request made by an earlier plain line is
        // withdrawn.
        scan.authUserPassRequested = false;
        scan.authUserPassInline = true;
      }
      continue;
    }
    // Cuts at the first comment sign anywhere in the line; without one, find_first_of gives npos
    // and the whole line is kept.
    const std::size_t comment = line.find_first_of("#;");
    const std::string directiveLine = TrimProfileLine(std::string_view(line).substr(0, comment));
    if (directiveLine.empty()) continue;
    ScanDirective(SplitTokens(directiveLine), scan);
  }
  return scan;
}

// Missing directives are gathered into one message, while the later checks stop at the first that
// fails, so their order decides which reason the user sees.
bool ValidateImportedOpenVpnConfig(const ConnectProfile &profile, std::string &summary,
                                   std::string &error) {
  const OpenVpnProfileScan scan = ScanOpenVpnProfile(profile.rawConfig);
  std::vector<std::string> missing;
  if (!scan.hasClient) missing.emplace_back("client");
  if (!scan.hasRemote) missing.emplace_back("remote");
  if (!scan.devTun) missing.emplace_back("dev tun");
  if (!missing.empty()) {
    error = "Imported OpenVPN config is missing " + JoinWithSeparator(missing) + ".";
    return false;
  }
  if (scan.devTap) {
    error =
        "Imported OpenVPN config uses TAP/layer-2 mode. CorvaneVPN only supports TUN/layer-3 "
        "OpenVPN profiles.";
    return false;
  }
  if (scan.referencesExternalFiles) {
    error = "Imported OpenVPN config references external certificate/key files (" +
            JoinWithSeparator(scan.externalFileDirectives) +
            "). Import a self-contained .ovpn with inline blocks instead.";
    return false;
  }
  if (scan.askpass) {
    error =
        "Imported OpenVPN config requires an encrypted private-key password. That credential "
        "flow is not wired yet.";
    return false;
  }
  if (scan.authUserPassRequested) {
    error =
        "Imported OpenVPN config asks for username/password from an external file or prompt. "
        "Embed credentials with <auth-user-pass> for now.";
    return false;
  }
  summary = "OpenVPN config validated: remote=" + scan.remoteHost;
  if (!scan.remotePort.empty()) summary += ":" + scan.remotePort;
  // For "remote host1 443 tcp" under "proto udp" the summary reads remote=host1:443; proto=tcp.
  summary += "; proto=" + (scan.remoteProto.empty() ? scan.proto : scan.remoteProto) +
             "; auth=" + (scan.authUserPassInline ? "embedded-user-pass" : "profile/autologin") +
             "; dev=tun.";
  return true;
}

}  // namespace corvane::plugin
