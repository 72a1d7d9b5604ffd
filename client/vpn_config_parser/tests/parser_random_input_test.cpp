#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "client/vpn_config_parser/text_decoding.h"
#include "client/vpn_config_parser/vpn_config_format_exception.h"
#include "client/vpn_config_parser/vpn_config_parser.h"
#include "client/vpn_domain/map_reading.h"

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
};

// Characters that steer the readers into their less travelled branches.
const std::string kInteresting =
    "%@[]:#?=&{}\"\\/+-_,.<>;\r\n\t \x00\x7f\x80\xbf\xc3\xe2\xf0\xf4\xff"
    "0123456789abcdefABCDEF";

class RandomInput {
 public:
  explicit RandomInput(uint32_t seed) : engine_(seed) {}

  size_t below(size_t limit) {
    return std::uniform_int_distribution<size_t>(0, limit - 1)(engine_);
  }

  char interestingChar() { return kInteresting[below(kInteresting.size())]; }

  std::string randomBytes(size_t maxLength) {
    std::string text(below(maxLength + 1), '\0');
    for (char &c : text) c = static_cast<char>(below(256));
    return text;
  }

  std::string mutate(std::string text) {
    size_t edits = 1 + below(6);
    for (size_t i = 0; i < edits; ++i) {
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
          text.resize(at);
          break;
        default:
          if (at < text.size()) text.insert(at, text.substr(at, 1 + below(16)));
          break;
      }
    }
    return text;
  }

  std::string next() {
    switch (below(4)) {
      case 0:
        return randomBytes(200);
      case 1: {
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
  } catch (const domain::VpnTypeError &) {
    return false;
  }
  if (parsed.protocol == VpnProtocol::wireGuard || parsed.protocol == VpnProtocol::openVpn) {
    EXPECT_EQ(parsed.config, text);
  } else {
    EXPECT_TRUE(isValidUtf8(parsed.config));
    EXPECT_TRUE(domain::VpnMap::accept(parsed.config)) << parsed.config;
  }
  return true;
}

TEST(ParserRandomInputTest, MutatedAndRandomInputsRefuseOrParseCleanly) {
  RandomInput random(0xC0FFEEu);
  constexpr int kRuns = 20000;
  int parsed = 0;
  for (int i = 0; i < kRuns && !::testing::Test::HasFailure(); ++i) {
    std::string text = random.next();
    SCOPED_TRACE(::testing::PrintToString(text));
    parsed += expectSafeOutcome(text) ? 1 : 0;
  }
  // The run must reach the document builders, not only the refusals.
  EXPECT_GT(parsed, kRuns / 20);
  EXPECT_LT(parsed, kRuns);
}

TEST(ParserRandomInputTest, LargeInputsFinish) {
  RandomInput random(7u);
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
    SCOPED_TRACE(text.substr(0, 40));
    expectSafeOutcome(text);
  }
}

}  // namespace
}  // namespace corvane::parser
