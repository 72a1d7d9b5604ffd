/*
 * Tests how OpenVpnConfigValidator recognises, scans and validates OpenVPN profiles. Two
 * parameterised suites feed whole profiles to validate(): one expects acceptance, the other an
 * exact refusal message. The remaining tests look at the result of parse() directly, and at
 * isOpenVpnConfig(), which asks for much less than validate() does. The tests share one const
 * validator and a few text fragments for building profiles.
 */
#include <gtest/gtest.h>

#include <string>

#include "client/vpn_config_parser/openvpn_config_validator.h"
#include "client/vpn_config_parser/tests/parser_test_cases.h"

namespace corvane::parser {
namespace {

using test_support::kCaseName;
using test_support::RefusalCase;
using test_support::refusalOf;
using test_support::TextCase;

const OpenVpnConfigValidator kValidator;

// The certificate has no END line, so the cases that use it also show that the closing tag ends
// the block and the content is not checked.
constexpr const char *kInlineCa = "<ca>\n-----BEGIN CERTIFICATE-----\nMIIB\n</ca>\n";
constexpr const char *kInlineCertKey = "<cert>\nC\n</cert>\n<key>\nK\n</key>\n";

// Supplies the client, dev, proto and remote lines, so that a case built on it varies only in its
// CA and authentication material.
std::string clientWith(const std::string &rest) {
  return "client\ndev tun\nproto udp\nremote vpn.example.net 1194\n" + rest;
}

class OpenVpnAcceptsTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(OpenVpnAcceptsTest, RecognisesAndValidates) {
  // Recognition is checked beside validation because a profile must pass both, and the first does
  // not imply the second: "client" alone is recognised, yet validation also wants a device, a
  // remote and more.
  EXPECT_TRUE(kValidator.isOpenVpnConfig(GetParam().text));
  EXPECT_NO_THROW(kValidator.validate(GetParam().text));
}

// The cases cover the accepted ways to give each part: CA as a file, a directory or a block;
// authentication as a certificate with its key, PKCS #12 or user and password, each inline or by
// directive. The protocol may also stand as the third value of a remote line, even if only a later
// remote has it.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenVpnAcceptsTest,
    ::testing::Values(
        TextCase{"InlineCaCertAndKey", clientWith(std::string(kInlineCa) + kInlineCertKey)},
        TextCase{"CrLfAndComments",
                 "# profile\r\nclient\r\n; udp first\r\ndev tun\r\nproto udp\r\n"
                 "remote h 1194\r\nca ca.crt\r\ncert c.crt\r\nkey c.key\r\n"},
        TextCase{"DevTun0InCapitals",
                 "client\ndev TUN0\nproto tcp\nremote h 443\ncapath /etc/ca\n"
                 "pkcs12 bundle.p12\n"},
        TextCase{"AuthUserPassAlone", clientWith(std::string(kInlineCa) + "auth-user-pass\n")},
        TextCase{
            "InlineAuthUserPassBlock",
            clientWith(std::string(kInlineCa) + "<auth-user-pass>\nu\np\n</auth-user-pass>\n")},
        TextCase{"InlinePkcs12Block",
                 clientWith(std::string(kInlineCa) + "<pkcs12>\nP\n</pkcs12>\n")},
        TextCase{"CertDirectiveKeyBlock",
                 clientWith(std::string(kInlineCa) + "cert c.crt\n<key>\nK\n</key>\n")},
        TextCase{"CapitalCaOpeningTagLowerClosingTag",
                 clientWith("<CA>\nX\n</ca>\n" + std::string(kInlineCertKey))},
        TextCase{"ProtoOnTheRemoteLine",
                 "client\ndev tun\nremote vpn.example.net 1194 tcp\nresolv-retry infinite\n"
                 "nobind\n" +
                     std::string(kInlineCa) + kInlineCertKey},
        TextCase{"ProtoOnALaterRemoteLine",
                 "client\ndev tun\nremote a.example 1194\nremote b.example 443 tcp-client\n" +
                     std::string(kInlineCa) + "auth-user-pass\n"}),
    kCaseName);

class OpenVpnRefusesTest : public ::testing::TestWithParam<RefusalCase> {};

// The whole message is compared. Several profiles lack more than one part, so they also fix the
// order of the checks: client comes before dev, dev before proto, and both remote and proto before
// the CA.
TEST_P(OpenVpnRefusesTest, NamesFirstMissingPart) {
  EXPECT_EQ(refusalOf([] { kValidator.validate(GetParam().text); }), GetParam().message);
}

const std::string kMissingCa =
    "OpenVPN config is missing CA material: add ca, capath, or an inline <ca> block.";
const std::string kMissingAuth =
    "OpenVPN config is missing authentication material: add cert/key, pkcs12, or auth-user-pass.";

// Among the less obvious cases, a first "dev tap" is not rescued by a later "dev tun", and a
// remote inside a connection block does not count as a directive. A certificate without its key,
// or a key without its certificate, is not authentication.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenVpnRefusesTest,
    ::testing::Values(
        RefusalCase{"Empty", "", "OpenVPN config is missing client."},
        RefusalCase{"RemoteWithoutClient", "remote h 1194\ndev tun\n",
                    "OpenVPN config is missing client."},
        RefusalCase{"ClientOnlyInComment", "# client\nremote h 1\n",
                    "OpenVPN config is missing client."},
        RefusalCase{"NoDev", "client\nremote h 1\nproto udp\n", "OpenVPN config must use dev tun."},
        RefusalCase{"DevTap", "client\ndev tap\nremote h 1\n", "OpenVPN config must use dev tun."},
        RefusalCase{"FirstDevCounts", "client\ndev tap\ndev tun\nremote h 1\n",
                    "OpenVPN config must use dev tun."},
        RefusalCase{"RemoteOnlyInsideBlock",
                    "client\ndev tun\nproto udp\n<connection>\nremote h 1194\n</connection>\n",
                    "OpenVPN config is missing remote."},
        RefusalCase{"NoProto", "client\ndev tun\nremote h 1\n", "OpenVPN config is missing proto."},
        RefusalCase{"NoCa", clientWith(kInlineCertKey), kMissingCa},
        RefusalCase{"CaTagWithSpaceIsADirective",
                    // "<ca >" is a directive, so no block opens and no CA material exists;
                    // "ca.crt" below is a directive named after its own text.
                    clientWith("<ca >\nca.crt\n</ca>\n" + std::string(kInlineCertKey)), kMissingCa},
        RefusalCase{"CertWithoutKey", clientWith(std::string(kInlineCa) + "cert c.crt\n"),
                    kMissingAuth},
        RefusalCase{"KeyWithoutCert", clientWith(std::string(kInlineCa) + "<key>\nK\n</key>\n"),
                    kMissingAuth}),
    kCaseName);

// The input mixes letter case, repeated spaces and a closing tag whose name does not match its
// block.
TEST(OpenVpnScanTest, RecordsDirectivesAndBlocks) {
  OpenVpnConfigValidation scan = kValidator.parse(
      "CLIENT\nremote  a.example   1194 udp\nremote b.example 443\n<Tls-Crypt>\nremote hidden 1\n"
      "</other>\nverb 3\n");
  // A directive without a value is recorded as one empty text, which keeps it distinct from an
  // absent directive.
  EXPECT_EQ(scan.directives.at("client"), std::vector<std::string>{""});
  // Runs of spaces collapse to one, repeated directives keep their order, and "remote hidden 1" is
  // missing because it lies inside the block.
  EXPECT_EQ(scan.directives.at("remote"),
            (std::vector<std::string>{"a.example 1194 udp", "b.example 443"}));
  EXPECT_EQ(scan.firstValue("REMOTE"), "a.example 1194 udp");
  // "verb 3" is found although the block was opened as Tls-Crypt and closed as "</other>": a
  // closing tag with another name ends the block too.
  EXPECT_EQ(scan.firstValue("verb"), "3");
  EXPECT_EQ(scan.firstValue("dev"), std::nullopt);
  EXPECT_EQ(scan.blocks, std::set<std::string>{"tls-crypt"});
}

// The space splits "<ca >" into a directive named "<ca" with the value ">". No block opens, so the
// following remote line is an ordinary directive and not hidden content.
TEST(OpenVpnScanTest, ContentLinesOfAMalformedOpeningTagBecomeDirectives) {
  OpenVpnConfigValidation scan = kValidator.parse("<ca >\nremote h 1\n</ca>\n");
  EXPECT_TRUE(scan.blocks.empty());
  EXPECT_EQ(scan.firstValue("<ca"), ">");
  EXPECT_EQ(scan.firstValue("remote"), "h 1");
}

// One of three signs is enough: a client directive, a remote directive or an inline CA block.
// Device, protocol and certificate lines do not suffice, and neither does a JSON document.
TEST(OpenVpnRecognitionTest, ClientRemoteOrInlineCa) {
  EXPECT_TRUE(kValidator.isOpenVpnConfig("client\n"));
  EXPECT_TRUE(kValidator.isOpenVpnConfig("remote h 1194\n"));
  EXPECT_TRUE(kValidator.isOpenVpnConfig(kInlineCa));
  EXPECT_FALSE(kValidator.isOpenVpnConfig("dev tun\nproto udp\n<cert>\nC\n</cert>\n"));
  EXPECT_FALSE(kValidator.isOpenVpnConfig("{\"outbounds\": []}"));
}

}  // namespace
}  // namespace corvane::parser
