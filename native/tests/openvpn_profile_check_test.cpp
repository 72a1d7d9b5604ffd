#include <gtest/gtest.h>

#include "native/openvpn_profile_check.h"
#include "native/recording/fixed_network_adapter_class.h"

namespace corvane::native {
namespace {

const std::string kProfile =
    "client\ndev tun\nremote vpn.example.test 1194 udp\n<ca>\nCA\n</ca>\n<cert>\nC\n</cert>\n"
    "<key>\nK\n</key>\n";

std::vector<NetworkClassEntry> Adapters(int wintun, int tap) {
  std::vector<NetworkClassEntry> entries;
  for (int i = 0; i < wintun; ++i) entries.push_back({"W" + std::to_string(i), "{w}", "wintun"});
  for (int i = 0; i < tap; ++i) entries.push_back({"T" + std::to_string(i), "{t}", "tap0901"});
  entries.push_back({"D", "{d}", "ovpn-dco"});
  return entries;
}

const char kInstall[] =
    " Install or provision the required adapter and run CorvaneVPN as Administrator.";

struct PreflightCase {
  const char *name;
  std::string profile;
  int wintun, tap;
  std::string selected;
  bool usable;
  std::string summary;
};

class DriverPreflightTest : public ::testing::TestWithParam<PreflightCase> {};

TEST_P(DriverPreflightTest, SelectsTheDriver) {
  const PreflightCase &expected = GetParam();
  FixedNetworkAdapterClass adapters(Adapters(expected.wintun, expected.tap));
  const OpenVpnDriverPreflight preflight = RunOpenVpnDriverPreflight(expected.profile, adapters);
  EXPECT_TRUE(preflight.checked);
  EXPECT_EQ(preflight.wintunAdapterCount, expected.wintun);
  EXPECT_EQ(preflight.tapAdapterCount, expected.tap);
  EXPECT_EQ(preflight.hasWintun, expected.wintun > 0);
  EXPECT_EQ(preflight.hasTap, expected.tap > 0);
  EXPECT_EQ(preflight.selectedDriver, expected.selected);
  EXPECT_EQ(preflight.usable, expected.usable);
  EXPECT_EQ(preflight.summary, expected.summary);
}

std::string Counts(int wintun, int tap, const char *driver) {
  return "OpenVPN Windows driver preflight: Wintun adapters=" + std::to_string(wintun) +
         ", TAP-Windows6 adapters=" + std::to_string(tap) + ", selected driver=" + driver + ".";
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, DriverPreflightTest,
    ::testing::Values(
        PreflightCase{"emptyBoth", "", 1, 2, "wintun", true, Counts(1, 2, "wintun")},
        PreflightCase{"onlyTap", kProfile, 0, 1, "tap-windows6", true,
                      Counts(0, 1, "tap-windows6")},
        PreflightCase{
            "none", kProfile, 0, 0, "wintun", false,
            Counts(0, 0, "wintun") + " No usable OpenVPN Windows adapter was found." + kInstall},
        PreflightCase{
            "tapRequiredMissing", "Windows-Driver TAP-Windows6\n", 3, 0, "tap-windows6", false,
            Counts(3, 0, "tap-windows6") +
                " Profile requires TAP-Windows6, but no TAP adapter was found." + kInstall},
        PreflightCase{"wintunRequiredMissing", "  windows-driver\twintun  # pick wintun\n", 0, 1,
                      "wintun", false,
                      Counts(0, 1, "wintun") +
                          " Profile requires Wintun, but no Wintun adapter was found." + kInstall},
        PreflightCase{"wintunRequiredPresent", "windows-driver wintun\n", 1, 1, "wintun", true,
                      Counts(1, 1, "wintun")},
        PreflightCase{"commentedOut", "# windows-driver tap-windows6\n;windows-driver wintun\n", 1,
                      1, "wintun", true, Counts(1, 1, "wintun")},
        PreflightCase{"dcoIsNoDirective", "windows-driver ovpn-dco\n", 0, 1, "tap-windows6", true,
                      Counts(0, 1, "tap-windows6")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DriverPreflightTest, UnreadableAdapterListIsNotUsable) {
  FixedNetworkAdapterClass adapters({}, "access denied");
  const auto preflight = RunOpenVpnDriverPreflight(kProfile, adapters);
  EXPECT_TRUE(preflight.checked);
  EXPECT_FALSE(preflight.usable);
  EXPECT_EQ(preflight.summary, "OpenVPN Windows driver preflight failed: access denied");
}

struct DirectiveCase {
  std::string profile;
  std::string value;
};

TEST(WindowsDriverDirectiveTest, FirstDirectiveLineWinsAndCommentsAreCut) {
  const DirectiveCase cases[] = {
      {"", ""},
      {"windows-driver", ""},
      {"remote h\nWINDOWS-DRIVER Wintun extra\nwindows-driver tap-windows6\n", "wintun"},
      {"windows-driver;tap-windows6\nwindows-driver wintun\n", ""},
      {"#windows-driver wintun\nwindows-driver tap-windows6;x\n", "tap-windows6"},
      {"\r\n  \t\nwindows-driver  \t  TAP-WINDOWS6\r\n", "tap-windows6"},
      {"x windows-driver wintun\n", ""},
      {"\v\nwindows-driver wintun", "wintun"},
  };
  for (const auto &item : cases) {
    EXPECT_EQ(ReadWindowsDriverDirective(item.profile), item.value) << item.profile;
  }
  EXPECT_EQ(ToLowerAscii("AbZ-\xC3\x84"), "abz-\xC3\x84");
}

struct EvaluationCase {
  const char *name;
  std::string profile;
  int wintun, tap;
  bool passed;
  std::string summary;
};

class ProfileEvaluationTest : public ::testing::TestWithParam<EvaluationCase> {};

TEST_P(ProfileEvaluationTest, SummarisesTheOutcome) {
  FixedNetworkAdapterClass adapters(Adapters(GetParam().wintun, GetParam().tap));
  const OpenVpnProfileCheck check = EvaluateOpenVpnProfile(GetParam().profile, adapters);
  EXPECT_TRUE(check.evaluated);
  EXPECT_EQ(check.passed, GetParam().passed);
  EXPECT_EQ(check.summary, GetParam().summary);
}

const char kTail[] =
    ", autologin=true, externalPki=false, privateKeyPasswordRequired=false, "
    "allowPasswordSave=true, dcoCompatible=true, autologinSessions=false, "
    "nonPreferredDCAlgs=true, legacyAlgs=true";

INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileEvaluationTest,
    ::testing::Values(
        EvaluationCase{"wintunDefault", kProfile, 1, 1, true,
                       std::string("OpenVPN3 eval_config passed: remote=vpn.example.test:1194, "
                                   "proto=UDP, windowsDriver=wintun-default") +
                           kTail},
        EvaluationCase{"tapFallback", kProfile, 0, 1, true,
                       std::string("OpenVPN3 eval_config passed: remote=vpn.example.test:1194, "
                                   "proto=UDP, windowsDriver=tap-windows6-fallback") +
                           kTail},
        EvaluationCase{"noAdaptersStillPasses", kProfile + "windows-driver tap-windows6\n", 0, 0,
                       true,
                       std::string("OpenVPN3 eval_config passed: remote=vpn.example.test:1194, "
                                   "proto=UDP, windowsDriver=tap-windows6") +
                           kTail},
        EvaluationCase{"legacyCipherAllowed", kProfile + "cipher BF-CBC\nauth-user-pass\n", 1, 0,
                       true,
                       "OpenVPN3 eval_config passed: remote=vpn.example.test:1194, proto=UDP, "
                       "windowsDriver=wintun-default, autologin=false, externalPki=false, "
                       "privateKeyPasswordRequired=false, allowPasswordSave=true, "
                       "dcoCompatible=false, autologinSessions=false, nonPreferredDCAlgs=true, "
                       "legacyAlgs=true, dcoReason=data channel cipher BF-CBC is not an AEAD "
                       "cipher"},
        EvaluationCase{"externalPkiPasses",
                       "remote h 1\n<ca>\nCA\n</ca>\nmanagement-external-key\n<key>\n"
                       "Proc-Type: 4,ENCRYPTED\n</key>\n",
                       1, 0, true,
                       "OpenVPN3 eval_config passed: remote=h:1, proto=UDP, "
                       "windowsDriver=wintun-default, autologin=true, externalPki=true, "
                       "privateKeyPasswordRequired=true, allowPasswordSave=true, "
                       "dcoCompatible=true, autologinSessions=false, nonPreferredDCAlgs=true, "
                       "legacyAlgs=true"},
        // Lines of other white space hold no directive, wherever they stand.
        EvaluationCase{"otherWhiteSpaceLines",
                       kProfile + "\v\n\f\n\v\f \t\n<connection>\n\v\nremote c.example.test "
                                  "1195\n</connection>\n",
                       1, 1, true,
                       std::string("OpenVPN3 eval_config passed: remote=vpn.example.test:1194, "
                                   "proto=UDP, windowsDriver=wintun-default") +
                           kTail},
        // Lists of nothing but colons name no cipher; once a crash of the evaluation.
        EvaluationCase{"emptyCipherList", kProfile + "data-ciphers :\n", 1, 0, false,
                       "OpenVPN3 eval_config failed: option_error: the data-ciphers list names "
                       "no cipher"},
        EvaluationCase{"emptyNcpCipherList", kProfile + "ncp-ciphers :::\n", 1, 0, false,
                       "OpenVPN3 eval_config failed: option_error: the data-ciphers list names "
                       "no cipher"},
        EvaluationCase{"rejected", "client\ndev tun\n", 1, 0, false,
                       "OpenVPN3 eval_config failed: option_error: remote option not specified"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ProfileEvaluationTest, RunSettingsFollowTheSelectedDriver) {
  const auto wintun = MakeOpenVpnClientConfig("p", "wintun");
  EXPECT_EQ(wintun.content, "p");
  EXPECT_EQ(wintun.guiVersion, "CorvaneVPN Windows");
  EXPECT_TRUE(wintun.googleDnsFallback);
  EXPECT_FALSE(wintun.autologinSessions);
  EXPECT_TRUE(wintun.enableLegacyAlgorithms);
  EXPECT_TRUE(wintun.enableNonPreferredDCAlgorithms);
  EXPECT_EQ(wintun.connTimeout, 30);
  EXPECT_TRUE(wintun.wintun);
  EXPECT_FALSE(MakeOpenVpnClientConfig("p", "tap-windows6").wintun);
}

}  // namespace
}  // namespace corvane::native
