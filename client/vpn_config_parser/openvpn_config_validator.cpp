/*
 * Reads an OpenVPN text into a scan of its directives and inline blocks, then answers questions
 * from that scan alone. Both the recognition and the full check start with parse, which works on
 * the meaningful lines and folds names to lower case; the lookups fold their argument the same
 * way. The contents of inline blocks are skipped, so the check shows that material is present, not
 * that it is usable.
 */
#include "client/vpn_config_parser/openvpn_config_validator.h"

#include "client/vpn_config_parser/config_lines.h"
#include "client/vpn_config_parser/vpn_config_format_exception.h"

namespace corvane::parser {
namespace {

bool isTagNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// The name of a "<name>" (or, with `closing`, "</name>") line, if the line is one.
std::optional<std::string_view> tagName(std::string_view line, bool closing) {
  // For "</ca>" with `closing`, the name is 5 - 2 - 1 = 2 characters long: "ca". Without `closing`
  // it would be "/ca", and the slash is refused, so a closing line is not mistaken for an opening
  // one.
  std::string_view opening = closing ? "</" : "<";
  if (!line.starts_with(opening) || !line.ends_with('>')) return std::nullopt;
  std::string_view name = line.substr(opening.size(), line.size() - opening.size() - 1);
  if (name.empty()) return std::nullopt;
  for (char c : name) {
    if (!isTagNameChar(c)) return std::nullopt;
  }
  return name;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> result;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isSpace(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !isSpace(line[i])) ++i;
    if (i > start) result.push_back(line.substr(start, i - start));
  }
  return result;
}

bool hasMaterial(const OpenVpnConfigValidation &scan, std::string_view name) {
  return scan.hasBlock(name) || scan.hasDirective(name);
}

// OpenVPN also takes the protocol from a remote line: "remote host 1194 tcp".
bool remoteGivesProto(const OpenVpnConfigValidation &scan) {
  // The stored values leave out the word "remote" itself, so "host 1194 tcp" has three words and
  // gives a protocol, while "host 1194" has two. One such line is enough.
  auto remotes = scan.directives.find("remote");
  if (remotes == scan.directives.end()) return false;
  for (const std::string &value : remotes->second) {
    if (words(value).size() >= 3) return true;
  }
  return false;
}

}  // namespace

// The earliest value wins when a directive is repeated. A directive without arguments yields an
// empty string, which differs from the missing result for an absent one.
std::optional<std::string> OpenVpnConfigValidation::firstValue(std::string_view directive) const {
  auto it = directives.find(asciiLower(directive));
  if (it == directives.end() || it->second.empty()) return std::nullopt;
  return it->second.front();
}

bool OpenVpnConfigValidation::hasDirective(std::string_view directive) const {
  return directives.contains(asciiLower(directive));
}

bool OpenVpnConfigValidation::hasBlock(std::string_view block) const {
  return blocks.contains(asciiLower(block));
}

OpenVpnConfigValidation OpenVpnConfigValidator::parse(std::string_view text) const {
  OpenVpnConfigValidation scan;
  // While set, lines are passed over, so that key and certificate data is not read as directives.
  // Opening tags are tested first and are recorded even inside a block. A block that is never
  // closed hides all directives after it.
  bool insideBlock = false;
  for (std::string_view line : meaningfulLines(text)) {
    if (auto name = tagName(line, false)) {
      scan.blocks.insert(asciiLower(*name));
      insideBlock = true;
      continue;
    }
    if (tagName(line, true)) {
      // A closing tag ends the current block whatever name it carries.
      insideBlock = false;
      continue;
    }
    if (insideBlock) continue;
    std::vector<std::string_view> parts = words(line);
    if (parts.empty()) continue;
    std::string value;
    // Joins the arguments with single spaces, so "remote  host   1194" is stored under "remote" as
    // "host 1194".
    for (size_t i = 1; i < parts.size(); ++i) {
      if (i > 1) value += ' ';
      value += parts[i];
    }
    scan.directives[asciiLower(parts.front())].push_back(std::move(value));
  }
  return scan;
}

// Looser than validate: a text with nothing but a remote line is recognised here, yet validate
// refuses it for the missing client directive.
bool OpenVpnConfigValidator::isOpenVpnConfig(std::string_view text) const {
  OpenVpnConfigValidation scan = parse(text);
  return scan.hasDirective("client") || scan.hasDirective("remote") || scan.hasBlock("ca");
}

OpenVpnConfigValidation OpenVpnConfigValidator::validate(std::string_view text) const {
  OpenVpnConfigValidation scan = parse(text);
  if (!scan.hasDirective("client")) {
    throw VpnConfigFormatException("OpenVPN config is missing client.");
  }
  // Only the first dev line counts. "tun", "tun0" and "TUN" pass; "tap0" and a missing dev, read
  // as empty text, do not.
  if (!asciiLower(scan.firstValue("dev").value_or("")).starts_with("tun")) {
    throw VpnConfigFormatException("OpenVPN config must use dev tun.");
  }
  if (!scan.hasDirective("remote")) {
    throw VpnConfigFormatException("OpenVPN config is missing remote.");
  }
  if (!scan.hasDirective("proto") && !remoteGivesProto(scan)) {
    throw VpnConfigFormatException("OpenVPN config is missing proto.");
  }
  if (!scan.hasBlock("ca") && !scan.hasDirective("ca") && !scan.hasDirective("capath")) {
    throw VpnConfigFormatException(
        "OpenVPN config is missing CA material: add ca, capath, or an inline <ca> block.");
  }
  // Certificate and key are needed together, but each may be inline or a directive, independently
  // of the other. Either of the other two kinds is enough alone.
  bool certAndKey = hasMaterial(scan, "cert") && hasMaterial(scan, "key");
  if (!certAndKey && !hasMaterial(scan, "pkcs12") && !hasMaterial(scan, "auth-user-pass")) {
    throw VpnConfigFormatException(
        "OpenVPN config is missing authentication material: add cert/key, pkcs12, or "
        "auth-user-pass.");
  }
  return scan;
}

}  // namespace corvane::parser
