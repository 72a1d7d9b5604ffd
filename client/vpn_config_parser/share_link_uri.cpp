/*
 * Splits a share link into user part, host, port and query parameters. parseShareLinkUri cuts from
 * the outside inwards, first the fragment, then the query, then the path, so that a delimiter
 * inside one of these cannot be mistaken for part of the authority. Escapes are decoded only after
 * the cuts, which lets an escaped delimiter stay inside its field. Malformed parts throw
 * VpnConfigFormatException, while an empty host or user part passes through for the protocol
 * parsers to refuse.
 */
#include "client/vpn_config_parser/share_link_uri.h"

#include <algorithm>

#include "client/vpn_config_parser/text_decoding.h"
#include "client/vpn_config_parser/vpn_config_format_exception.h"
#include "client/vpn_domain/map_reading.h"
#include "common/text/utf8.h"

namespace corvane::parser {
namespace {

bool isUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(char c) {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// A registered name: unreserved characters, sub-delimiters, escapes (checked
// when decoded), and UTF-8 beyond ASCII for internationalised names.
void requireRegisteredName(std::string_view host) {
  for (char c : host) {
    // The cast matters where char is signed: bytes of a multi-byte UTF-8 character would otherwise
    // compare as negative and be refused.
    if (isUnreserved(c) || isSubDelimiter(c) || c == '%' || static_cast<unsigned char>(c) >= 0x80) {
      continue;
    }
    throw VpnConfigFormatException("Invalid character in the link's host.");
  }
}

// Takes the text between the brackets, still undecoded. It needs at least one colon and otherwise
// accepts hex digits, colons and the dots of an embedded IPv4 tail.
void requireIpv6Literal(std::string_view address) {
  // An optional zone ("%25eth0") follows the address.
  std::string_view zone;
  if (size_t percent = address.find('%'); percent != std::string_view::npos) {
    zone = address.substr(percent);
    address = address.substr(0, percent);
  }
  bool valid = address.find(':') != std::string_view::npos;
  for (char c : address) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    valid = valid && (hex || c == ':' || c == '.');
  }
  if (!zone.empty()) {
    // The zone still includes its "%25", so "%25eth0" passes and a bare "%25" fails for having no
    // name. The min in the loop below keeps substr from throwing on a shorter zone such as "%2".
    valid = valid && zone.starts_with("%25") && zone.size() > 3;
    for (char c : zone.substr(std::min<size_t>(3, zone.size()))) valid = valid && isUnreserved(c);
  }
  if (!valid) throw VpnConfigFormatException("Invalid IPv6 address in the link's host.");
}

// An empty text means no port, so "h:" reads like "h". Checking for digits first refuses signs and
// spaces, and a digit text that parseInteger cannot turn into a value is an error and not an
// absent port.
std::optional<int64_t> readPort(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') throw VpnConfigFormatException("Invalid port in the link.");
  }
  std::optional<int64_t> port = domain::parseInteger(text);
  if (!port) throw VpnConfigFormatException("Invalid port in the link.");
  return port;
}

// Splits on "&" and on the first "=" before decoding, so "%26" and "%3D" stay inside a key or
// value. For "a=b=c&&d" the empty pair is skipped and the result is a="b=c" and d="".
std::map<std::string, std::string> readQuery(std::string_view query) {
  std::map<std::string, std::string> parameters;
  while (!query.empty()) {
    size_t end = query.find('&');
    std::string_view pair = query.substr(0, end);
    if (!pair.empty()) {
      size_t equals = pair.find('=');
      std::string key = percentDecode(pair.substr(0, equals), true);
      std::string value =
          equals == std::string_view::npos ? "" : percentDecode(pair.substr(equals + 1), true);
      parameters[std::move(key)] = std::move(value);
    }
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return parameters;
}

}  // namespace

// Gives null for an absent key, so callers can tell it from an empty value. The pointer refers
// into `query` and holds only while this object lives and that entry is kept.
const std::string *ShareLinkUri::parameter(const std::string &key) const {
  auto it = query.find(key);
  return it == query.end() ? nullptr : &it->second;
}

std::string ShareLinkUri::parameterOrEmpty(const std::string &key) const {
  const std::string *value = parameter(key);
  return value == nullptr ? std::string() : *value;
}

ShareLinkUri parseShareLinkUri(std::string_view link) {
  if (!text::IsValidUtf8(link)) throw VpnConfigFormatException("The link is not valid UTF-8.");
  size_t schemeEnd = link.find("://");
  if (schemeEnd == std::string_view::npos) {
    throw VpnConfigFormatException("The link has no \"://\" after its scheme.");
  }
  std::string_view rest = link.substr(schemeEnd + 3);
  // The fragment goes first because it may contain "?": in "h#n?x" the "x" belongs to the fragment
  // and not to a query.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  std::string_view query;
  if (size_t question = rest.find('?'); question != std::string_view::npos) {
    query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  // Dropping the path here keeps an "@" in it from being taken as the end of the user part.
  std::string_view authority = rest.substr(0, rest.find('/'));

  ShareLinkUri uri;
  // Passwords in hand-written links sometimes hold a bare "@"; the last one ends the user part.
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    uri.userInfo = percentDecode(authority.substr(0, at), false);
    authority.remove_prefix(at + 1);
  }
  std::string_view portText;
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      throw VpnConfigFormatException("Unterminated IPv6 address in the link's host.");
    }
    std::string_view address = authority.substr(1, close - 1);
    requireIpv6Literal(address);
    // Decoding turns the "%25" before a zone into "%", so "fe80::1%25eth0" becomes the host
    // "fe80::1%eth0".
    uri.host = percentDecode(address, false);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':')
        throw VpnConfigFormatException("Invalid character after the link's host.");
      portText = after.substr(1);
    }
  } else {
    // Outside brackets the first colon ends the host. A further colon lands in the port text, so
    // "h:1:2" is refused by readPort.
    size_t colon = authority.find(':');
    std::string_view host = authority.substr(0, colon);
    requireRegisteredName(host);
    uri.host = percentDecode(host, false);
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
  }
  uri.port = readPort(portText);
  uri.query = readQuery(query);
  return uri;
}

}  // namespace corvane::parser
