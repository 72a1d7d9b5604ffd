// Edits of issued WireGuard and OpenVPN texts: template values, the DNS line and inline
// credentials.

#include <string>
#include <string_view>
#include <vector>

#include "client/app/api/control_plane/profile_mapper.h"
#include "client/vpn_domain/whitespace.h"

namespace corvane::api::profile_mapper {
namespace {

// Placeholders are matched byte for byte, so a spelling with spaces inside the braces stays in the
// text untouched.
constexpr std::string_view kPrivateKeyPlaceholder = "{{client.private_key}}";
constexpr std::string_view kAddressPlaceholder = "{{client.address}}";
constexpr std::string_view kWireGuardServerKeyPlaceholder = "{{server.wireguard_public_key}}";
constexpr std::string_view kAmneziaServerKeyPlaceholder = "{{server.amneziawg_public_key}}";
// In OpenVPN this makes the client drop an auth-nocache option pushed by the server. Deleting the
// directive from the local text alone would not stop a pushed one from discarding the credentials
// after use.
constexpr std::string_view kPullFilterLine = "pull-filter ignore auth-nocache";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Continues behind the inserted value, so a value that itself contains the placeholder is not
// expanded again and the loop ends. The placeholder must not be empty: find would then match at
// every position.
void replaceAll(std::string &text, std::string_view placeholder, const std::string &value) {
  std::size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    text.replace(at, placeholder.size(), value);
    at += value.size();
  }
}

// The text without trailing white space (Unicode spaces too).
std::string_view trimRight(std::string_view text) {
  const std::string_view trimmed = domain::trimWhitespace(text);
  // Returns before the pointer subtraction, because an empty trimmed view need not point into the
  // text.
  if (trimmed.empty()) return {};
  // The pointer difference is the count of leading white-space bytes, which stay in the result.
  // For two spaces, "ab" and a line break it is 2, plus the trimmed size 2, so the first four
  // bytes are kept.
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// The text after leading white space, or the empty text when there is nothing else.
std::string_view trimLeft(std::string_view text) {
  const std::string_view trimmed = domain::trimWhitespace(text);
  if (trimmed.empty()) return {};
  return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

// A line of the form "DNS =" after any white space; the key is upper-case only.
bool isUpperCaseDnsLine(std::string_view line) {
  std::string_view rest = trimLeft(line);
  if (!rest.starts_with("DNS")) return false;
  rest = trimLeft(rest.substr(3));
  return rest.starts_with("=");
}

bool isSectionHeader(std::string_view trimmed) {
  return trimmed.starts_with("[") && trimmed.ends_with("]");
}

// Keeps empty parts, so joining the result with the same separator gives back the input; an empty
// text yields one empty part. The parts are views and need the text to outlive them.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Lines split at LF, CR LF or a lone CR.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    // Steps over the LF of a CR LF pair, which would otherwise count as a second break and add an
    // empty line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // The rest after the last break is a line too, even when empty: "a\n" gives "a" and "".
  lines.push_back(text.substr(start));
  return lines;
}

bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> result;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isAsciiSpace(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !isAsciiSpace(text[i])) ++i;
    // Trailing white space leaves i equal to start, and no empty word is stored for it.
    if (i > start) result.push_back(text.substr(start, i - start));
  }
  return result;
}

// The slash is not among the allowed characters, which keeps "</ca>" from passing as an opening
// tag named "/ca". A space is refused as well, so a tag with attributes is no tag here.
bool isTagName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

bool isOpeningTag(std::string_view line) {
  return line.size() > 2 && line.front() == '<' && line.back() == '>' &&
         isTagName(line.substr(1, line.size() - 2));
}

bool isClosingTag(std::string_view line) {
  return line.size() > 3 && line.starts_with("</") && line.back() == '>' &&
         isTagName(line.substr(2, line.size() - 3));
}

// "pull-filter ignore auth-nocache", its last argument quoted or not.
bool isPullFilterKeepingCredentials(const std::vector<std::string_view> &parts) {
  if (parts.size() < 3) return false;
  if (toLowerAscii(parts[0]) != "pull-filter" || toLowerAscii(parts[1]) != "ignore") return false;
  // Joins everything from the third word on, so that an extra argument makes the final comparison
  // fail instead of being ignored.
  std::string rest;
  for (std::size_t i = 2; i < parts.size(); ++i) {
    if (!rest.empty()) rest += ' ';
    rest.append(parts[i]);
  }
  if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) rest.erase(0, 1);
  // Tests for emptiness again, since removing the front quote may have taken the only character.
  if (!rest.empty() && (rest.back() == '"' || rest.back() == '\'')) rest.pop_back();
  return toLowerAscii(rest) == "auth-nocache";
}

bool hasInlineCredentials(std::string_view text) {
  const std::string lower = toLowerAscii(text);
  // The closing tag is searched from the opening one onwards; a lone opening tag, or a closing tag
  // standing before it, does not count as credentials.
  const std::size_t open = lower.find("<auth-user-pass>");
  return open != std::string::npos && lower.find("</auth-user-pass>", open) != std::string::npos;
}

// The first line that is "auth-user-pass" alone (spaces or tabs around it allowed; a line ends
// at CR or LF): its start and length, or none.
std::optional<std::pair<std::size_t, std::size_t>> bareAuthUserPassLine(std::string_view text) {
  std::size_t start = 0;
  // The bound includes text.size(), so an empty last line, or an empty text, is looked at once
  // before the loop stops.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    std::size_t first = 0;
    while (first < line.size() && (line[first] == ' ' || line[first] == '\t')) ++first;
    std::size_t last = line.size();
    while (last > first && (line[last - 1] == ' ' || line[last - 1] == '\t')) --last;
    if (toLowerAscii(line.substr(first, last - first)) == "auth-user-pass") {
      // The length covers the blanks around the word but not the line end, so a caller replacing
      // this range keeps the break. In "client\nauth-user-pass\nverb 3" the result is start 7,
      // length 14.
      return std::make_pair(start, line.size());
    }
    if (end == text.size()) break;
    // A CR LF pair gives an extra empty line here, which cannot match and does not shift the
    // reported offsets.
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

// Gives the key under which the client key maps are searched, or none when the profile is not of
// the WireGuard family. The answer's own type goes first, in any letter case; the catalogue
// protocol decides when that type is absent or something else, and can yield "wireguard" only.
std::optional<std::string> wireGuardProtocolKey(const Json &protocol,
                                                domain::VpnProtocol catalogProtocol) {
  const std::string type = toLowerAscii(readString(protocol, "protocol_type").value_or(""));
  if (type == "wireguard" || type == "amneziawg") return type;
  if (catalogProtocol == domain::VpnProtocol::wireGuard) return "wireguard";
  return std::nullopt;
}

std::optional<std::string> clientAddress(const Json &data, const Json &nodePrepareResult) {
  const Json &credentials = asMap(member(data, "runtime_credentials"));
  // The order is the precedence: what the node preparation reported beats the addresses in the
  // issue answer.
  for (const auto &candidate : {
           readString(nodePrepareResult, "client_address"),
           readString(credentials, "client_address"),
           readString(credentials, "address"),
           readString(data, "client_address"),
           readString(asMap(member(data, "client")), "address"),
       }) {
    if (candidate) return candidate;
  }
  return std::nullopt;
}

std::string withWireGuardClientValues(std::string text, const ClientKeyMap &clientPrivateKeys,
                                      const Json &data, domain::VpnProtocol catalogProtocol,
                                      const Json &nodePrepareResult) {
  // The prefix "{{client." covers both client placeholders, so a finished configuration leaves
  // here before any key is looked up.
  if (!contains(text, "{{client.") && !contains(text, kWireGuardServerKeyPlaceholder) &&
      !contains(text, kAmneziaServerKeyPlaceholder)) {
    return text;
  }
  std::optional<std::string> privateKey;
  if (const auto key = wireGuardProtocolKey(asMap(member(data, "protocol")), catalogProtocol)) {
    if (const auto entry = clientPrivateKeys.find(*key); entry != clientPrivateKeys.end()) {
      privateKey = entry->second;
    }
  }
  const std::optional<std::string> address = clientAddress(data, nodePrepareResult);
  const std::optional<std::string> serverKey = readString(nodePrepareResult, "server_public_key");
  // A value that is not known leaves its placeholder in the text rather than an empty setting.
  if (privateKey) replaceAll(text, kPrivateKeyPlaceholder, *privateKey);
  if (address) replaceAll(text, kAddressPlaceholder, *address);
  // The preparation reports one server key, and it fills whichever of the two server placeholders
  // the template uses.
  if (serverKey) {
    replaceAll(text, kWireGuardServerKeyPlaceholder, *serverKey);
    replaceAll(text, kAmneziaServerKeyPlaceholder, *serverKey);
  }
  return text;
}

std::string withWireGuardDnsPolicy(std::string_view text, const Json &data,
                                   const std::vector<std::string> &dnsServers,
                                   domain::VpnProtocol catalogProtocol) {
  if (!wireGuardProtocolKey(asMap(member(data, "protocol")), catalogProtocol) ||
      !contains(text, "[Interface]")) {
    return std::string(text);
  }
  std::string servers;
  for (const std::string &server : dnsServers) {
    const std::string_view address = domain::trimWhitespace(server);
    if (address.empty()) continue;
    if (!servers.empty()) servers += ", ";
    servers.append(address);
  }
  // Without a usable server in the policy, two public resolvers are written, so the DNS line is
  // never left without a value.
  if (servers.empty()) servers = "8.8.8.8, 8.8.4.4";
  const std::string dnsLine = "DNS = " + servers;
  // One CR LF anywhere makes the whole result use CR LF, including lines that ended in a bare LF.
  const std::string_view ending = contains(text, "\r\n") ? "\r\n" : "\n";

  std::string normalized(text);
  for (std::size_t at = 0; (at = normalized.find("\r\n", at)) != std::string::npos;) {
    normalized.erase(at, 1);
  }
  // Holds views into normalized and dnsLine; neither may change until the result has been joined.
  std::vector<std::string_view> output;
  bool inInterface = false;
  bool written = false;
  for (const std::string_view line : splitAt(normalized, '\n')) {
    const std::string_view trimmed = domain::trimWhitespace(line);
    if (isSectionHeader(trimmed)) {
      // The interface section ends without a DNS line, so one goes in just before the next header,
      // after any blank line that separated the two.
      if (inInterface && !written) {
        output.push_back(dnsLine);
        written = true;
      }
      inInterface = toLowerAscii(trimmed) == "[interface]";
      output.push_back(line);
      continue;
    }
    if (inInterface && isUpperCaseDnsLine(line)) {
      // The first DNS line is replaced where it stands and later ones are dropped, which leaves a
      // single DNS setting.
      if (!written) output.push_back(dnsLine);
      written = true;
      continue;
    }
    output.push_back(line);
  }
  // Covers a text whose last section is the interface, where no following header triggers the
  // insertion.
  if (inInterface && !written) output.push_back(dnsLine);

  std::string result;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (i > 0) result.append(ending);
    result.append(output[i]);
  }
  return result;
}

std::string withOpenVpnCredentials(std::string_view text, const Json &runtimeCredentials) {
  // Credentials already embedded in the text win over the runtime ones.
  if (hasInlineCredentials(text)) return preserveEmbeddedOpenVpnCredentials(text);
  const std::optional<std::string> username = readString(runtimeCredentials, "username");
  const std::optional<std::string> password = readString(runtimeCredentials, "password");
  // Half a pair is of no use to OpenVPN, so the text goes back unedited, with any auth-nocache
  // line still in it.
  if (!username || !password) return std::string(text);

  const std::string block =
      "<auth-user-pass>\n" + *username + "\n" + *password + "\n</auth-user-pass>";
  std::string withBlock;
  if (const auto line = bareAuthUserPassLine(text)) {
    withBlock.append(text.substr(0, line->first));
    withBlock.append(block);
    // Continues right behind the replaced line, whose own line break then follows the closing tag.
    withBlock.append(text.substr(line->first + line->second));
    withBlock = std::string(trimRight(withBlock)) + "\n";
  } else {
    withBlock = std::string(trimRight(text)) + "\n" + block + "\n";
  }
  return preserveEmbeddedOpenVpnCredentials(withBlock);
}

std::string preserveEmbeddedOpenVpnCredentials(std::string_view text) {
  std::vector<std::string_view> kept;
  // Lines between tags are copied without being read as directives, so a password that reads
  // "auth-nocache" survives.
  bool inBlock = false;
  bool hasPullFilter = false;
  for (const std::string_view line : splitLines(text)) {
    const std::string_view trimmed = domain::trimWhitespace(line);
    if (isClosingTag(trimmed)) {
      inBlock = false;
    } else if (isOpeningTag(trimmed)) {
      inBlock = true;
    } else if (!inBlock && !trimmed.empty() && !trimmed.starts_with("#") &&
               !trimmed.starts_with(";")) {
      const std::vector<std::string_view> parts = words(trimmed);
      // Skips the push at the end of the loop, which is how the directive disappears from the
      // result.
      if (!parts.empty() && toLowerAscii(parts[0]) == "auth-nocache") continue;
      if (isPullFilterKeepingCredentials(parts)) hasPullFilter = true;
    }
    kept.push_back(line);
  }
  // Appended only when no equivalent filter was found. "client\nauth-nocache\n" becomes "client",
  // an empty line and the filter line.
  if (!hasPullFilter) kept.push_back(kPullFilterLine);

  std::string joined;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) joined += '\n';
    joined.append(kept[i]);
  }
  return std::string(trimRight(joined)) + "\n";
}

}  // namespace corvane::api::profile_mapper
