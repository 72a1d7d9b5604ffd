// Random and mutated profiles, from a fixed seed: the profile readers must
// never crash or read past their input, and always say what they found.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "native/openvpn_profile_check.h"
#include "native/recording/fixed_network_adapter_class.h"

namespace corvane::native {
namespace {

const std::vector<std::string> kPieces = {
    "client",
    "dev",
    "tun",
    "remote",
    "vpn.example.test",
    "1194",
    "udp",
    "proto",
    "tcp",
    "port",
    "<ca>",
    "</ca>",
    "<connection>",
    "</connection>",
    "<key>",
    "</key>",
    "#",
    ";",
    " ",
    "\t",
    "\v",
    "\f",
    "\r",
    "\n",
    "\n",
    "\n",
    "<",
    ">",
    "</",
    "windows-driver",
    "tap-windows6",
    "wintun",
    "cipher",
    "BF-CBC",
    "comp-lzo",
    "compress",
    "\xC3\xA9",
    std::string(1, '\0'),
};

std::string RandomProfile(std::mt19937 &random) {
  std::string text;
  const int count = static_cast<int>(random() % 60);
  for (int i = 0; i < count; ++i) {
    if (random() % 8 == 0) {
      text += static_cast<char>(random() % 256);
    } else {
      text += kPieces[random() % kPieces.size()];
    }
  }
  return text;
}

TEST(OpenVpnProfileRandomInputTest, ReadersHoldUpOnRandomProfiles) {
  FixedNetworkAdapterClass adapters({{"W", "{w}", "wintun"}, {"T", "{t}", "tap0901"}});
  std::mt19937 random(1227);
  for (int round = 0; round < 3000; ++round) {
    const std::string profile = RandomProfile(random);
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const OpenVpnProfileCheck check = EvaluateOpenVpnProfile(profile, adapters);
    ASSERT_TRUE(check.evaluated);
    ASSERT_EQ(
        check.summary.rfind(
            check.passed ? "OpenVPN3 eval_config passed: " : "OpenVPN3 eval_config failed: ", 0),
        0u)
        << check.summary;
    const OpenVpnDriverPreflight preflight = RunOpenVpnDriverPreflight(profile, adapters);
    ASSERT_TRUE(preflight.usable);
    const std::string directive = ReadWindowsDriverDirective(profile);
    ASSERT_EQ(directive, ToLowerAscii(directive));
    ASSERT_EQ(directive.find_first_of(" \t\v\f\r\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace corvane::native
