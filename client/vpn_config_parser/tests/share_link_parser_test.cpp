/*
 * Checks that share links for five protocols turn into the expected proxy outbound or are refused
 * with an exact message. Accepted and refused links sit in tables whose rows carry the parser to
 * call, so one test body serves all the protocols. Two separate tests cover VMess payload errors
 * that do not fit the tables, one by exception type and one by the start of its message. A last
 * table drives splitHostPort directly, without a link around it. The rows share no changing state
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "client/vpn_config_parser/share_link_parser.h"
#include "client/vpn_config_parser/tests/parser_test_cases.h"

namespace corvane::parser {
namespace {

using domain::VpnProtocol;
using test_support::kCaseName;
using test_support::operator<<;
using test_support::RefusalCase;
using test_support::refusalOf;

using LinkParser = ShareLinkOutbound (*)(std::string_view);

// Declared in the namespace that holds the `using test_support::operator<<` above, so
// argument-dependent lookup finds that printer when GoogleTest reports a failing row. Without it
// GoogleTest would fall back to dumping the record's raw bytes.
struct LinkCase {
  std::string name;
  LinkParser parser;
  // Owned text, because the parser takes a std::string_view and the row has to keep the characters
  // alive during the call.
  std::string link;
  // Compared apart from the outbound's own "type" text, so right JSON returned with the wrong enum
  // value still fails.
  VpnProtocol protocol;
  // The outbound in compact JSON; member order is compared too.
  std::string outbound;
};

class ShareLinkOutboundTest : public ::testing::TestWithParam<LinkCase> {};

// A link that the parser refuses throws out of this body, which GoogleTest by default reports as a
// failure of that row. Both checks are EXPECT rather than ASSERT, so a wrong protocol does not
// hide a difference in the outbound.
TEST_P(ShareLinkOutboundTest, BuildsOutbound) {
  const LinkCase &c = GetParam();
  ShareLinkOutbound result = c.parser(c.link);
  EXPECT_EQ(result.protocol, c.protocol);
  // dump() without an indent writes no spaces and leaves non-ASCII text as UTF-8, so the row must
  // match byte for byte: the number 443 differs from the text "443". An extra member with an empty
  // value would show up as well, so the rows also pin which members are left out.
  EXPECT_EQ(result.outbound.dump(), c.outbound);
}

// A missing or empty port becomes 443. The TLS name is taken from sni, then peer, then the host,
// but a present, empty sni ends that search: `sni=&peer=p.example` gives no server_name at all.
// The values of security and type ignore case, as REALITY and WS show. allowInsecure=1 sets the
// insecure flag while insecure=true does not. The host parameter becomes a Host header for ws but
// a list split at commas for h2. Plus signs depend on the place: user `a+b%40c` gives `a+b@c`,
// while path `/a+b%2B` gives `/a b+`.
INSTANTIATE_TEST_SUITE_P(
    Vless, ShareLinkOutboundTest,
    ::testing::Values(
        LinkCase{"TlsWithoutPortOrSni", parseVless,
                 "vless://uuid-1@vl.example.com?security=tls#Home", VpnProtocol::vless,
                 R"({"type":"vless","tag":"proxy","server":"vl.example.com","server_port":443,)"
                 R"("uuid":"uuid-1","tls":{"enabled":true,"server_name":"vl.example.com"}})"},
        LinkCase{"NoSecurityNoTls", parseVless, "vless://uuid-1@vl.example.com:8443/",
                 VpnProtocol::vless,
                 R"({"type":"vless","tag":"proxy","server":"vl.example.com","server_port":8443,)"
                 R"("uuid":"uuid-1"})"},
        LinkCase{
            "RealityOnIpv6", parseVless,
            "vless://uuid-1@[2001:db8::2]:443?type=tcp&security=REALITY&sni=www.example.org"
            "&fp=chrome&pbk=PUBKEY&sid=ab12&flow=xtls-rprx-vision",
            VpnProtocol::vless,
            R"({"type":"vless","tag":"proxy","server":"2001:db8::2","server_port":443,)"
            R"("uuid":"uuid-1","flow":"xtls-rprx-vision","tls":{"enabled":true,)"
            R"("server_name":"www.example.org","utls":{"enabled":true,"fingerprint":"chrome"},)"
            R"("reality":{"enabled":true,"public_key":"PUBKEY","short_id":"ab12"}}})"},
        LinkCase{"RealityLongParameterNames", parseVless,
                 "vless://u@h?security=reality&publicKey=PK&shortId=01", VpnProtocol::vless,
                 R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"u",)"
                 R"("tls":{"enabled":true,"server_name":"h","reality":{"enabled":true,)"
                 R"("public_key":"PK","short_id":"01"}}})"},
        LinkCase{"RealityWithoutKeys", parseVless, "vless://u@h?security=reality&sni=s",
                 VpnProtocol::vless,
                 R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"u",)"
                 R"("tls":{"enabled":true,"server_name":"s","reality":{"enabled":true}}})"},
        LinkCase{"EmptySniWinsOverPeer", parseVless, "vless://u@h?security=tls&sni=&peer=p.example",
                 VpnProtocol::vless,
                 R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"u",)"
                 R"("tls":{"enabled":true}})"},
        LinkCase{"PeerWhenNoSniAndInsecure", parseVless,
                 "vless://u@h?security=tls&peer=p.example&allowInsecure=1", VpnProtocol::vless,
                 R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"u",)"
                 R"("tls":{"enabled":true,"server_name":"p.example","insecure":true}})"},
        LinkCase{"InsecureOnlyForOne", parseVless, "vless://u@h?security=tls&insecure=true",
                 VpnProtocol::vless,
                 R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"u",)"
                 R"("tls":{"enabled":true,"server_name":"h"}})"},
        LinkCase{
            "WebSocketInCapitalsWithDecodedPath", parseVless,
            "vless://u@h:80?type=WS&path=%2Fws%3Fed%3D2048&host=cdn.example.com",
            VpnProtocol::vless,
            R"({"type":"vless","tag":"proxy","server":"h","server_port":80,"uuid":"u",)"
            R"("transport":{"type":"ws","path":"/ws?ed=2048","headers":{"Host":"cdn.example.com"}}})"},
        LinkCase{"WebSocketWithoutPathOrHost", parseVless, "vless://u@h?type=websocket",
                 VpnProtocol::vless,
                 R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"u",)"
                 R"("transport":{"type":"ws"}})"},
        LinkCase{"GrpcServiceNameFallback", parseVless, "vless://u@h?type=grpc&service_name=svc",
                 VpnProtocol::vless,
                 R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"u",)"
                 R"("transport":{"type":"grpc","service_name":"svc"}})"},
        LinkCase{"H2HostsSplitAtCommas", parseVless,
                 "vless://u@h?type=h2&path=/h2&host=a.example,b.example", VpnProtocol::vless,
                 R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"u",)"
                 R"("transport":{"type":"http","path":"/h2","host":["a.example","b.example"]}})"},
        LinkCase{"TcpGivesNoTransport", parseVless, "vless://u@h?type=tcp&headerType=none",
                 VpnProtocol::vless,
                 R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"u"})"},
        LinkCase{"PlusInUserStaysPlusInQueryIsSpace", parseVless,
                 "vless://a+b%40c@h?type=ws&path=/a+b%2B", VpnProtocol::vless,
                 R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"a+b@c",)"
                 R"("transport":{"type":"ws","path":"/a b+"}})"},
        LinkCase{"Ipv6WithZone", parseVless, "vless://u@[fe80::1%25eth0]:8443", VpnProtocol::vless,
                 R"({"type":"vless","tag":"proxy","server":"fe80::1%eth0","server_port":8443,)"
                 R"("uuid":"u"})"},
        LinkCase{"EmptyPortMeansDefault", parseVless,
                 "vless://u@h:?type=grpc&serviceName=", VpnProtocol::vless,
                 R"({"type":"vless","tag":"proxy","server":"h","server_port":443,"uuid":"u",)"
                 R"("transport":{"type":"grpc"}})"}),
    kCaseName);

// A payload is Base64 around a JSON object, so the expected outbound is the readable side of a
// row. MinimalPaddedWithDefaults shows what gets filled in: port 443, security "auto" and alter_id
// 0, with no tls or transport member. The same 443 and 0 are used when the port or alter id is not
// an integer, so such a link is accepted rather than refused. Unlike in a VLESS link, an empty sni
// still falls back to the server, here vm.example.com. The "ü" in the first row's path checks that
// UTF-8 survives the decoding.
INSTANTIATE_TEST_SUITE_P(
    Vmess, ShareLinkOutboundTest,
    ::testing::Values(
        // URL-safe alphabet ("_" and "-"), no padding, port as text, TLS in capitals with an
        // empty sni, allowInsecure as a number.
        LinkCase{
            "UrlSafeUnpaddedWebSocket", parseVmess,
            "vmess://"
            "eyJ2IjoiMiIsInBzIjoiRnJhbmtmdXJ0IOKckyIsImFkZCI6InZtLmV4YW1wbGUuY29tIiwicG9ydCI6Ijg0"
            "NDMiLCJpZCI6ImI4MzEzODFkLTYzMjQtNGQ1My1hZDRmLThjZGE0OGIzMDgxMSIsIm5ldCI6IndzIiwicGF0"
            "aCI6Ii_DvD8-eCIsImhvc3QiOiJjZG4uZXhhbXBsZS5jb20iLCJ0bHMiOiJUTFMiLCJzbmkiOiIiLCJhbGxv"
            "d0luc2VjdXJlIjoxfQ#Frankfurt",
            VpnProtocol::vmess,
            R"({"type":"vmess","tag":"proxy","server":"vm.example.com","server_port":8443,)"
            R"("uuid":"b831381d-6324-4d53-ad4f-8cda48b30811","security":"auto","alter_id":0,)"
            R"("tls":{"enabled":true,"server_name":"vm.example.com","insecure":true},)"
            R"("transport":{"type":"ws","path":"/ü?>x","headers":{"Host":"cdn.example.com"}}})"},
        LinkCase{
            "GrpcWithScyAndTextAlterId", parseVmess,
            "vmess://"
            "eyJhZGQiOiIxMC4wLjAuMSIsImlkIjoidS0xIiwicG9ydCI6MTIzNCwiYWlkIjoiMiIsInNjeSI6ImFlcy0x"
            "MjgtZ2NtIiwibmV0IjoiZ3JwYyIsInNlcnZpY2VOYW1lIjoic3ZjIiwidGxzIjoidGxzIiwic25pIjoiZnJv"
            "bnQuZXhhbXBsZSJ9",
            VpnProtocol::vmess,
            R"({"type":"vmess","tag":"proxy","server":"10.0.0.1","server_port":1234,)"
            R"("uuid":"u-1","security":"aes-128-gcm","alter_id":2,)"
            R"("tls":{"enabled":true,"server_name":"front.example"},)"
            R"("transport":{"type":"grpc","service_name":"svc"}})"},
        LinkCase{"MinimalPaddedWithDefaults", parseVmess,
                 "vmess://eyJhZGQiOiJoIiwiaWQiOiJ1In0=", VpnProtocol::vmess,
                 R"({"type":"vmess","tag":"proxy","server":"h","server_port":443,"uuid":"u",)"
                 R"("security":"auto","alter_id":0})"},
        LinkCase{"SecurityMemberAndTcp", parseVmess,
                 "vmess://eyJhZGQiOiJoIiwiaWQiOiJ1Iiwic2VjdXJpdHkiOiJ6ZXJvIiwibmV0IjoidGNwIn0=",
                 VpnProtocol::vmess,
                 R"({"type":"vmess","tag":"proxy","server":"h","server_port":443,"uuid":"u",)"
                 R"("security":"zero","alter_id":0})"},
        // A truth-value port and a fractional alter id are not integers; allowInsecure as text.
        LinkCase{
            "NonIntegerPortAndAlterIdFallBack", parseVmess,
            "vmess://"
            "eyJhZGQiOiJoIiwiaWQiOiJ1IiwicG9ydCI6dHJ1ZSwiYWlkIjoxLjUsImFsbG93SW5zZWN1cmUiOiIxIiwi"
            "dGxzIjoidGxzIn0=",
            VpnProtocol::vmess,
            R"({"type":"vmess","tag":"proxy","server":"h","server_port":443,"uuid":"u",)"
            R"("security":"auto","alter_id":0,"tls":{"enabled":true,"server_name":"h",)"
            R"("insecure":true}})"},
        LinkCase{
            "H2Hosts", parseVmess,
            "vmess://"
            "eyJhZGQiOiJoIiwiaWQiOiJ1IiwibmV0IjoiaDIiLCJob3N0IjoiYS5leGFtcGxlLGIuZXhhbXBsZSIsInBh"
            "dGgiOiIvcCJ9",
            VpnProtocol::vmess,
            R"({"type":"vmess","tag":"proxy","server":"h","server_port":443,"uuid":"u",)"
            R"("security":"auto","alter_id":0,"transport":{"type":"http","path":"/p",)"
            R"("host":["a.example","b.example"]}})"}),
    kCaseName);

// Both parsers turn TLS on without a security parameter. For Trojan, security=None removes it, and
// security=reality gives plain TLS: pbk=K leaves no trace, while fp=firefox still becomes the utls
// block. Hysteria2 accepts the hy2 and hysteria2 schemes and ignores type=ws, so no transport
// appears. The text before the @ is one password: `user:pass` is not split, and `pa%3Ass` is
// decoded to `pa:ss`. Without an sni the host supplies server_name, and [::1] loses its brackets
// there as well as in server.
INSTANTIATE_TEST_SUITE_P(
    TrojanAndHysteria2, ShareLinkOutboundTest,
    ::testing::Values(
        LinkCase{"TrojanTlsByDefault", parseTrojan,
                 "trojan://pa%3Ass@tr.example.com?sni=front.example#n", VpnProtocol::trojan,
                 R"({"type":"trojan","tag":"proxy","server":"tr.example.com","server_port":443,)"
                 R"("password":"pa:ss","tls":{"enabled":true,"server_name":"front.example"}})"},
        LinkCase{"TrojanSecurityNone", parseTrojan, "trojan://pw@tr.example.com:8080?security=None",
                 VpnProtocol::trojan,
                 R"({"type":"trojan","tag":"proxy","server":"tr.example.com","server_port":8080,)"
                 R"("password":"pw"})"},
        LinkCase{"TrojanRealityIsPlainTlsWithGrpc", parseTrojan,
                 "trojan://pw@h?security=reality&pbk=K&fp=firefox&type=grpc&serviceName=s",
                 VpnProtocol::trojan,
                 R"({"type":"trojan","tag":"proxy","server":"h","server_port":443,"password":"pw",)"
                 R"("tls":{"enabled":true,"server_name":"h","utls":{"enabled":true,)"
                 R"("fingerprint":"firefox"}},"transport":{"type":"grpc","service_name":"s"}})"},
        LinkCase{
            "Hysteria2ShortScheme", parseHysteria2,
            "hy2://secret@hy.example.com:8443?sni=s.example&insecure=1&obfs=salamander#x",
            VpnProtocol::hysteria2,
            R"({"type":"hysteria2","tag":"proxy","server":"hy.example.com","server_port":8443,)"
            R"("password":"secret","tls":{"enabled":true,"server_name":"s.example",)"
            R"("insecure":true}})"},
        LinkCase{"Hysteria2LongSchemeNoTransport", parseHysteria2,
                 "hysteria2://user:pass@[::1]?type=ws", VpnProtocol::hysteria2,
                 R"({"type":"hysteria2","tag":"proxy","server":"::1","server_port":443,)"
                 R"("password":"user:pass","tls":{"enabled":true,"server_name":"::1"}})"}),
    kCaseName);

// The first four rows spell one link in different ways and expect the same outbound: plain
// credentials, Base64 before the @, the same with its padding written as %3D, and Base64 over
// everything up to the fragment. In that last form the @ becomes visible after decoding, so host
// and credentials have to be separated in the decoded text. Method and password part at the first
// colon, so `aes-256-gcm:pa:ss` gives the password `pa:ss`. Percent escapes are decoded in both
// password and host: `p%40ss%2Bw@h%2Eexample` gives `p@ss+w` and `h.example`.
INSTANTIATE_TEST_SUITE_P(
    Shadowsocks, ShareLinkOutboundTest,
    ::testing::Values(
        LinkCase{
            "PlainCredentialsPasswordWithColon", parseShadowsocks,
            "ss://aes-256-gcm:pa:ss@ss.example.com:8443#Tokyo", VpnProtocol::shadowsocks,
            R"({"type":"shadowsocks","tag":"proxy","server":"ss.example.com","server_port":8443,)"
            R"("method":"aes-256-gcm","password":"pa:ss"})"},
        LinkCase{
            "Base64CredentialsUnpadded", parseShadowsocks,
            "ss://YWVzLTI1Ni1nY206cGE6c3M@ss.example.com:8443/?plugin=obfs-local#Tokyo",
            VpnProtocol::shadowsocks,
            R"({"type":"shadowsocks","tag":"proxy","server":"ss.example.com","server_port":8443,)"
            R"("method":"aes-256-gcm","password":"pa:ss"})"},
        LinkCase{
            "Base64CredentialsPercentPadding", parseShadowsocks,
            "ss://YWVzLTI1Ni1nY206cGE6c3M%3D@ss.example.com:8443", VpnProtocol::shadowsocks,
            R"({"type":"shadowsocks","tag":"proxy","server":"ss.example.com","server_port":8443,)"
            R"("method":"aes-256-gcm","password":"pa:ss"})"},
        LinkCase{
            "WholeRemainderBase64", parseShadowsocks,
            "ss://YWVzLTI1Ni1nY206cGE6c3NAc3MuZXhhbXBsZS5jb206ODQ0Mw==#Tokyo",
            VpnProtocol::shadowsocks,
            R"({"type":"shadowsocks","tag":"proxy","server":"ss.example.com","server_port":8443,)"
            R"("method":"aes-256-gcm","password":"pa:ss"})"},
        LinkCase{"Ipv6InBracketsWithPort", parseShadowsocks,
                 "ss://YWVzLTI1Ni1nY206cGE6c3NAWzIwMDE6ZGI4OjoxXTo4NDQz", VpnProtocol::shadowsocks,
                 R"({"type":"shadowsocks","tag":"proxy","server":"2001:db8::1","server_port":8443,)"
                 R"("method":"aes-256-gcm","password":"pa:ss"})"},
        LinkCase{"PercentEncodedPasswordAndHost", parseShadowsocks,
                 "ss://chacha20-ietf-poly1305:p%40ss%2Bw@h%2Eexample:1?x=y",
                 VpnProtocol::shadowsocks,
                 R"({"type":"shadowsocks","tag":"proxy","server":"h.example","server_port":1,)"
                 R"("method":"chacha20-ietf-poly1305","password":"p@ss+w"})"}),
    kCaseName);

// Links as other clients publish them: a plugin after "/?", "@" and ":" inside a password.
INSTANTIATE_TEST_SUITE_P(
    PublishedShadowsocks, ShareLinkOutboundTest,
    ::testing::Values(
        LinkCase{"PluginObfsPort8888", parseShadowsocks,
                 "ss://cmM0LW1kNTpwYXNzd2Q@192.168.100.1:8888/?plugin=obfs-local%3Bobfs%3Dhttp"
                 "#Example2",
                 VpnProtocol::shadowsocks,
                 R"({"type":"shadowsocks","tag":"proxy","server":"192.168.100.1",)"
                 R"("server_port":8888,"method":"rc4-md5","password":"passwd"})"},
        LinkCase{"PluginV2rayTlsPort443", parseShadowsocks,
                 "ss://YWVzLTI1Ni1nY206cGFzcw@ss.example.com:443/"
                 "?plugin=v2ray-plugin%3Btls%3Bhost%3Dss.example.com#cdn",
                 VpnProtocol::shadowsocks,
                 R"({"type":"shadowsocks","tag":"proxy","server":"ss.example.com",)"
                 R"("server_port":443,"method":"aes-256-gcm","password":"pass"})"},
        LinkCase{"PlainUserIpv6SlashWithoutQuery", parseShadowsocks,
                 "ss://chacha20-ietf-poly1305:secret@[2001:db8::7]:2377/#home",
                 VpnProtocol::shadowsocks,
                 R"({"type":"shadowsocks","tag":"proxy","server":"2001:db8::7",)"
                 R"("server_port":2377,"method":"chacha20-ietf-poly1305","password":"secret"})"},
        LinkCase{"LegacyBodyPasswordWithAtAndColon", parseShadowsocks,
                 // bf-cfb:test/!@#:@192.168.100.1:8888
                 "ss://YmYtY2ZiOnRlc3QvIUAjOkAxOTIuMTY4LjEwMC4xOjg4ODg#Example3",
                 VpnProtocol::shadowsocks,
                 R"({"type":"shadowsocks","tag":"proxy","server":"192.168.100.1",)"
                 R"("server_port":8888,"method":"bf-cfb","password":"test/!@#:"})"},
        LinkCase{"PlainUserPasswordWithRawAt", parseShadowsocks,
                 "ss://aes-128-gcm:p@ss@h.example:8388", VpnProtocol::shadowsocks,
                 R"({"type":"shadowsocks","tag":"proxy","server":"h.example",)"
                 R"("server_port":8388,"method":"aes-128-gcm","password":"p@ss"})"}),
    kCaseName);

// Needed beside the shared RefusalCase because these rows go to five different parsers, and that
// record has no field for the function to call.
struct LinkRefusalCase {
  std::string name;
  LinkParser parser;
  std::string link;
  // The complete text of the error, not a part of it, so rewording a message in a parser means
  // changing its rows here too.
  std::string message;
};

class ShareLinkRefusalTest : public ::testing::TestWithParam<LinkRefusalCase> {};

// A link accepted by mistake shows up as "(accepted)" against the expected message. An exception
// of a type that refusalOf does not catch escapes from this body and fails the row that way.
TEST_P(ShareLinkRefusalTest, RefusesWithMessage) {
  const LinkRefusalCase &c = GetParam();
  EXPECT_EQ(refusalOf([&] { c.parser(c.link); }), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShareLinkRefusalTest,
    ::testing::Values(
        LinkRefusalCase{"VlessEmptyUser", parseVless, "vless://@h:443",
                        "VLESS link is missing a UUID."},
        LinkRefusalCase{"VlessNoUser", parseVless, "vless://h.example:443",
                        "VLESS link is missing a UUID."},
        LinkRefusalCase{"VlessNoHost", parseVless, "vless://u@:443?security=tls",
                        "VLESS link is missing a server host."},
        LinkRefusalCase{"VlessPortNotDigits", parseVless, "vless://u@h:44x3",
                        "Invalid port in the link."},
        LinkRefusalCase{"VlessPortOverflows", parseVless, "vless://u@h:99999999999999999999",
                        "Invalid port in the link."},
        LinkRefusalCase{"VlessUnterminatedIpv6", parseVless, "vless://u@[2001:db8::1:443",
                        "Unterminated IPv6 address in the link's host."},
        LinkRefusalCase{"VlessNotAnIpv6Literal", parseVless, "vless://u@[zz]:443",
                        "Invalid IPv6 address in the link's host."},
        LinkRefusalCase{"VlessTextAfterIpv6", parseVless, "vless://u@[::1]x",
                        "Invalid character after the link's host."},
        LinkRefusalCase{"VlessSpaceInHost", parseVless, "vless://u@bad host:443",
                        "Invalid character in the link's host."},
        LinkRefusalCase{"VlessBrokenEscape", parseVless, "vless://u%zz@h",
                        "Invalid percent-encoding."},
        LinkRefusalCase{"VlessEscapeNotUtf8", parseVless, "vless://u@h?sni=%FF",
                        "Percent-decoded text is not valid UTF-8."},
        LinkRefusalCase{"VlessRawBytesNotUtf8", parseVless, "vless://u@h\xC3?x",
                        "The link is not valid UTF-8."},
        LinkRefusalCase{"VmessListPayload", parseVmess,
                        "vmess://WzEsMl0=", "VMess link payload is not valid JSON."},
        LinkRefusalCase{"VmessMissingAdd", parseVmess,
                        "vmess://eyJpZCI6InUifQ==", "VMess link is missing a server host."},
        LinkRefusalCase{"VmessEmptyAdd", parseVmess, "vmess://eyJhZGQiOiIiLCJpZCI6InUifQ==",
                        "VMess link is missing a server host."},
        LinkRefusalCase{"VmessMissingId", parseVmess,
                        "vmess://eyJhZGQiOiJoIn0=", "VMess link is missing a UUID."},
        LinkRefusalCase{"VmessNotBase64", parseVmess, "vmess://{not base64}",
                        "Invalid Base64 character."},
        LinkRefusalCase{"VmessBytesNotUtf8", parseVmess,
                        "vmess:////4=", "Base64 content is not valid UTF-8."},
        LinkRefusalCase{"VmessOneSymbolTooMany", parseVmess, "vmess://eyJhZ",
                        "Invalid Base64 padding."},
        LinkRefusalCase{"TrojanNoPassword", parseTrojan, "trojan://@h",
                        "Trojan link is missing a password."},
        LinkRefusalCase{"TrojanNoHost", parseTrojan, "trojan://pw@",
                        "Trojan link is missing a server host."},
        LinkRefusalCase{"Hysteria2NoPassword", parseHysteria2, "hy2://h.example",
                        "Hysteria2 link is missing a password."},
        LinkRefusalCase{"Hysteria2NoHost", parseHysteria2, "hysteria2://pw@/",
                        "Hysteria2 link is missing a server host."},
        LinkRefusalCase{"ShadowsocksDecodedWithoutAt", parseShadowsocks,
                        "ss://bm8tYXQtc2lnbg==", "Shadowsocks link is missing server details."},
        LinkRefusalCase{"ShadowsocksUserWithoutColon", parseShadowsocks, "ss://bm9jb2xvbg==@h:1",
                        "Shadowsocks link has invalid credentials."},
        LinkRefusalCase{"ShadowsocksEmptyPassword", parseShadowsocks, "ss://YWVzLTI1Ni1nY206@h:1",
                        "Shadowsocks credentials are incomplete."},
        LinkRefusalCase{"ShadowsocksEmptyMethod", parseShadowsocks, "ss://:pw@h:1",
                        "Shadowsocks credentials are incomplete."},
        LinkRefusalCase{"ShadowsocksHostBeforeCredentials", parseShadowsocks, "ss://:pw@#name",
                        "Shadowsocks link is missing a server host."},
        LinkRefusalCase{"ShadowsocksEmptyBrackets", parseShadowsocks, "ss://a:b@[]:1",
                        "Shadowsocks link is missing a server host."},
        LinkRefusalCase{"ShadowsocksUnclosedBracket", parseShadowsocks, "ss://a:b@[::1",
                        "Server host is malformed."},
        LinkRefusalCase{"ShadowsocksSchemeOnly", parseShadowsocks, "ss://",
                        "Shadowsocks link is missing server details."}),
    kCaseName);

// A number where `add` should be text raises domain::VpnTypeError instead of one of the messages
// in the refusal table, so it needs a test of its own. The type alone is checked, which leaves the
// wording free to change.
TEST(VmessLinkTest, PayloadMemberOfWrongKindIsATypeError) {
  // {"add":5,"id":"u"}
  EXPECT_THROW(parseVmess("vmess://eyJhZGQiOjUsImlkIjoidSJ9"), domain::VpnTypeError);
}

// The counterpart of VmessListPayload above. That row expects the VMess parser's own message,
// whereas a payload that the JSON decoder cannot read at all passes on the decoder's error,
// recognisable by its prefix.
TEST(VmessLinkTest, PayloadThatIsNotJsonKeepsTheDecoderMessage) {
  // "not json"
  std::string message = refusalOf([] { parseVmess("vmess://bm90IGpzb24="); });
  // Compares just the prefix, because what follows depends on the JSON decoder. The whole message
  // is printed on failure.
  EXPECT_TRUE(message.starts_with("Invalid JSON: ")) << message;
}

// The input is a bare host and port, with scheme, credentials and query already gone, though a
// trailing slash or percent-encoded brackets can still be present.
struct HostPortCase {
  std::string name;
  std::string hostPart;
  std::string server;
  // Wide enough for the 99999 that RangeNotChecked expects back unchanged; in 16 bits it would
  // wrap to 34463.
  int64_t port;
};

class SplitHostPortTest : public ::testing::TestWithParam<HostPortCase> {};

// Calling the function directly lets these rows pin inputs and results one by one, without the
// checks that a link parser adds around them. Server and port are compared separately, so a
// failure shows which half went wrong.
TEST_P(SplitHostPortTest, Splits) {
  HostPort result = splitHostPort(GetParam().hostPart);
  EXPECT_EQ(result.server, GetParam().server);
  EXPECT_EQ(result.port, GetParam().port);
}

// The default port here is 8388, not the 443 seen in the link tables above. It is used when there
// is no port, when nothing follows the colon, and when the text after it is not a number, as with
// `443/`. A colon in first position does not split, so `:443` stays whole as the server. Brackets
// are recognised even when written as %5B and %5D, and they are removed from the result. Without
// brackets the last colon decides: `2001:db8::1` gives the server `2001:db8:` and port 1, so an
// IPv6 address needs its brackets.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitHostPortTest,
    ::testing::Values(HostPortCase{"NameAndPort", "ss.example.com:443", "ss.example.com", 443},
                      HostPortCase{"NoPort", "ss.example.com", "ss.example.com", 8388},
                      HostPortCase{"SlashAfterPort", "host:443/", "host", 8388},
                      HostPortCase{"EmptyPort", "host:", "host", 8388},
                      HostPortCase{"LeadingColonIsPartOfServer", ":443", ":443", 8388},
                      HostPortCase{"BracketsWithPort", "[2001:db8::1]:8443", "2001:db8::1", 8443},
                      HostPortCase{"BracketsWithoutPort", "[2001:db8::1]", "2001:db8::1", 8388},
                      HostPortCase{"OneCharacterAfterBracket", "[::1]:", "::1", 8388},
                      HostPortCase{"EncodedBrackets", "%5B::1%5D:9000", "::1", 9000},
                      HostPortCase{"BareIpv6TakesLastColon", "2001:db8::1", "2001:db8:", 1},
                      HostPortCase{"RangeNotChecked", "host:99999", "host", 99999}),
    kCaseName);

}  // namespace
}  // namespace corvane::parser
