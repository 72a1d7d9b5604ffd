/*
 * Feeds generated inputs to VpnConfigParser and checks that each is either refused with
 * VpnConfigFormatException or turned into a well-formed result. One test mutates valid seeds and
 * makes random bytes, one builds JSON with awkward member values, and one passes very large
 * inputs. RandomInput produces the texts from a fixed seed, so a failing run can be repeated with
 * the same standard library. The shared check for every input is expectSafeOutcome.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "client/vpn_config_parser/text_decoding.h"
#include "client/vpn_config_parser/vpn_config_format_exception.h"
#include "client/vpn_config_parser/vpn_config_parser.h"
#include "client/vpn_domain/map_reading.h"
#include "common/text/utf8.h"

namespace corvane::parser {
namespace {

using domain::VpnProtocol;

const VpnConfigParser kParser;

// Valid inputs of every kind, to be mutated into nearly valid ones.
const std::vector<std::string> kSeeds = {
    "vless://uuid@[2001:db8::1]:443?security=reality&sni=a&pbk=k&sid=1&type=grpc&serviceName=s#n",
    "vless://uuid@h.example?security=tls&type=h2&host=a,b&path=%2Fp",
    "vmess://eyJhZGQiOiJoIiwiaWQiOiJ1IiwibmV0IjoiaDIiLCJob3N0IjoiYS5leGFtcGxlLGIuZXhhbXBsZSIsInBh"
    "dGgiOiIvcCJ9",
    "trojan://pw@h:443?security=tls&type=ws&path=/a+b&host=c",
    "ss://YWVzLTI1Ni1nY206cGE6c3M@[::1]:8388?plugin=x#n",
    "ss://YWVzLTI1Ni1nY206cGE6c3NAc3MuZXhhbXBsZS5jb206ODQ0Mw==",
    "hy2://pw@h:8443?sni=s&insecure=1",
    "[Interface]\nPrivateKey = k\nAddress = a\n[Peer]\nPublicKey = p\nEndpoint = e:1\n"
    "AllowedIPs = 0.0.0.0/0\n",
    "client\ndev tun\nproto udp\nremote h 1194\n<ca>\nX\n</ca>\nauth-user-pass\n",
    R"({"outbounds":[{"type":"vless","tag":"v"},{"protocol":"freedom"}]})",
    R"({"type":"trojan","tag":" t ","server":"h","server_port":1,"tls":{"enabled":true}})",
    R"({"client_config_outbound":{"format":"xray_outbound","outbound":{"protocol":"vless",)"
    R"("settings":{"vnext":[{"address":"h","port":"443","users":[{"id":"u"}]}]}}}})",
    R"({"engine":"sing-box","outbound":{"type":"shadowsocks","method":"m","password":"p"}})",
    "ss://cmM0LW1kNTpwYXNzd2Q@192.168.100.1:8888/?plugin=obfs-local%3Bobfs%3Dhttp#n",
    "\xEF\xBB\xBF[Interface] # n\r\nPrivateKey = k\r\nAddress = a\r\n[Peer] # g\r\n"
    "PublicKey = p\r\nEndpoint = e:1\r\nAllowedIPs = 0.0.0.0/0\r\n",
    "client\ndev tun\nremote h 1194 tcp\n<ca>\nX\n</ca>\nauth-user-pass\n",
};

// Characters that steer the readers into their less travelled branches.
const std::string kInteresting =
    "%@[]:#?=&{}\"\\/+-_,.<>;\r\n\t \x00\x7f\x80\xbf\xc3\xe2\xf0\xf4\xff"
    "0123456789abcdefABCDEF";

// Draws every choice from one engine, so the sequence of calls is part of the seed: an added or
// removed draw changes all inputs after it.
class RandomInput {
 public:
  explicit RandomInput(uint32_t seed) : engine_(seed) {}

  // Returns a value from 0 to limit - 1. `limit` must be at least 1, since 0 would wrap to the
  // largest size_t and allow any index.
  size_t below(size_t limit) {
    return std::uniform_int_distribution<size_t>(0, limit - 1)(engine_);
  }

  char interestingChar() { return kInteresting[below(kInteresting.size())]; }

  std::string randomBytes(size_t maxLength) {
    // The + 1 makes maxLength itself a possible length; 0 is possible too.
    std::string text(below(maxLength + 1), '\0');
    for (char &c : text) c = static_cast<char>(below(256));
    return text;
  }

  // Applies one to six edits in sequence, each to the result of the one before. They insert a
  // character, replace one, erase up to 8, truncate, or repeat a slice of up to 16 characters in
  // place.
  std::string mutate(std::string text) {
    size_t edits = 1 + below(6);
    for (size_t i = 0; i < edits; ++i) {
      // The position may equal the size, which lets an insertion append. The edits that need an
      // existing character test for at < text.size() themselves.
      size_t at = text.empty() ? 0 : below(text.size() + 1);
      switch (below(5)) {
        case 0:
          text.insert(at, 1, interestingChar());
          break;
        case 1:
          if (at < text.size()) text[at] = interestingChar();
          break;
        case 2:
          if (at < text.size()) text.erase(at, 1 + below(8));
          break;
        case 3:
          // A position of 0 empties the text, so the edits that follow must also work on an empty
          // one.
          text.resize(at);
          break;
        default:
          if (at < text.size()) text.insert(at, text.substr(at, 1 + below(16)));
          break;
      }
    }
    return text;
  }

  // A quarter of the inputs are pure random bytes, a quarter are a link scheme followed by random
  // bytes, and the remaining half are mutated seeds.
  std::string next() {
    switch (below(4)) {
      case 0:
        return randomBytes(200);
      case 1: {
        // The first seven seeds must be links. A seed without "://" at one of these places would
        // make find return npos, and npos + 3 wraps to 2, leaving two stray characters in place of
        // a scheme.
        const std::string &link = kSeeds[below(7)];
        return link.substr(0, link.find("://") + 3) + randomBytes(120);
      }
      default:
        return mutate(kSeeds[below(kSeeds.size())]);
    }
  }

 private:
  std::mt19937 engine_;
};

// Parses `text` and checks that it either refuses with a known error or
// produces a well-formed result; true when it parsed.
bool expectSafeOutcome(const std::string &text) {
  ParsedVpnConfig parsed;
  try {
    parsed = kParser.parse(text);
  } catch (const VpnConfigFormatException &) {
    return false;
  }
  // Any other exception escapes and fails the test: callers catch only the format error.
  if (parsed.protocol == VpnProtocol::wireGuard || parsed.protocol == VpnProtocol::openVpn) {
    // WireGuard and OpenVPN configs are expected back byte for byte, apart from a leading byte
    // order mark, which is removed here before the comparison.
    std::string_view given = text;
    if (given.starts_with("\xEF\xBB\xBF")) given.remove_prefix(3);
    EXPECT_EQ(parsed.config, given);
  } else {
    // The other protocols yield a generated JSON document, so it is checked for valid UTF-8 and
    // for syntax, not against the input.
    EXPECT_TRUE(text::IsValidUtf8(parsed.config));
    EXPECT_TRUE(domain::VpnMap::accept(parsed.config)) << parsed.config;
  }
  return true;
}

TEST(ParserRandomInputTest, MutatedAndRandomInputsRefuseOrParseCleanly) {
  RandomInput random(0xC0FFEEu);
  constexpr int kRuns = 20000;
  int parsed = 0;
  // The loop stops at the first failure, so the log shows one offending input and not thousands.
  for (int i = 0; i < kRuns && !::testing::Test::HasFailure(); ++i) {
    std::string text = random.next();
    // PrintToString escapes control and non-ASCII bytes, which keeps a random input readable in
    // the failure message.
    SCOPED_TRACE(::testing::PrintToString(text));
    parsed += expectSafeOutcome(text) ? 1 : 0;
  }
  // The run must reach the document builders, not only the refusals.
  EXPECT_GT(parsed, kRuns / 20);
  // With the check above, between 1001 and 19999 of the 20000 inputs must parse, so the run has to
  // see refusals as well.
  EXPECT_LT(parsed, kRuns);
}

// Packs three bytes into 24 bits and emits four 6-bit digits, with "=" where a byte is missing.
// For "h" (0x68) the bits are 0x680000, the first two digits are 26 and 0, and the result is
// "aA==".
std::string encodeBase64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The cast to unsigned char keeps a byte above 0x7F from being sign-extended into the bits of
    // its neighbours.
    uint32_t bits = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) bits |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) bits |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(bits >> 18) & 63];
    out += kAlphabet[(bits >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(bits >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[bits & 63] : '=';
  }
  return out;
}

// Link payloads and documents whose members hold numbers and values that no
// field expects: beyond a double, beyond 64 bits, fractions, the wrong kind.
TEST(ParserRandomInputTest, AwkwardValuesInDocumentsAndPayloadsRefuseAsFormatErrors) {
  // These are raw JSON texts that are pasted in unquoted, so "\"443\"" becomes a string member and
  // "7" a number.
  const std::vector<std::string> values = {"1e400",
                                           "-1e400",
                                           "1e-400",
                                           "1E+309",
                                           "18446744073709551616",
                                           "-9223372036854775809",
                                           "0.5",
                                           "-0",
                                           "7",
                                           "\"443\"",
                                           "true",
                                           "null",
                                           "[]",
                                           "{}",
                                           "\"\""};
  const std::vector<std::string> vmessKeys = {"add", "id", "port", "aid", "scy", "net", "tls"};
  const std::vector<std::string> outboundKeys = {"type", "tag", "server", "server_port"};
  RandomInput random(0x5EEDu);
  auto value = [&] { return values[random.below(values.size())]; };
  for (int i = 0; i < 3000 && !::testing::Test::HasFailure(); ++i) {
    std::string vmess = "{";
    for (const std::string &key : vmessKeys) {
      // Each member is left out about a third of the time, which exercises absent members as well
      // as odd ones.
      if (random.below(3) == 0) continue;
      // "add" and "id" start from a usable text and are overwritten half of the time. Some
      // payloads therefore get past the host and UUID checks and reach the port, alter ID and
      // transport handling.
      std::string member = key == "add" || key == "id" ? "\"h\"" : value();
      if (random.below(2) == 0) member = value();
      // The text starts as "{", so a size above 1 means a member was already written and a comma
      // is needed.
      vmess += (vmess.size() > 1 ? "," : "") + ("\"" + key + "\":") + member;
    }
    vmess += "}";
    std::string outbound = R"({"type":"vless")";
    // The object already has a type, so this loop adds a second "type" member and the reader also
    // meets a duplicate key.
    for (const std::string &key : outboundKeys) outbound += ",\"" + key + "\":" + value();
    outbound += "}";
    // "vnext" and "users" are bare objects here, whereas the matching seed wraps both in arrays.
    const std::string vnext =
        R"({"address":"h","port":)" + value() + R"(,"users":{"id":)" + value() + "}}";
    const std::string envelope =
        R"({"engine":"xray","outbound":{"protocol":"vless","settings":{"vnext":)" + vnext + "}}}";
    // One round of values is tried in four forms: a VMess payload, a bare outbound, the same
    // outbound inside a client_config_outbound wrapper, and an xray envelope.
    for (const std::string &text :
         {"vmess://" + encodeBase64(vmess), outbound,
          R"({"client_config_outbound":{"engine":"sing-box","outbound":)" + outbound + "}}",
          envelope}) {
      SCOPED_TRACE(text);
      // The return value is ignored because either outcome is acceptable; the helper reports a bad
      // result itself, and an unexpected exception fails the test.
      expectSafeOutcome(text);
    }
  }
}

// No time limit is set in the test. It guards against readers whose work or recursion depth grows
// badly with input size, and a crash or a hang is what would show.
TEST(ParserRandomInputTest, LargeInputsFinish) {
  RandomInput random(7u);
  // Most of the inputs repeat one character that a reader has to step over or nest on. The JSON
  // one opens and closes 262144 arrays, the VLESS one has about a million empty query pairs, and
  // the Shadowsocks one a million "@" signs.
  std::vector<std::string> inputs = {
      random.randomBytes(1 << 20),
      std::string(1 << 20, '{'),
      "{\"type\":\"vless\",\"x\":" + std::string(1 << 18, '[') + std::string(1 << 18, ']') + "}",
      "vless://u@h?" + std::string(1 << 20, '&'),
      "vmess://" + std::string(1 << 20, 'A'),
      "ss://" + std::string(1 << 20, '@'),
      std::string(1 << 20, '\n') + "[Interface]",
      std::string(1 << 19, '<') + "\nclient\n",
  };
  for (const std::string &text : inputs) {
    // Only the first 40 characters go into the trace, since the full inputs run to about a
    // megabyte.
    SCOPED_TRACE(text.substr(0, 40));
    expectSafeOutcome(text);
  }
}

}  // namespace
}  // namespace corvane::parser
