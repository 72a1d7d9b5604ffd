// Random and mutated profiles, from a fixed seed: the profile readers must
// never crash or read past their input, and always say what they found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "native/openvpn_profile_check.h"
#include "native/openvpn_words.h"
#include "native/posix/openvpn_management.h"
#include "native/posix/openvpn_program_profile.h"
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
    "data-ciphers",
    "ncp-ciphers",
    ":",
    "AES-256-GCM:",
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

// Profiles the readers accept, mutated in the program's own grammar: quoting
// forms, escapes, comments, directive names that run or read things. Whatever
// the program profile lets through, read again as the program splits words,
// names no directive outside the harmless set and no proxy password file.
const std::vector<std::string> kGrammarPieces = {"\"",
                                                 "'",
                                                 "\\",
                                                 "\\ ",
                                                 "\\\"",
                                                 "\"\"",
                                                 "''",
                                                 " ",
                                                 "\t",
                                                 "#",
                                                 ";",
                                                 "\n",
                                                 "\r\n",
                                                 "<ca>\n",
                                                 "</ca>\n",
                                                 "<connection>\n",
                                                 "</connection>\n",
                                                 "up /bin/sh",
                                                 "--up",
                                                 "config",
                                                 "log-append",
                                                 "status",
                                                 "plugin",
                                                 "setenv",
                                                 "script-security 2",
                                                 "management",
                                                 "http-proxy h ",
                                                 "socks-proxy h ",
                                                 "\"8080\"\"/f\"",
                                                 "'1''/f'",
                                                 "\"\"\"\"",
                                                 "verb 11",
                                                 "verb",
                                                 "data-ciphers :",
                                                 "ncp-ciphers ::",
                                                 "cipher ",
                                                 "remote ",
                                                 "1194",
                                                 "[inline]",
                                                 "ca ",
                                                 "auth-user-pass",
                                                 "<auth-user-pass>\n",
                                                 "</auth-user-pass>\n",
                                                 "\xC3\xA9"};

const std::string kSeeds[] = {
    "client\ndev tun\nremote vpn.example.test 1194 udp\nverb 3\n<ca>\nCA\n</ca>\n",
    "client\nproto tcp-client\nremote \"h h\" 443\nhttp-proxy 127.0.0.1 8080\n<ca>\nCA\n</ca>\n"
    "data-ciphers AES-256-GCM:CHACHA20-POLY1305\n",
    "client\n<connection>\nremote a 1\n</connection>\nauth-user-pass\n<auth-user-pass>\nu\np\n"
    "</auth-user-pass>\n<ca>\nCA\n</ca>\n",
};

bool Harmless(const std::vector<std::string> &words) {
  static const std::string kRefused[] = {
      "up",         "down",       "plugin", "script-security", "config",  "log",
      "log-append", "status",     "setenv", "setenv-safe",     "cd",      "chroot",
      "daemon",     "writepid",   "user",   "group",           "tmp-dir", "iproute",
      "route-up",   "tls-verify", "askpass"};
  if (words.empty()) return true;
  const std::string &name = words.front();
  if (name.starts_with("management")) return false;
  if (std::find(std::begin(kRefused), std::end(kRefused), name) != std::end(kRefused)) return false;
  if ((name == "http-proxy" || name == "socks-proxy") && words.size() > 3) return false;
  if (name == "verb") return words.size() == 2 && std::atoi(words[1].c_str()) <= 6;
  return true;
}

std::string Mutated(std::mt19937 &random) {
  std::string text = kSeeds[random() % std::size(kSeeds)];
  for (int edit = 1 + static_cast<int>(random() % 6); edit > 0; --edit) {
    const std::size_t at = random() % (text.size() + 1);
    switch (random() % 4) {
      case 0:
      case 1:
        text.insert(at, kGrammarPieces[random() % kGrammarPieces.size()]);
        break;
      case 2:
        text.erase(at, random() % 6);
        break;
      default:
        if (at < text.size()) text[at] = static_cast<char>(random() % 128);
    }
  }
  return text;
}

TEST(OpenVpnProfileRandomInputTest, MutatedProfilesNeverPassAHarmfulLine) {
  FixedNetworkAdapterClass adapters({{"W", "{w}", "wintun"}});
  std::mt19937 random(20261228);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string profile = Mutated(random);
    SCOPED_TRACE(::testing::Message() << "round " << round << ": " << profile);
    const OpenVpnProfileCheck check = EvaluateOpenVpnProfile(profile, adapters);
    ASSERT_TRUE(check.evaluated);
    const OpenVpnProgramProfile prepared = PrepareOpenVpnProgramProfile(profile);
    if (!prepared.error.empty()) {
      ASSERT_TRUE(prepared.text.empty());
      continue;
    }
    ++accepted;
    // Read back as the program reads its file: block contents are not directives.
    std::string block;
    std::size_t position = 0;
    while (position < prepared.text.size()) {
      const std::size_t end = prepared.text.find('\n', position);
      const std::string line = prepared.text.substr(position, end - position + 1);
      position = end + 1;
      std::vector<std::string> words;
      std::string error;
      if (!block.empty()) {
        if (line.starts_with("</" + block + ">")) block.clear();
        continue;
      }
      ASSERT_TRUE(SplitOpenVpnLine(line, words, error)) << line << error;
      if (words.size() == 1 && words[0].size() > 2 && words[0].front() == '<' &&
          words[0].back() == '>') {
        block = words[0].substr(1, words[0].size() - 2);
        ASSERT_NE(block, "auth-user-pass");
        if (block == "connection") block.clear();
        continue;
      }
      ASSERT_TRUE(Harmless(words)) << line;
    }
  }
  // The mutations keep enough profiles readable to mean something.
  EXPECT_GT(accepted, 2000);
}

// Lines the management interface might send, cut and spliced: the reader
// keeps to the line and its fields always put the line back together.
TEST(OpenVpnProfileRandomInputTest, ManagementLinesAreReadWithinTheirBounds) {
  const std::string seeds[] = {
      ">STATE:1798344470,CONNECTED,SUCCESS,10.231.0.2,192.168.231.1,1194,,",
      ">LOG:1798344470,I,a, b: c",
      ">HOLD:Waiting for hold release:10",
      ">PASSWORD:Need 'Auth' username/password",
      ">PASSWORD:Verification Failed: 'Auth'",
      ">FATAL:Cannot open TUN",
      ">INFO:OpenVPN Management Interface Version 5",
      "SUCCESS: hold release succeeded",
  };
  const char *pieces[] = {">",  ":", ",", "'", "\r", "STATE", "LOG", "HOLD", "99999999999999999999",
                          "-1", ""};
  std::mt19937 random(1228);
  for (int round = 0; round < 20000; ++round) {
    std::string line = seeds[random() % std::size(seeds)];
    for (int edit = static_cast<int>(random() % 5); edit > 0; --edit) {
      const std::size_t at = random() % (line.size() + 1);
      if (random() % 2 == 0) {
        line.insert(at, pieces[random() % std::size(pieces)]);
      } else {
        line.erase(at, random() % 10);
      }
    }
    SCOPED_TRACE(line);
    const OpenVpnManagementLine parsed = ParseOpenVpnManagementLine(line);
    ASSERT_LE(parsed.text.size(), line.size());
    using Kind = OpenVpnManagementLine::Kind;
    if (parsed.kind == Kind::State || parsed.kind == Kind::Log) {
      ASSERT_FALSE(parsed.fields.empty());
      std::string joined = parsed.fields.front();
      for (std::size_t i = 1; i < parsed.fields.size(); ++i) joined += "," + parsed.fields[i];
      ASSERT_EQ(joined, parsed.text);
      if (parsed.kind == Kind::Log) {
        ASSERT_LE(parsed.fields.size(), 3u);
      }
    }
  }
}

}  // namespace
}  // namespace corvane::native
