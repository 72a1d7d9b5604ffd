#include <gtest/gtest.h>

#include <string>

#include "client/vpn_config_parser/openvpn_config_validator.h"
#include "client/vpn_config_parser/vpn_config_format_exception.h"

namespace corvane::parser {
namespace {

const OpenVpnConfigValidator kValidator;

constexpr const char *kInlineCa = "<ca>\n-----BEGIN CERTIFICATE-----\nMIIB\n</ca>\n";
constexpr const char *kInlineCertKey = "<cert>\nC\n</cert>\n<key>\nK\n</key>\n";

std::string clientWith(const std::string &rest) {
  return "client\ndev tun\nproto udp\nremote vpn.example.net 1194\n" + rest;
}

struct ValidCase {
  std::string name;
  std::string text;
};

std::ostream &operator<<(std::ostream &out, const ValidCase &c) {
  return out << c.name;
}

class OpenVpnAcceptsTest : public ::testing::TestWithParam<ValidCase> {};

TEST_P(OpenVpnAcceptsTest, RecognisesAndValidates) {
  EXPECT_TRUE(kValidator.isOpenVpnConfig(GetParam().text));
  EXPECT_NO_THROW(kValidator.validate(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenVpnAcceptsTest,
    ::testing::Values(
        ValidCase{"InlineCaCertAndKey", clientWith(std::string(kInlineCa) + kInlineCertKey)},
        ValidCase{"CrLfAndComments",
                  "# profile\r\nclient\r\n; udp first\r\ndev tun\r\nproto udp\r\n"
                  "remote h 1194\r\nca ca.crt\r\ncert c.crt\r\nkey c.key\r\n"},
        ValidCase{"DevTun0InCapitals",
                  "client\ndev TUN0\nproto tcp\nremote h 443\ncapath /etc/ca\n"
                  "pkcs12 bundle.p12\n"},
        ValidCase{"AuthUserPassAlone", clientWith(std::string(kInlineCa) + "auth-user-pass\n")},
        ValidCase{
            "InlineAuthUserPassBlock",
            clientWith(std::string(kInlineCa) + "<auth-user-pass>\nu\np\n</auth-user-pass>\n")},
        ValidCase{"InlinePkcs12Block",
                  clientWith(std::string(kInlineCa) + "<pkcs12>\nP\n</pkcs12>\n")},
        ValidCase{"CertDirectiveKeyBlock",
                  clientWith(std::string(kInlineCa) + "cert c.crt\n<key>\nK\n</key>\n")},
        ValidCase{"CapitalCaOpeningTagLowerClosingTag",
                  clientWith("<CA>\nX\n</ca>\n" + std::string(kInlineCertKey))}),
    [](const auto &info) { return info.param.name; });

struct RefusalCase {
  std::string name;
  std::string text;
  std::string message;
};

std::ostream &operator<<(std::ostream &out, const RefusalCase &c) {
  return out << c.name;
}

class OpenVpnRefusesTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(OpenVpnRefusesTest, NamesFirstMissingPart) {
  try {
    kValidator.validate(GetParam().text);
    FAIL() << "accepted";
  } catch (const VpnConfigFormatException &error) {
    EXPECT_EQ(error.what(), GetParam().message);
  }
}

const std::string kMissingCa =
    "OpenVPN config is missing CA material: add ca, capath, or an inline <ca> block.";
const std::string kMissingAuth =
    "OpenVPN config is missing authentication material: add cert/key, pkcs12, or auth-user-pass.";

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
    [](const auto &info) { return info.param.name; });

TEST(OpenVpnScanTest, RecordsDirectivesAndBlocks) {
  OpenVpnConfigValidation scan = kValidator.parse(
      "CLIENT\nremote  a.example   1194 udp\nremote b.example 443\n<Tls-Crypt>\nremote hidden 1\n"
      "</other>\nverb 3\n");
  EXPECT_EQ(scan.directives.at("client"), std::vector<std::string>{""});
  EXPECT_EQ(scan.directives.at("remote"),
            (std::vector<std::string>{"a.example 1194 udp", "b.example 443"}));
  EXPECT_EQ(scan.firstValue("REMOTE"), "a.example 1194 udp");
  EXPECT_EQ(scan.firstValue("verb"), "3");
  EXPECT_EQ(scan.firstValue("dev"), std::nullopt);
  EXPECT_EQ(scan.blocks, std::set<std::string>{"tls-crypt"});
}

TEST(OpenVpnScanTest, ContentLinesOfAMalformedOpeningTagBecomeDirectives) {
  OpenVpnConfigValidation scan = kValidator.parse("<ca >\nremote h 1\n</ca>\n");
  EXPECT_TRUE(scan.blocks.empty());
  EXPECT_EQ(scan.firstValue("<ca"), ">");
  EXPECT_EQ(scan.firstValue("remote"), "h 1");
}

TEST(OpenVpnRecognitionTest, ClientRemoteOrInlineCa) {
  EXPECT_TRUE(kValidator.isOpenVpnConfig("client\n"));
  EXPECT_TRUE(kValidator.isOpenVpnConfig("remote h 1194\n"));
  EXPECT_TRUE(kValidator.isOpenVpnConfig(kInlineCa));
  EXPECT_FALSE(kValidator.isOpenVpnConfig("dev tun\nproto udp\n<cert>\nC\n</cert>\n"));
  EXPECT_FALSE(kValidator.isOpenVpnConfig("{\"outbounds\": []}"));
}

}  // namespace
}  // namespace corvane::parser
