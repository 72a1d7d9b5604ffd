/*
 * Works out which kind of VPN configuration a text is and returns its protocol with the text an
 * engine should receive. Share links are tried first, then WireGuard and OpenVPN texts, and JSON
 * last. Native texts and complete JSON documents are handed back as text, while links, single
 * outbounds and envelopes are rebuilt through the engine document builders. The JSON helpers
 * return no result for an unknown shape, which ends in the general message, and throw once a shape
 * is recognised but unusable.
 */
#include "client/vpn_config_parser/vpn_config_parser.h"

#include <array>

#include "client/vpn_config_parser/config_lines.h"
#include "client/vpn_config_parser/engine_documents.h"
#include "client/vpn_config_parser/openvpn_config_validator.h"
#include "client/vpn_config_parser/share_link_parser.h"
#include "client/vpn_config_parser/text_decoding.h"
#include "client/vpn_config_parser/vpn_config_format_exception.h"
#include "client/vpn_config_parser/wireguard_config_validator.h"
#include "client/vpn_domain/whitespace.h"

namespace corvane::parser {
namespace {

using domain::VpnMap;
using domain::VpnProtocol;

// Ties a link prefix to the function that reads such a link. The function receives the whole link,
// prefix included.
struct LinkScheme {
  std::string_view prefix;
  ShareLinkOutbound (*parse)(std::string_view);
};

constexpr std::array<LinkScheme, 6> kLinkSchemes = {{
    {"vless://", parseVless},
    {"vmess://", parseVmess},
    {"trojan://", parseTrojan},
    {"ss://", parseShadowsocks},
    {"hy2://", parseHysteria2},
    {"hysteria2://", parseHysteria2},
}};

struct SingBoxType {
  std::string_view type;
  VpnProtocol protocol;
};

// "wireguard" is listed although it is refused in the end, so that parse can tell it apart from an
// unknown type and explain the refusal. Types that are not here, such as "direct" or "selector",
// yield no protocol.
constexpr std::array<SingBoxType, 7> kSingBoxTypes = {{
    {"vless", VpnProtocol::vless},
    {"vmess", VpnProtocol::vmess},
    {"trojan", VpnProtocol::trojan},
    {"shadowsocks", VpnProtocol::shadowsocks},
    {"hysteria2", VpnProtocol::hysteria2},
    {"wireguard", VpnProtocol::wireGuard},
    {"openvpn", VpnProtocol::openVpn},
}};

// The protocol of a sing-box outbound "type"; the type must match exactly.
std::optional<VpnProtocol> protocolFromSingBoxOutboundType(const VpnMap &outbound) {
  const VpnMap *type = domain::presentValue(outbound, "type");
  // A type of another kind, such as the number 5, is treated like an unknown one.
  if (type == nullptr || !type->is_string()) return std::nullopt;
  for (const SingBoxType &known : kSingBoxTypes) {
    if (type->get_ref<const std::string &>() == known.type) return known.protocol;
  }
  return std::nullopt;
}

// The text form of `key`, or the empty text when it is absent or null.
std::string memberText(const VpnMap &object, std::string_view key) {
  const VpnMap *value = domain::presentValue(object, key);
  return value == nullptr ? std::string() : domain::textForm(*value);
}

ParsedVpnConfig documentResult(VpnProtocol protocol, const VpnMap &document) {
  return {protocol, encodeIndentedJson(document)};
}

// True when an outbound names a real Xray protocol, not one of its helpers.
bool isXrayProxyOutbound(const VpnMap &outbound) {
  if (!outbound.is_object()) return false;
  std::string protocol = asciiLower(domain::trimWhitespace(memberText(outbound, "protocol")));
  return !protocol.empty() && protocol != "freedom" && protocol != "blackhole" && protocol != "dns";
}

// Needs two passes: an Xray protocol anywhere in the list outranks a sing-box type that stands
// before it. Merging the loops would make the result depend on the order of the entries.
VpnProtocol protocolOfOutbounds(const VpnMap &outbounds) {
  for (const VpnMap &outbound : outbounds) {
    if (isXrayProxyOutbound(outbound)) return VpnProtocol::xray;
  }
  for (const VpnMap &outbound : outbounds) {
    if (!outbound.is_object()) continue;
    if (auto protocol = protocolFromSingBoxOutboundType(outbound)) return *protocol;
  }
  // Reached for an empty list too, and for one with nothing but helper types: the document is
  // still taken as sing-box.
  return VpnProtocol::singBox;
}

// An object, or the first object in a list.
const VpnMap *objectOrFirstObject(const VpnMap *value) {
  // The result points into the given value, so it is valid only while the document lives. An empty
  // list or one like [1, "a"] gives null, the same as an absent member.
  if (value == nullptr) return nullptr;
  if (value->is_object()) return value;
  if (value->is_array()) {
    for (const VpnMap &element : *value) {
      if (element.is_object()) return &element;
    }
  }
  return nullptr;
}

// Checks that the outbound can be used, then builds the document from the outbound as given. The
// trimmed address, parsed port and user id serve the checks alone and are not written back.
ParsedVpnConfig normalizeXrayVlessOutbound(const VpnMap &outbound) {
  const VpnMap *settings = domain::presentValue(outbound, "settings");
  const VpnMap *vnext = settings != nullptr && settings->is_object()
                            ? objectOrFirstObject(domain::presentValue(*settings, "vnext"))
                            : nullptr;
  if (vnext == nullptr) {
    throw VpnConfigFormatException("Xray VLESS outbound is missing settings.vnext.");
  }
  std::string address(domain::trimWhitespace(memberText(*vnext, "address")));
  std::optional<int64_t> port;
  if (const VpnMap *portValue = domain::presentValue(*vnext, "port")) {
    // Integers are read directly and other kinds through their text form, so 443 and "443" are
    // both accepted, while "abc" leaves the port empty and is refused below.
    port = portValue->is_number_integer() || portValue->is_number_unsigned()
               ? domain::lenientInteger(*portValue)
               : domain::parseInteger(domain::textForm(*portValue));
  }
  const VpnMap *user = objectOrFirstObject(domain::presentValue(*vnext, "users"));
  std::string userId = user == nullptr
                           ? std::string()
                           : std::string(domain::trimWhitespace(memberText(*user, "id")));

  if (address.empty() || !port || *port <= 0) {
    throw VpnConfigFormatException("Xray VLESS outbound is missing vnext address or port.");
  }
  if (userId.empty()) throw VpnConfigFormatException("Xray VLESS outbound is missing user id.");
  return documentResult(VpnProtocol::xray, xrayDocument(outbound));
}

// Reads the format and the engine as alternatives: either one is enough to pick a branch. Xray is
// tested first, so an envelope with the engine "xray" takes that branch even if its format names
// sing-box.
ParsedVpnConfig normalizeClientConfigOutbound(const VpnMap &envelope) {
  const VpnMap *outbound = domain::presentValue(envelope, "outbound");
  if (outbound == nullptr || !outbound->is_object()) {
    throw VpnConfigFormatException("client_config_outbound is missing outbound object.");
  }
  std::string format = asciiLower(memberText(envelope, "format"));
  std::string engine = asciiLower(memberText(envelope, "engine"));

  if (format == "xray_outbound" || engine == "xray") {
    std::string protocol = asciiLower(memberText(*outbound, "protocol"));
    if (protocol != "vless") {
      throw VpnConfigFormatException("Unsupported Xray outbound protocol: " + protocol + ".");
    }
    return normalizeXrayVlessOutbound(*outbound);
  }
  if (format == "singbox_outbound_json" || format == "sing-box_outbound_json" ||
      format == "singbox_outbound" || engine == "singbox" || engine == "sing-box") {
    std::optional<VpnProtocol> protocol = protocolFromSingBoxOutboundType(*outbound);
    if (!protocol) {
      // Looks the member up directly so that the message can show what was there: an absent or
      // null type reads "null" and the number 5 reads "5".
      auto type = outbound->find("type");
      throw VpnConfigFormatException("Unsupported sing-box outbound type: " +
                                     domain::textForm(type == outbound->end() ? VpnMap() : *type) +
                                     ".");
    }
    return documentResult(*protocol, singBoxDocument(*outbound));
  }
  // The format is shown in lower case, as it was compared, or as "(missing)"; the engine is not
  // mentioned.
  throw VpnConfigFormatException("Unsupported client_config_outbound format: " +
                                 (format.empty() ? std::string("(missing)") : format) + ".");
}

// No result when the text is not a JSON object of a known shape.
std::optional<ParsedVpnConfig> normalizeSingBoxConfig(std::string_view text) {
  VpnMap document;
  try {
    // Only a decoding failure is turned into "no result". The calls further down stay outside the
    // try block, so that their more precise refusals reach the user.
    document = decodeJson(text);
  } catch (const VpnConfigFormatException &) {
    return std::nullopt;
  }
  if (!document.is_object()) return std::nullopt;

  const VpnMap *envelope = domain::presentValue(document, "client_config_outbound");
  if (envelope != nullptr && envelope->is_object()) return normalizeClientConfigOutbound(*envelope);
  const VpnMap *outbound = domain::presentValue(document, "outbound");
  // Here the document itself is the envelope. This test comes after the one for the wrapper, which
  // therefore wins when both are present.
  if (outbound != nullptr && outbound->is_object()) return normalizeClientConfigOutbound(document);

  const VpnMap *outbounds = domain::presentValue(document, "outbounds");
  if (outbounds != nullptr && outbounds->is_array()) {
    // A full document is returned as written, without being encoded again, so its formatting and
    // member order stay as they were.
    return ParsedVpnConfig{protocolOfOutbounds(*outbounds), std::string(text)};
  }
  std::optional<VpnProtocol> protocol = protocolFromSingBoxOutboundType(document);
  if (!protocol) return std::nullopt;
  return documentResult(*protocol, singBoxDocument(document));
}

// Editors on Windows start UTF-8 files with a byte-order mark; it is not part of the text,
// and the engines that read the text after us need not understand it.
std::string_view withoutByteOrderMark(std::string_view text) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  if (text.starts_with(kMark)) text.remove_prefix(kMark.size());
  return text;
}

// Converts the type error a link reader may raise, for example when a payload has a number where
// text is needed, and lets other exceptions pass unchanged.
ShareLinkOutbound parseLink(const LinkScheme &scheme, std::string_view link) {
  try {
    return scheme.parse(link);
  } catch (const domain::VpnTypeError &error) {
    // Callers handle one kind of refusal; a payload member of the wrong kind is one.
    throw VpnConfigFormatException(error.what());
  }
}

}  // namespace

// Recognition works on the trimmed view, but native texts are returned from the untrimmed one,
// without the byte-order mark. The order of the attempts matters: a recognised format is validated
// at once and its refusal is final, so later formats are not tried.
ParsedVpnConfig VpnConfigParser::parse(std::string_view text,
                                       std::optional<std::string_view> /*fallbackName*/) const {
  text = withoutByteOrderMark(text);
  std::string_view trimmed = domain::trimWhitespace(text);
  // Only the scheme is compared without regard to case.
  std::string lowerStart = asciiLower(trimmed.substr(0, 16));
  for (const LinkScheme &scheme : kLinkSchemes) {
    if (lowerStart.starts_with(scheme.prefix)) {
      // Passes the original text rather than the lower-cased copy, since ids, passwords and Base64
      // payloads depend on case.
      ShareLinkOutbound link = parseLink(scheme, trimmed);
      return documentResult(link.protocol, singBoxDocument(link.outbound));
    }
  }

  const WireGuardConfigValidator wireGuard;
  // Recognition needs only the two section headers. An incomplete file is thus told which setting
  // is missing instead of being called unrecognised.
  if (wireGuard.isWireGuardConfig(trimmed)) {
    wireGuard.validate(trimmed);
    return {VpnProtocol::wireGuard, std::string(text)};
  }
  const OpenVpnConfigValidator openVpn;
  if (openVpn.isOpenVpnConfig(trimmed)) {
    openVpn.validate(trimmed);
    return {VpnProtocol::openVpn, std::string(text)};
  }

  std::optional<ParsedVpnConfig> normalized = normalizeSingBoxConfig(trimmed);
  if (!normalized) throw VpnConfigFormatException("Unsupported or unrecognized VPN config");
  // Native WireGuard texts have already returned above, so this protocol can only come from a
  // sing-box type here. An outbounds list of selector, wireguard and vless is refused as well,
  // because wireguard is the first known type in it.
  if (normalized->protocol == VpnProtocol::wireGuard) {
    throw VpnConfigFormatException(
        "Native WireGuard imports must use wg-quick [Interface]/[Peer] configs. Sing-box "
        "WireGuard JSON outbounds are not supported.");
  }
  return *normalized;
}

}  // namespace corvane::parser
