/*
 * Checks which address texts usablePublicAddress accepts, how two parsed addresses compare, and
 * how VisitorNetworkStatus reads an answer. The cases are plain calls without a backend or clock.
 * Bad input is expected to come back as an empty optional or a default value, not as an exception.
 */
#include "client/app/api/control_plane/public_address.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/api/control_plane/visitor_network_status.h"

namespace corvane::api {
namespace {

TEST(PublicAddressTest, UsableAddressRules) {
  struct Case {
    const char *text;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"8.8.8.8", true},
      {" 203.0.113.7\n", true},
      {"100.128.0.1", true},
      {"172.32.0.1", true},
      {"100.63.255.255", true},
      {"198.20.0.1", true},
      {"223.255.255.255", true},
      {"2001:db8::1", true},
      {"2a00:1450::1", true},
      {"100.72.1.9", false},
      {"172.20.0.1", false},
      {"198.19.0.5", false},
      {"10.1.2.3", false},
      {"192.168.1.1", false},
      {"127.0.0.1", false},
      {"169.254.1.1", false},
      {"0.1.2.3", false},
      {"224.0.0.1", false},
      {"255.255.255.255", false},
      {"fe80::1", false},
      {"::1", false},
      {"fc00::1", false},
      {"ff02::1", false},
      {"::ffff:8.8.8.8", false},
      {"2001:db8::1%eth0", false},
      {"8.8.8.8%1", false},
      {"", false},
      {"8.8.8", false},
      {"08.8.8.8", false},
      {"example.com", false},
      {"8.8.8.8:53", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(usablePublicAddress(c.text).has_value(), c.usable) << '"' << c.text << '"';
  }
}

TEST(PublicAddressTest, SameAddressComparesBytesNotText) {
  // Both spellings stand for the same 16 bytes, so a comparison of texts would wrongly tell them
  // apart.
  const auto a = usablePublicAddress("2001:db8:0:0::1");
  const auto b = usablePublicAddress("2001:DB8::1");
  const auto c = usablePublicAddress("2001:db8::2");
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(a->sameAddress(*b));
  EXPECT_FALSE(a->sameAddress(*c));
  EXPECT_EQ(usablePublicAddress(" 8.8.8.8 ")->text, "8.8.8.8");
}

TEST(VisitorNetworkStatusTest, ReadsAddressFlagAndServerLeniently) {
  struct Case {
    const char *answer;
    bool behind;
    std::optional<std::string> ip;
    Json matched;
  };
  // The fields may sit under "data" or at the top level. Only a JSON true sets the flag, so "true"
  // and 1 read as false; the number 42 becomes the text "42", and a matched_server that is no
  // object becomes an empty one.
  const std::vector<Case> cases = {
      {R"({"data":{"is_behind_corvane":true,"visitor_ip":" 8.8.8.8 ","matched_server":{"id":7}}})",
       true, "8.8.8.8", Json::parse(R"({"id":7})")},
      {R"({"visitor_ip":"  ","user_ip":"203.0.113.9","is_behind_corvane":"true"})", false,
       "203.0.113.9", Json::object()},
      {R"({"visitor_ip":42,"is_behind_corvane":1,"matched_server":[1]})", false, "42",
       Json::object()},
      {R"({"is_behind_corvane":false})", false, std::nullopt, Json::object()},
      {R"([1,2])", false, std::nullopt, Json::object()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.answer);
    const auto status = VisitorNetworkStatus::fromJson(Json::parse(c.answer));
    EXPECT_EQ(status.isBehindCorvane, c.behind);
    EXPECT_EQ(status.visitorIp, c.ip);
    EXPECT_EQ(status.matchedServer, c.matched);
  }
}

}  // namespace
}  // namespace corvane::api
