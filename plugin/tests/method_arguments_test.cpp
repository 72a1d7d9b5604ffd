#include "plugin/method_arguments.h"

#include <gtest/gtest.h>

namespace corvane::plugin {
namespace {

using embedder::EncodableList;

TEST(ProtocolFamilies, LowerCasedNamesPickTheFirstListThatHoldsThem) {
  struct Case {
    const char *name;
    EngineFamily family;
  };
  const Case cases[] = {
      {"wireGuard", EngineFamily::WireGuard},
      {"WG", EngineFamily::WireGuard},
      {"wire-guard", EngineFamily::WireGuard},
      {"openVpn", EngineFamily::OpenVpn},
      {"OVPN", EngineFamily::OpenVpn},
      {"openvpn3-core", EngineFamily::OpenVpn},
      {"xray", EngineFamily::Xray},
      {"Xray-Core", EngineFamily::Xray},
      {"singBox", EngineFamily::SingBox},
      {"vless", EngineFamily::SingBox},
      {"VMess", EngineFamily::SingBox},
      {"trojan", EngineFamily::SingBox},
      {"shadowsocks", EngineFamily::SingBox},
      {"hysteria2", EngineFamily::SingBox},
      {"sing-box", EngineFamily::SingBox},
      {"hysteria", EngineFamily::None},
      {" vless", EngineFamily::None},
      {"", EngineFamily::None},
      {"wireguard2", EngineFamily::None},
  };
  for (const auto &item : cases) {
    EXPECT_EQ(ClassifyProtocol(item.name), item.family) << item.name;
  }
  EXPECT_FALSE(IsSingBoxFamilyProtocol("xray"));
  EXPECT_TRUE(IsOpenVpnProtocol("OpenVPN3"));
}

TEST(ConnectArguments, FillsDefaultsAndReadsOnlyTextsAndTextLists) {
  EncodableMap profile{{"id", " "},
                       {"protocol", 5},
                       {"dnsServers", EncodableList{" 1.1.1.1 ", 3, "", "\t", "9.9.9.9"}},
                       {"rawConfig", "  keep  "}};
  ConnectProfile parsed;
  std::string message;
  ASSERT_TRUE(
      ParseConnectArguments(EncodableValue(EncodableMap{{"profile", profile}}), parsed, message));
  EXPECT_EQ(parsed.id, " ");
  EXPECT_EQ(parsed.name, "Imported profile");
  EXPECT_EQ(parsed.protocol, "singBox");
  EXPECT_EQ(parsed.country, "Unknown");
  EXPECT_EQ(parsed.city, "Unknown");
  EXPECT_EQ(parsed.rawConfig, "  keep  ");
  EXPECT_EQ(parsed.dnsServers, (std::vector<std::string>{"1.1.1.1", "9.9.9.9"}));

  profile.set("dnsServers", "1.1.1.1");
  ASSERT_TRUE(
      ParseConnectArguments(EncodableValue(EncodableMap{{"profile", profile}}), parsed, message));
  EXPECT_TRUE(parsed.dnsServers.empty());
}

TEST(ArgumentReaders, KillSwitchAndUrlsTakeOnlyTheirOwnTypes) {
  struct Case {
    EncodableValue arguments;
    bool killSwitch;
  };
  const Case cases[] = {
      {EncodableValue(), false},
      {EncodableValue(true), false},
      {EncodableValue(EncodableMap{{"killSwitch", true}}), true},
      {EncodableValue(EncodableMap{{"killSwitch", 1}}), false},
      {EncodableValue(EncodableMap{{"killSwitch", "true"}}), false},
      {EncodableValue(EncodableMap{{"killSwitch", false}}), false},
  };
  for (const auto &item : cases) {
    EXPECT_EQ(ReadKillSwitchArgument(item.arguments), item.killSwitch) << item.arguments;
  }
  EXPECT_EQ(ReadUrlListArgument(EncodableValue(
                EncodableMap{{"urls", EncodableList{"https://a/", 1, "", "http://b"}}})),
            (std::vector<std::string>{"https://a/", "", "http://b"}));
  EXPECT_TRUE(ReadUrlListArgument(EncodableValue(EncodableMap{{"urls", "https://a/"}})).empty());
}

}  // namespace
}  // namespace corvane::plugin
