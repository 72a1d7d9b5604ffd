// Random and mutated inputs, from a fixed seed: the scanner and the checks
// built on it must never crash or read past their input, and what they accept
// must hold together.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "plugin/config/json_scan.h"
#include "plugin/config/openvpn_profile_scan.h"
#include "plugin/config/singbox_service_config.h"
#include "plugin/config/wireguard_ini_scan.h"
#include "plugin/config/xray_service_config.h"

namespace corvane::plugin {
namespace {

// Used by both random loops. Their seeds are fixed, so a larger number adds inputs at the end and
// keeps the earlier ones.
constexpr int kRounds = 3000;

// Valid JSON for Mutated() to damage. The first is laid out for sing-box, the second for Xray, and
// the third packs string escapes and scalars.
const std::vector<std::string> kSeeds = {
    R"({"log":{"level":"info"},"outbounds":[{"type":"vless","tag":"proxy","server":"a.example"},)"
    R"({"type":"direct","tag":"direct"}],"route":{"rules":[{"ip_is_private":true,)"
    R"("outbound":"direct"}],"rule_set":[{"tag":"s","type":"remote"}],"final":"proxy"}})",
    R"({"inbounds":[{"tag":"tun-in","protocol":"tun","settings":{"name":"x"}}],"outbounds":)"
    R"([{"protocol":"vless","settings":{"vnext":[{"address":"1.2.3.4","port":443}]},)"
    R"("streamSettings":{"network":"ws"}}],"routing":{"rules":[]}})",
    R"({"s":"esc \" \\ \/ \b \f \n \r \t \u00e9 \ud83d\ude00","n":[-1.5e3,0,true,false,null]})",
};

// Pieces are joined without separators, so a string or a directive arises only when the right ones
// happen to meet. The quoted names include the five that CheckScanner searches for.
const std::vector<std::string> kTokens = {
    "{",
    "}",
    "[",
    "]",
    ":",
    ",",
    "\"",
    "\\",
    "\\u",
    "\\n",
    "\\\"",
    " ",
    "\n",
    "\r\n",
    "\t",
    "0",
    "-",
    "1.5",
    "e",
    "true",
    "false",
    "null",
    "tag",
    "\"tag\"",
    "\"final\"",
    "\"outbounds\"",
    "\"route\"",
    "\"inbounds\"",
    "\"protocol\"",
    "\"tun\"",
    "\"rules\"",
    "\"rule_set\"",
    "\"address\"",
    "\"network\"",
    "d83d",
    "\xC3\xA9",
    "\x01",
    "[Peer]",
    "[Interface]",
    "=",
    "#",
    ";",
    "<ca>",
    "</ca>",
    "client",
    "remote",
    "dev tun",
    "PrivateKey",
    "Endpoint",
    "AllowedIPs",
    "auth-user-pass",
};

// All choices draw on one engine, so adding, removing or reordering a Pick changes the inputs that
// follow.
class RandomInput {
 public:
  std::string Next() {
    switch (Pick(3)) {
      case 0:
        return Tokens();
      case 1:
        return Mutated();
      default:
        return Bytes();
    }
  }

 private:
  // Returns 0 to n - 1. n must be above zero, or the upper bound wraps to the largest std::size_t.
  // The standard leaves the distribution's algorithm open, so another standard library may produce
  // other inputs from the same seed.
  std::size_t Pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }

  std::string Tokens() {
    std::string out;
    for (std::size_t i = Pick(60); i > 0; --i) out += kTokens[Pick(kTokens.size())];
    return out;
  }

  std::string Bytes() {
    std::string out(Pick(80), '\0');
    for (char &c : out) c = static_cast<char>(Pick(256));
    return out;
  }

  std::string Mutated() {
    std::string out = kSeeds[Pick(kSeeds.size())];
    // Makes one to four edits. An erase or a cut can leave nothing, and the emptiness check then
    // ends the loop before Pick(out.size()) is called with 0.
    for (std::size_t edits = 1 + Pick(4); edits > 0 && !out.empty(); --edits) {
      const std::size_t at = Pick(out.size());
      switch (Pick(4)) {
        case 0:
          // erase stops at the end of the text, so asking for up to 8 characters is fine near the
          // end.
          out.erase(at, 1 + Pick(8));
          break;
        case 1:
          out.insert(at, kTokens[Pick(kTokens.size())]);
          break;
        case 2:
          out[at] = static_cast<char>(Pick(256));
          break;
        default:
          out.resize(at);
          break;
      }
    }
    return out;
  }

  std::mt19937 rng_{20261221};
};

// A failed ASSERT returns from this function only; the caller needs ASSERT_NO_FATAL_FAILURE to
// stop the test as well.
void CheckScanner(const std::string &text) {
  const std::string trimmed = TrimWhitespace(text);
  ASSERT_NE(text.find(trimmed), std::string::npos);

  // Starts at every offset, also inside strings and numbers, because the scanner must stay within
  // the text wherever it begins.
  for (std::size_t start = 0; start < text.size(); ++start) {
    std::size_t end = 0;
    if (SkipJsonValue(text, start, end)) {
      ASSERT_GT(end, start);
      ASSERT_LE(end, text.size());
    }
    if (text[start] != '"') continue;
    std::string value;
    if (!ReadJsonString(text, start, value, end)) continue;
    ASSERT_LE(end, text.size());
    // Whatever is read escapes back to a string that reads the same.
    const std::string quoted = "\"" + EscapeJsonString(value) + "\"";
    std::string again;
    std::size_t againEnd = 0;
    ASSERT_TRUE(ReadJsonString(quoted, 0, again, againEnd));
    ASSERT_EQ(again, value);
  }

  for (const char *name : {"outbounds", "route", "tag", "final", "protocol"}) {
    std::string member;
    if (FindJsonMember(text, name, member) == JsonScan::kFound) {
      ASSERT_NE(trimmed.find(member), std::string::npos);
      // The member's text must be exactly one value, with no blank or comma left behind it.
      std::size_t end = 0;
      ASSERT_TRUE(SkipJsonValue(member, 0, end));
      ASSERT_EQ(end, member.size());
    }
    std::string any, atOne;
    const JsonScan anyScan = ExtractJsonField(text, name, any);
    // A string at depth 1 is also a candidate for the unlimited search, so that one must find
    // something too. The values may differ, as an earlier nested member can come first.
    if (ExtractJsonField(text, name, atOne, 1) == JsonScan::kFound) {
      ASSERT_EQ(anyScan, JsonScan::kFound);
    }
    ExtractJsonField(text, name, atOne, 2);
  }
}

void CheckConfigurations(const std::string &text) {
  ConnectProfile profile;
  profile.rawConfig = text;
  profile.dnsServers = {text.substr(0, text.size() / 4), " 1.1.1.1 "};

  std::string config, summary, error;
  const bool built = BuildSingBoxServiceConfig(profile, config, summary, error);
  // A failure must leave an error and no config, and a success must not show that pair.
  ASSERT_NE(built, !error.empty() && config.empty());
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  // contains() has to come before operator[], which on a const value requires the key to exist.
  const bool validImport = !parsed.is_discarded() && parsed.is_object() &&
                           parsed.contains("outbounds") && parsed["outbounds"].is_array();
  if (validImport) {
    ASSERT_TRUE(built) << text << "\n" << error;
  }
  // Only strict JSON input obliges the output to be strict, since the scanner also passes over
  // missing commas that the parser refuses.
  if (built && !parsed.is_discarded()) {
    ASSERT_FALSE(nlohmann::json::parse(config, nullptr, false).is_discarded()) << config;
  }

  // config still holds the sing-box result, which must not be mistaken for output of the Xray
  // check.
  config.clear();
  error.clear();
  if (ValidateXrayServiceConfig(profile, config, summary, error)) {
    ASSERT_EQ(config, TrimWhitespace(text));
  } else {
    ASSERT_FALSE(error.empty());
  }

  for (auto validate : {ValidateImportedOpenVpnConfig, ValidateImportedWireGuardConfig}) {
    summary.clear();
    error.clear();
    const bool ok = validate(profile, summary, error);
    // Exactly one of the two texts may be filled, and it must match the answer.
    ASSERT_EQ(ok, !summary.empty());
    ASSERT_EQ(ok, error.empty());
  }
}

TEST(RandomInputTest, ScannerAndChecksHoldUpOnRandomInput) {
  RandomInput input;
  for (int round = 0; round < kRounds; ++round) {
    const std::string text = input.Next();
    // A failure shows the round's number; with the fixed seed, the same build meets the same text
    // in that round again.
    SCOPED_TRACE(::testing::Message() << "round " << round);
    ASSERT_NO_FATAL_FAILURE(CheckScanner(text));
    ASSERT_NO_FATAL_FAILURE(CheckConfigurations(text));
  }
}

// One call per level would need 200000 stack frames, so the scanner has to track open brackets in
// data.
TEST(RandomInputTest, DeepNestingNeitherRecursesNorOverreads) {
  const std::size_t depth = 200000;
  const std::string open(depth, '[');
  const std::string balanced = open + std::string(depth, ']');
  std::size_t end = 0;
  EXPECT_TRUE(SkipJsonValue(balanced, 0, end));
  EXPECT_EQ(end, balanced.size());
  EXPECT_FALSE(SkipJsonValue(open, 0, end));
  std::string value;
  // The text ends with brackets still open, so the answer is malformed and not absent.
  EXPECT_EQ(ExtractJsonField(open, "tag", value), JsonScan::kMalformed);
  const std::string document = R"({"outbounds":)" + balanced + "}";
  EXPECT_EQ(FindJsonMember(document, "outbounds", value), JsonScan::kFound);
  // Both are 400000 characters long; comparing sizes keeps them out of a failure message.
  EXPECT_EQ(value.size(), balanced.size());
}

// Profile-shaped input, with every kind of white space on its own lines.
TEST(RandomInputTest, OpenVpnProfileScanHoldsUpOnRandomProfiles) {
  // The line feed is listed three times, so on average 3 of 29 pieces end a line. Blanks are
  // pieces too, so words can run together, as in devtun.
  const std::vector<std::string> pieces = {"client",
                                           "dev",
                                           "tun",
                                           "tap",
                                           "remote",
                                           "h.example",
                                           "1194",
                                           "proto",
                                           "tcp",
                                           "<ca>",
                                           "</ca>",
                                           "<auth-user-pass>",
                                           "</auth-user-pass>",
                                           "auth-user-pass",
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
                                           "ca",
                                           "file.crt",
                                           "[inline]"};
  std::mt19937 random(1227);
  for (int round = 0; round < kRounds; ++round) {
    std::string text;
    // Draws 0 to 39 pieces, so the empty profile is covered as well.
    for (int count = static_cast<int>(random() % 40); count > 0; --count) {
      text += pieces[random() % pieces.size()];
    }
    ConnectProfile profile;
    profile.rawConfig = text;
    std::string summary, error;
    const bool ok = ValidateImportedOpenVpnConfig(profile, summary, error);
    ASSERT_EQ(ok, !summary.empty()) << text;
    ASSERT_EQ(ok, error.empty()) << text;
  }
}

}  // namespace
}  // namespace corvane::plugin
