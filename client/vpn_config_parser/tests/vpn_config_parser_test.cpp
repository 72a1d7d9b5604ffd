/*
 * Runs whole configuration texts through one shared parser and checks the protocol together with
 * the exact output text, or the exact message when the text is refused. Accepted and refused
 * inputs sit in two parameterised tables, so a new case is normally a new row. The separate tests
 * read the produced JSON back and look at the few members they care about, mainly the outbound tag
 * and the route that refers to it. The tables compare whole texts with equality, so a change in
 * member order, indentation or default values of an engine document shows up here.
 */
#include <gtest/gtest.h>

#include <string>

#include "client/vpn_config_parser/tests/parser_test_cases.h"
#include "client/vpn_config_parser/vpn_config_parser.h"
#include "client/vpn_domain/map_reading.h"

namespace corvane::parser {
namespace {

using domain::VpnProtocol;
using test_support::kCaseName;
using test_support::operator<<;
using test_support::RefusalCase;
using test_support::refusalOf;

// One const parser serves all the tests, so no case may depend on what an earlier call did.
const VpnConfigParser kParser;

// Holds just the settings that validation asks for: PrivateKey and Address for the interface, then
// PublicKey, Endpoint and AllowedIPs for the peer. Removing one of them turns the acceptance cases
// into refusals.
constexpr const char *kWireGuardText =
    "[Interface]\nPrivateKey = key=\nAddress = 10.0.0.2/32\n\n"
    "[Peer]\nPublicKey = peer=\nEndpoint = 203.0.113.7:51820\nAllowedIPs = 0.0.0.0/0\n";

// The CRLF line ends are deliberate input: the expected output is this same constant, so a parser
// that rewrote line ends would fail the comparison.
constexpr const char *kOpenVpnText =
    "client\r\ndev tun\r\nproto udp\r\nremote vpn.example.net 1194\r\n<ca>\r\nX\r\n</ca>\r\n"
    "auth-user-pass\r\n";

// The sing-box document of "vless://uuid-1@vl.example.com:8443?security=tls&type=ws&path=/ws".
constexpr const char *kVlessLinkDocument = R"({
  "outbounds": [
    {
      "type": "vless",
      "tag": "proxy",
      "server": "vl.example.com",
      "server_port": 8443,
      "uuid": "uuid-1",
      "tls": {
        "enabled": true,
        "server_name": "vl.example.com"
      },
      "transport": {
        "type": "ws",
        "path": "/ws"
      }
    },
    {
      "type": "direct",
      "tag": "direct"
    }
  ],
  "route": {
    "auto_detect_interface": true,
    "final": "proxy"
  }
})";

// A single outbound: tag trimmed in its place, empty containers, escapes and
// characters beyond ASCII written as JSON requires.
constexpr const char *kTaggedOutbound =
    R"({"type":"trojan","server":"例え.jp","tag":" edge ","server_port":443,"password":"p\"w\\\u0001",)"
    R"("multiplex":{},"alpn":[],"ratio":1.5})";
// The tag " edge " comes out as "edge" but stays the third member, as in the input. The route's
// "final" must carry the trimmed form too, because it refers to the outbound by that name.
constexpr const char *kTaggedOutboundDocument = R"({
  "outbounds": [
    {
      "type": "trojan",
      "server": "例え.jp",
      "tag": "edge",
      "server_port": 443,
      "password": "p\"w\\\u0001",
      "multiplex": {},
      "alpn": [],
      "ratio": 1.5
    },
    {
      "type": "direct",
      "tag": "direct"
    }
  ],
  "route": {
    "auto_detect_interface": true,
    "final": "edge"
  }
})";

// The format is in capitals to show that it is compared without regard to case. The padded address
// and the text port "443" pass the checks, which trim and convert copies; the expected document
// still shows both values as they were given.
constexpr const char *kXrayEnvelope = R"({"client_config_outbound": {
  "format": "XRAY_OUTBOUND",
  "outbound": {"protocol": "vless", "settings": {"vnext": [{"address": " xr.example.com ",
    "port": "443", "users": [{"id": "uuid-2", "encryption": "none"}]}]},
    "streamSettings": {"network": "tcp", "security": "reality"}}}})";
// The given outbound has no tag, so "proxy" is added as its last member, and the routing rule
// sends the traffic of the "corvane-tun" inbound to that same name. Renaming either tag on one
// side only would leave the rule pointing at nothing.
constexpr const char *kXrayEnvelopeDocument = R"({
  "log": {
    "loglevel": "warning"
  },
  "dns": {
    "queryStrategy": "UseIPv4",
    "servers": [
      "8.8.8.8",
      "8.8.4.4"
    ]
  },
  "inbounds": [
    {
      "tag": "corvane-tun",
      "protocol": "tun",
      "settings": {
        "name": "corvane-xray0",
        "MTU": 1500
      },
      "sniffing": {
        "enabled": true,
        "destOverride": [
          "http",
          "tls",
          "quic"
        ]
      }
    }
  ],
  "outbounds": [
    {
      "protocol": "vless",
      "settings": {
        "vnext": [
          {
            "address": " xr.example.com ",
            "port": "443",
            "users": [
              {
                "id": "uuid-2",
                "encryption": "none"
              }
            ]
          }
        ]
      },
      "streamSettings": {
        "network": "tcp",
        "security": "reality"
      },
      "tag": "proxy"
    },
    {
      "tag": "direct",
      "protocol": "freedom"
    },
    {
      "tag": "block",
      "protocol": "blackhole"
    }
  ],
  "routing": {
    "domainStrategy": "IPIfNonMatch",
    "rules": [
      {
        "type": "field",
        "inboundTag": [
          "corvane-tun"
        ],
        "outboundTag": "proxy"
      }
    ]
  }
})";

// The engine name selects the sing-box branch here, once lower-cased to "sing-box". There is no
// client_config_outbound wrapper: the top-level object counts as the envelope because it has an
// "outbound" object of its own.
constexpr const char *kSingBoxEnvelope =
    R"({"engine":"Sing-Box","format":"","outbound":{"type":"shadowsocks","tag":"ss-out",)"
    R"("server":"s","server_port":1,"method":"m","password":"p"}})";
// Only the inner outbound survives; the envelope's "engine" and "format" must not reach the
// document. The outbound's own tag is kept, so "final" is "ss-out" and not the default "proxy".
constexpr const char *kSingBoxEnvelopeDocument = R"({
  "outbounds": [
    {
      "type": "shadowsocks",
      "tag": "ss-out",
      "server": "s",
      "server_port": 1,
      "method": "m",
      "password": "p"
    },
    {
      "type": "direct",
      "tag": "direct"
    }
  ],
  "route": {
    "auto_detect_interface": true,
    "final": "ss-out"
  }
})";

// One accepted input. The config member is the complete expected output, not a fragment of it,
// since the test compares with equality.
struct ParseCase {
  std::string name;
  std::string text;
  VpnProtocol protocol;
  std::string config;
};

class VpnConfigParserTest : public ::testing::TestWithParam<ParseCase> {};

// The protocol and the text are checked separately, so a wrong protocol still lets the text
// comparison run and both differences appear in one report.
TEST_P(VpnConfigParserTest, RecognisesAndNormalises) {
  const ParseCase &c = GetParam();
  ParsedVpnConfig parsed = kParser.parse(c.text, "Frankfurt");
  EXPECT_EQ(parsed.protocol, c.protocol);
  EXPECT_EQ(parsed.config, c.config);
}

// "selector" is not among the known outbound types, so the search moves on to the second entry and
// the result is vless.
const std::string kSelectorThenVless =
    R"({"outbounds":[{"type":"selector","tag":"s"},{"type":"vless","tag":"v"}]})";
// The trojan entry comes first, yet xray must win: the whole list is searched for an Xray protocol
// before sing-box types are looked at. " VLess " counts because the name is trimmed and
// lower-cased.
const std::string kXrayOutbounds =
    R"({"outbounds":[{"type":"trojan"},{"protocol":" VLess "},{"protocol":"freedom"}]})";
// None of these entries may count as an Xray proxy: three are helpers, one has a blank protocol
// and one is not even an object. The second search, by sing-box type, then skips the text element
// and finds trojan in the last entry.
const std::string kXrayHelpersOnly =
    R"({"outbounds":[{"protocol":"Freedom"},{"protocol":"BLACKHOLE"},{"protocol":"dns"},)"
    R"({"protocol":""},"text",{"type":"trojan"}]})";

// The rows also pin how much of the input survives. WireGuard and OpenVPN texts come back with
// their surrounding blank lines, losing only a byte-order mark, while a JSON document with an
// "outbounds" list comes back trimmed but otherwise as written. A single outbound or an envelope
// is rebuilt as a new indented document. In the last row the numeric tag 7 becomes the text "7",
// in the outbound as well as in "final".
INSTANTIATE_TEST_SUITE_P(
    Cases, VpnConfigParserTest,
    ::testing::Values(
        ParseCase{"LinkWithSpacesAndUpperCaseScheme",
                  "  VLESS://uuid-1@vl.example.com:8443?security=tls&type=ws&path=/ws\n",
                  VpnProtocol::vless, kVlessLinkDocument},
        ParseCase{"WireGuardKeepsSurroundingBlankLines",
                  std::string("\n\n") + kWireGuardText + "\n\n", VpnProtocol::wireGuard,
                  std::string("\n\n") + kWireGuardText + "\n\n"},
        ParseCase{"OpenVpnUnchanged", kOpenVpnText, VpnProtocol::openVpn, kOpenVpnText},
        // Files saved by Windows editors; the engines get the text without the mark.
        ParseCase{"WireGuardByteOrderMarkAndCrLf",
                  "\xEF\xBB\xBF[Interface]\r\nPrivateKey = key=\r\nAddress = 10.0.0.2/32\r\n"
                  "[Peer]\r\nPublicKey = peer=\r\nEndpoint = h:1\r\nAllowedIPs = 0.0.0.0/0\r\n",
                  VpnProtocol::wireGuard,
                  "[Interface]\r\nPrivateKey = key=\r\nAddress = 10.0.0.2/32\r\n"
                  "[Peer]\r\nPublicKey = peer=\r\nEndpoint = h:1\r\nAllowedIPs = 0.0.0.0/0\r\n"},
        ParseCase{"OpenVpnByteOrderMark", std::string("\xEF\xBB\xBF") + kOpenVpnText,
                  VpnProtocol::openVpn, kOpenVpnText},
        ParseCase{"SingleOutboundTagTrimmedInPlace", kTaggedOutbound, VpnProtocol::trojan,
                  kTaggedOutboundDocument},
        ParseCase{"SelectorThenVlessKeepsText", " " + kSelectorThenVless + "\n", VpnProtocol::vless,
                  kSelectorThenVless},
        ParseCase{"DirectAndBlockOnlyIsSingBox",
                  R"({"outbounds":[{"type":"direct"},{"type":"block"}],"route":{}})",
                  VpnProtocol::singBox,
                  R"({"outbounds":[{"type":"direct"},{"type":"block"}],"route":{}})"},
        ParseCase{"TypeMatchesExactCaseOnly", R"({"outbounds":[{"type":"VLESS"}]})",
                  VpnProtocol::singBox, R"({"outbounds":[{"type":"VLESS"}]})"},
        ParseCase{"XrayProtocolAnywhereWins", kXrayOutbounds, VpnProtocol::xray, kXrayOutbounds},
        ParseCase{"XrayHelpersDoNotCount", kXrayHelpersOnly, VpnProtocol::trojan, kXrayHelpersOnly},
        ParseCase{"XrayEnvelopeInCapitals", kXrayEnvelope, VpnProtocol::xray,
                  kXrayEnvelopeDocument},
        ParseCase{"SingBoxEnvelopeAtTopLevel", kSingBoxEnvelope, VpnProtocol::shadowsocks,
                  kSingBoxEnvelopeDocument},
        ParseCase{
            "OpenVpnOutboundTypeIsAProtocol", R"({"type":"openvpn","tag":7})", VpnProtocol::openVpn,
            "{\n  \"outbounds\": [\n    {\n      \"type\": \"openvpn\",\n      \"tag\": \"7\"\n"
            "    },\n    {\n      \"type\": \"direct\",\n      \"tag\": \"direct\"\n    }\n  ],\n"
            "  \"route\": {\n    \"auto_detect_interface\": true,\n    \"final\": \"7\"\n  }\n}"}),
    kCaseName);

// Absent, blank and null tags must all end as "proxy", and the outbound and the route must agree
// on it. The output is read back as JSON so that the test does not depend on formatting.
TEST(VpnConfigParserTagTest, MissingOrBlankTagBecomesProxyEverywhere) {
  for (std::string text : {R"({"type":"vless","server":"h"})", R"({"type":"vless","tag":"  "})",
                           R"({"type":"vless","tag":null})"}) {
    // The three inputs share one test, so a failure has to say which of them it came from.
    SCOPED_TRACE(text);
    domain::VpnMap document = domain::VpnMap::parse(kParser.parse(text).config);
    EXPECT_EQ(document["outbounds"][0]["tag"], "proxy");
    EXPECT_EQ(document["route"]["final"], "proxy");
  }
}

// Several schemes are written in mixed case, because only the scheme is matched without regard to
// case. Both Hysteria2 spellings must give the same protocol. The links carry no name, so each
// outbound ends up with the tag "proxy" and the route follows it.
TEST(VpnConfigParserLinkTest, EverySchemeReachesItsParser) {
  struct Scheme {
    std::string link;
    VpnProtocol protocol;
  };
  for (const Scheme &s : {Scheme{"vless://u@h", VpnProtocol::vless},
                          Scheme{"VMess://eyJhZGQiOiJoIiwiaWQiOiJ1In0", VpnProtocol::vmess},
                          Scheme{"Trojan://pw@h", VpnProtocol::trojan},
                          Scheme{"SS://YWVzLTI1Ni1nY206cGE6c3M@h:1", VpnProtocol::shadowsocks},
                          Scheme{"HY2://pw@h", VpnProtocol::hysteria2},
                          Scheme{"hysteria2://pw@h", VpnProtocol::hysteria2}}) {
    SCOPED_TRACE(s.link);
    ParsedVpnConfig parsed = kParser.parse(s.link);
    EXPECT_EQ(parsed.protocol, s.protocol);
    // Reading the result back also proves that the parser produced valid JSON, as parse throws
    // otherwise.
    domain::VpnMap document = domain::VpnMap::parse(parsed.config);
    EXPECT_EQ(document["outbounds"][0]["tag"], "proxy");
    EXPECT_EQ(document["route"]["final"], "proxy");
  }
}

class VpnConfigParserRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// The call is wrapped in a lambda so that it runs inside refusalOf, which can then give back the
// message. The lambda needs no captures, since kParser is at namespace scope and GetParam is a
// static member. The whole message is compared, so rewording one in the parser means changing its
// row here.
TEST_P(VpnConfigParserRefusalTest, RefusesWithMessage) {
  EXPECT_EQ(refusalOf([] { kParser.parse(GetParam().text); }), GetParam().message);
}

// Expected for text that matches no known shape, and also for a whole input that looks like JSON
// but cannot be decoded, because the parser treats a decoding failure there as "not this format".
const std::string kUnrecognized = "Unsupported or unrecognized VPN config";
// Expected wherever a sing-box type of "wireguard" decides the protocol, be it in an outbounds
// list, a single outbound or an envelope.
const std::string kWireGuardJson =
    "Native WireGuard imports must use wg-quick [Interface]/[Peer] configs. Sing-box WireGuard "
    "JSON outbounds are not supported.";
const std::string kXrayMissingAddress = "Xray VLESS outbound is missing vnext address or port.";

// Inserts the argument as raw JSON, so a caller passes an object or a list and not a quoted
// string. The three closing braces end the settings, the outbound and the envelope, in that order.
std::string xrayEnvelope(const std::string &vnext) {
  return R"({"format":"xray_outbound","outbound":{"protocol":"vless","settings":{"vnext":)" +
         vnext + "}}}";
}

// Refusals differ by how far the text got. Truncated JSON or the number 1e400 in the outer
// document gives the general message, but the same number inside a vmess payload gives the JSON
// detail, since the link was already recognised by its scheme. For Xray the address and port are
// checked before the user id: ports 0, -443 and "abc" all give the same message, and the user id
// is named only once those two are good. Formats are shown lower-cased but not trimmed, so "Clash"
// is reported as "clash".
INSTANTIATE_TEST_SUITE_P(
    Cases, VpnConfigParserRefusalTest,
    ::testing::Values(
        RefusalCase{"Empty", "   ", kUnrecognized},
        RefusalCase{"JsonArray", "[1, 2]", kUnrecognized},
        RefusalCase{"JsonNumber", "42", kUnrecognized},
        RefusalCase{"NotJson", "hello there", kUnrecognized},
        RefusalCase{"TruncatedJson", R"({"type":"vless")", kUnrecognized},
        RefusalCase{"DirectOutbound", R"({"type":"direct","tag":"d"})", kUnrecognized},
        RefusalCase{"InterfaceWithoutPeer", "[Interface]\nPrivateKey = k\nAddress = a\n",
                    kUnrecognized},
        RefusalCase{"WireGuardValidationPropagates", "[Interface]\nAddress = a\n[Peer]\n",
                    "WireGuard config is missing PrivateKey in [Interface]."},
        RefusalCase{"RemoteWithoutClient", "remote vpn.example.net 1194\ndev tun\n",
                    "OpenVPN config is missing client."},
        RefusalCase{"LinkRefusalPropagates", " vless://@h", "VLESS link is missing a UUID."},
        RefusalCase{"SingBoxWireGuardOutbounds",
                    R"({"outbounds":[{"type":"selector"},{"type":"wireguard"},{"type":"vless"}]})",
                    kWireGuardJson},
        RefusalCase{"SingBoxWireGuardSingleOutbound", R"({"type":"wireguard"})", kWireGuardJson},
        RefusalCase{"SingBoxEnvelopeWireGuard",
                    R"({"engine":"sing-box","outbound":{"type":"wireguard","server":"h"}})",
                    kWireGuardJson},
        RefusalCase{"EnvelopeWithoutOutboundObject",
                    R"({"client_config_outbound":{"format":"xray_outbound","outbound":"x"}})",
                    "client_config_outbound is missing outbound object."},
        RefusalCase{"UnknownFormat", R"({"format":"Clash","engine":"mihomo","outbound":{}})",
                    "Unsupported client_config_outbound format: clash."},
        RefusalCase{"NoFormatNoEngine",
                    R"({"client_config_outbound":{"outbound":{"type":"vless"}}})",
                    "Unsupported client_config_outbound format: (missing)."},
        RefusalCase{"FormatNotTrimmed", R"({"format":" xray_outbound","outbound":{}})",
                    "Unsupported client_config_outbound format:  xray_outbound."},
        RefusalCase{"XrayVmess", R"({"engine":"XRAY","outbound":{"protocol":"VMess"}})",
                    "Unsupported Xray outbound protocol: vmess."},
        RefusalCase{"XrayNoProtocol", R"({"engine":"xray","outbound":{}})",
                    "Unsupported Xray outbound protocol: ."},
        RefusalCase{"XrayNoVnext", R"({"engine":"xray","outbound":{"protocol":"vless"}})",
                    "Xray VLESS outbound is missing settings.vnext."},
        RefusalCase{"XrayVnextListWithoutObject", xrayEnvelope(R"([1,"a"])"),
                    "Xray VLESS outbound is missing settings.vnext."},
        RefusalCase{"XrayPortZero", xrayEnvelope(R"({"address":"h","port":0,"users":{"id":"u"}})"),
                    kXrayMissingAddress},
        RefusalCase{"XrayPortNegative",
                    xrayEnvelope(R"({"address":"h","port":-443,"users":{"id":"u"}})"),
                    kXrayMissingAddress},
        RefusalCase{"XrayPortText",
                    xrayEnvelope(R"({"address":"h","port":"abc","users":{"id":"u"}})"),
                    kXrayMissingAddress},
        RefusalCase{"XrayBlankAddress",
                    xrayEnvelope(R"({"address":"  ","port":443,"users":{"id":"u"}})"),
                    kXrayMissingAddress},
        RefusalCase{"XrayNoUsers", xrayEnvelope(R"({"address":"h","port":443})"),
                    "Xray VLESS outbound is missing user id."},
        RefusalCase{"XrayBlankUserId",
                    xrayEnvelope(R"({"address":"h","port":443,"users":[{"id":" "}]})"),
                    "Xray VLESS outbound is missing user id."},
        RefusalCase{"SingBoxEnvelopeWithoutType",
                    R"({"format":"singbox_outbound","outbound":{"server":"h"}})",
                    "Unsupported sing-box outbound type: null."},
        RefusalCase{"SingBoxEnvelopeDirect",
                    R"({"format":"sing-box_outbound_json","outbound":{"type":"direct"}})",
                    "Unsupported sing-box outbound type: direct."},
        // Whatever the bytes, a refusal is a format error with a text.
        RefusalCase{"NumberBeyondADouble", R"({"type":"vless","server":"h","server_port":1e400})",
                    kUnrecognized},
        RefusalCase{"EnvelopePortBeyondADouble",
                    xrayEnvelope(R"({"address":"h","port":1e400,"users":{"id":"u"}})"),
                    kUnrecognized},
        // {"add":"h","id":"u","port":1e400}
        RefusalCase{"VmessPortBeyondADouble",
                    "vmess://eyJhZGQiOiJoIiwiaWQiOiJ1IiwicG9ydCI6MWU0MDB9",
                    "Invalid JSON: number overflow parsing '1e400'"},
        // {"add":5,"id":"u"}
        RefusalCase{"VmessMemberOfWrongKind", "vmess://eyJhZGQiOjUsImlkIjoidSJ9",
                    "\"add\" must be text, got number"},
        RefusalCase{"SingBoxEnvelopeNumericType",
                    R"({"format":"singbox_outbound_json","outbound":{"type":5}})",
                    "Unsupported sing-box outbound type: 5."}),
    kCaseName);

// The counterpart of the port and vnext refusals: a single object is accepted where Xray normally
// has a list, for "vnext" as well as "users", and the port may be a number instead of text. The
// routing rule must name the tag that the outbound received by default.
TEST(VpnConfigParserXrayTest, ObjectVnextAndIntegerPortAccepted) {
  ParsedVpnConfig parsed =
      kParser.parse(xrayEnvelope(R"({"address":"h","port":443,"users":{"id":"u"}})"));
  EXPECT_EQ(parsed.protocol, VpnProtocol::xray);
  domain::VpnMap document = domain::VpnMap::parse(parsed.config);
  EXPECT_EQ(document["outbounds"][0]["tag"], "proxy");
  EXPECT_EQ(document["routing"]["rules"][0]["outboundTag"], "proxy");
}

}  // namespace
}  // namespace corvane::parser
