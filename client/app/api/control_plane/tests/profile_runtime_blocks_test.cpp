/*
 * Checks the two functions that put the client's own runtime blocks into an engine document, one
 * for sing-box and one for Xray. Both take the configuration as text with a list of DNS servers,
 * replace the inbounds and DNS settings, adjust the routing to the document's outbounds and return
 * text again; what is not such a document comes back unchanged. Two tests compare the whole
 * output, so layout and member order count there, while the others parse it and look at single
 * members. The last test covers the IPv4 check.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/api/control_plane/profile_mapper.h"

namespace corvane::api::profile_mapper {
namespace {

using Servers = std::vector<std::string>;

Json decoded(const std::string &text) {
  return Json::parse(text);
}

// Returns the keys in the order the object yields them, so comparing the result checks order as
// well as presence.
std::vector<std::string> keysOf(const Json &object) {
  std::vector<std::string> keys;
  for (const auto &item : object.items()) keys.push_back(item.key());
  return keys;
}

// The input's sniff rule is not doubled: the output begins with one sniff and one hijack-dns rule,
// followed by the remaining rule objects. The string "junk" is dropped. The fixed
// default_interface gives way to auto_detect_interface, while the final "direct" is kept although
// the DNS servers go through "proxy". The old inbounds stood before the outbounds; the new ones
// are added at the end.
TEST(SingBoxRuntimeTest, ReplacesInboundsDnsAndLeadingRulesByteForByte) {
  const std::string input =
      R"({"log":{"level":"warn"},"inbounds":[{"type":"mixed","listen_port":2080}],
          "outbounds":[{"type":"vless","tag":"proxy","server":"203.0.113.5","server_port":443},
                       {"type":"direct","tag":"direct"}],
          "route":{"default_interface":"eth0","rules":[{"action":"sniff"},
                   {"ip_cidr":["10.0.0.0/8"],"outbound":"direct"},"junk"],"final":"direct"}})";
  const std::string expected = R"({
  "log": {
    "level": "warn"
  },
  "outbounds": [
    {
      "type": "vless",
      "tag": "proxy",
      "server": "203.0.113.5",
      "server_port": 443
    },
    {
      "type": "direct",
      "tag": "direct"
    }
  ],
  "route": {
    "rules": [
      {
        "action": "sniff"
      },
      {
        "protocol": "dns",
        "action": "hijack-dns"
      },
      {
        "ip_cidr": [
          "10.0.0.0/8"
        ],
        "outbound": "direct"
      }
    ],
    "final": "direct",
    "auto_detect_interface": true
  },
  "dns": {
    "servers": [
      {
        "type": "tcp",
        "tag": "corvane-dns",
        "server": "1.1.1.1",
        "server_port": 53,
        "detour": "proxy"
      },
      {
        "type": "tcp",
        "tag": "corvane-dns-2",
        "server": "9.9.9.9",
        "server_port": 53,
        "detour": "proxy"
      }
    ],
    "final": "corvane-dns",
    "strategy": "ipv4_only",
    "timeout": "5s"
  },
  "inbounds": [
    {
      "type": "tun",
      "tag": "corvane-tun",
      "address": [
        "172.19.0.1/30",
        "fdfe:dcba:9876::1/126"
      ],
      "mtu": 1500,
      "dns_mode": "hijack",
      "auto_route": true,
      "stack": "mixed",
      "route_exclude_address": [
        "203.0.113.5/32"
      ]
    }
  ]
})";
  // The blank entry uses up no number: the second usable server becomes corvane-dns-2, not
  // corvane-dns-3.
  EXPECT_EQ(withCorvaneSingBoxInbound(input, {" 1.1.1.1 ", "", "9.9.9.9"}), expected);
}

TEST(SingBoxRuntimeTest, ProxyTagExclusionsAndDnsFollowTheOutbounds) {
  struct Case {
    const char *name;
    std::string outbounds;
    std::string route;  // the document's route member, or empty for none
    Servers dns;
    Json detour;  // of the first DNS server; null when absent
    Json exclusions;
    Json final;
    std::vector<std::string> dnsTags;
  };
  const std::vector<Case> cases = {
      {"only direct and block",
       R"([{"type":"direct","tag":"direct"},{"type":"block","tag":"block"}])",
       "",
       {},
       nullptr,
       nullptr,
       nullptr,
       {"corvane-dns", "corvane-dns-2"}},
      {"first proxy without a tag decides",
       R"([{"type":"dns"},"text",{"type":"vless","server":"example.net"},
           {"type":"trojan","tag":"later","server":"example.org"}])",
       "",
       {"1.1.1.1"},
       nullptr,
       nullptr,
       nullptr,
       {"corvane-dns"}},
      {"addresses excluded once, sorted, host names and odd forms left out",
       R"([{"type":"vless","tag":"a","server":"203.0.113.5"},
           {"type":"vmess","tag":"b","server":" 2001:db8::1 "},
           {"type":"trojan","tag":"c","server":"vpn.example.net"},
           {"type":"shadowsocks","tag":"d","server":"203.0.113.5"},
           {"type":"hysteria2","tag":"e","server":"01.2.3.4"},
           {"type":"direct","tag":"direct","server":"198.51.100.1"},
           {"tag":"untyped","server":"198.51.100.2"}])",
       "",
       {"a", "b", "c"},
       "a",
       Json::parse(R"(["2001:db8::1/128","203.0.113.5/32"])"),
       "a",
       {"corvane-dns", "corvane-dns-2", "corvane-dns-3"}},
      {"an existing final stays",
       R"([{"type":"vless","tag":"proxy","server":"h"}])",
       R"({"final":"direct","default_mark":255})",
       {},
       "proxy",
       nullptr,
       "direct",
       {"corvane-dns", "corvane-dns-2"}},
      {"a route that is not an object counts as none",
       R"([{"type":"vless","tag":"proxy","server":"h"}])",
       R"(["x"])",
       {},
       "proxy",
       nullptr,
       "proxy",
       {"corvane-dns", "corvane-dns-2"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The document is put together as text so that a route can be missing altogether or be of the
    // wrong kind.
    std::string input = R"({"outbounds":)" + c.outbounds;
    if (!c.route.empty()) input += R"(,"route":)" + c.route;
    input += "}";
    const Json output = decoded(withCorvaneSingBoxInbound(input, c.dns));
    const Json &servers = output["dns"]["servers"];
    std::vector<std::string> tags;
    for (const Json &server : servers) tags.push_back(server["tag"]);
    EXPECT_EQ(tags, c.dnsTags);
    // An absent member reads as null here, so null in a row means that the member must not be
    // written, not that it holds null.
    EXPECT_EQ(servers[0].value("detour", Json()), c.detour);
    EXPECT_EQ(output["inbounds"][0].value("route_exclude_address", Json()), c.exclusions);
    EXPECT_EQ(output["route"].value("final", Json()), c.final);
    EXPECT_FALSE(output["route"].contains("default_mark"));
    EXPECT_EQ(output["route"]["auto_detect_interface"], true);
    EXPECT_EQ(output["inbounds"].size(), 1u);
  }
}

// The old rule for corvane-tun led to "direct" and must be replaced, otherwise traffic from the
// tunnel would bypass the proxy. The other entries stay in order, even the string "keep-me", which
// the sing-box function would drop. Both DNS entries given are blank, so the default servers
// appear, in the inbound as well as in the dns block.
TEST(XrayRuntimeTest, OwnsTheSystemRoutesOnRequestByteForByte) {
  const std::string input =
      R"({"outbounds":[{"protocol":"vless","tag":" vless-out ","settings":{}},
                       {"protocol":"freedom","tag":"direct"}],
          "routing":{"rules":[{"type":"field","inboundTag":["corvane-tun"],"outboundTag":"direct"},
                     "keep-me",{"type":"field","ip":["geoip:private"],"outboundTag":"direct"}]},
          "inbounds":[{"protocol":"socks","port":1080}]})";
  const std::string expected = R"({
  "outbounds": [
    {
      "protocol": "vless",
      "tag": " vless-out ",
      "settings": {}
    },
    {
      "protocol": "freedom",
      "tag": "direct"
    }
  ],
  "routing": {
    "rules": [
      {
        "type": "field",
        "inboundTag": [
          "corvane-tun"
        ],
        "outboundTag": "vless-out"
      },
      "keep-me",
      {
        "type": "field",
        "ip": [
          "geoip:private"
        ],
        "outboundTag": "direct"
      }
    ],
    "domainStrategy": "IPIfNonMatch"
  },
  "inbounds": [
    {
      "tag": "corvane-tun",
      "protocol": "tun",
      "settings": {
        "name": "corvane-xray0",
        "MTU": 1500,
        "gateway": [
          "172.19.0.1/30"
        ],
        "dns": [
          "8.8.8.8",
          "8.8.4.4"
        ],
        "autoSystemRoutingTable": [
          "0.0.0.0/0"
        ],
        "autoOutboundsInterface": "auto"
      },
      "sniffing": {
        "enabled": true,
        "destOverride": [
          "http",
          "tls",
          "quic"
        ]
      }
    }
  ],
  "dns": {
    "queryStrategy": "UseIPv4",
    "servers": [
      "8.8.8.8",
      "8.8.4.4"
    ]
  }
})";
  EXPECT_EQ(withCorvaneXrayRuntime(input, {" ", ""}, true), expected);
}

TEST(XrayRuntimeTest, ApplicationRuleAndSettingsFollowTheDocument) {
  struct Case {
    const char *name;
    std::string document;
    Json outboundTag;
    Json domainStrategy;
    std::size_t rules;
  };
  // Protocol names are compared without regard to case, so "Freedom" is no proxy and the rule
  // falls back to the tag "proxy", as it does for a blank tag. A routing member that is not an
  // object is replaced. In the last row four entries go in and four come out: the client's rule is
  // put in front and one old entry makes way for it.
  const std::vector<Case> cases = {
      {"only freedom and blackhole",
       R"({"outbounds":[{"protocol":"Freedom"},{"protocol":"blackhole","tag":"b"}]})", "proxy",
       "IPIfNonMatch", 1},
      {"untagged proxy", R"({"outbounds":[{"protocol":" VLESS ","tag":"  "}],"routing":"odd"})",
       "proxy", "IPIfNonMatch", 1},
      {"kept strategy, own rules replaced, others kept",
       R"({"outbounds":[{"protocol":"dns"},{"protocol":"trojan","tag":"t"}],
           "routing":{"domainStrategy":"AsIs","rules":[
             {"type":"field","inboundTag":["x","corvane-tun"],"outboundTag":"other"},
             {"type":"field","inboundTag":["corvane-tun"],"outboundTag":" "},
             {"type":"Field","inboundTag":["corvane-tun"],"outboundTag":"y"}, 7]}})",
       "t", "AsIs", 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Json output = decoded(withCorvaneXrayRuntime(c.document, {"1.1.1.1"}));
    const Json &routing = output["routing"];
    EXPECT_EQ(routing["domainStrategy"], c.domainStrategy);
    ASSERT_EQ(routing["rules"].size(), c.rules);
    Json appRule = Json::parse(R"({"type":"field","inboundTag":["corvane-tun"]})");
    appRule["outboundTag"] = c.outboundTag;
    EXPECT_EQ(routing["rules"][0], appRule);
    EXPECT_EQ(output["dns"], Json::parse(R"({"queryStrategy":"UseIPv4","servers":["1.1.1.1"]})"));
    // Without system routing the inbound names its interface and nothing more.
    EXPECT_EQ(keysOf(output["inbounds"][0]["settings"]), (std::vector<std::string>{"name", "MTU"}));
  }
}

// Only a JSON object with a non-empty outbounds array is worked on, and each text misses that in
// another way. The comparison is on the text itself, so the input may not even be formatted anew.
TEST(RuntimeBlocksTest, LeaveEverythingButEngineDocumentsAsTheyAre) {
  const std::vector<std::string> texts = {
      "[Interface]\nPrivateKey = k\n",
      "client\nremote vpn.example.net 1194\n",
      "{broken",
      "[1,2]",
      R"({"inbounds":[]})",
      R"({"outbounds":[]})",
      R"({"outbounds":{"type":"vless"}})",
      "",
  };
  for (const std::string &text : texts) {
    EXPECT_EQ(withCorvaneSingBoxInbound(text, {}), text);
    EXPECT_EQ(withCorvaneXrayRuntime(text, {}, true), text);
  }
}

// A stored configuration may pass through these functions again, so blocks from an earlier run
// have to be recognised and replaced instead of piling up.
TEST(RuntimeBlocksTest, SecondApplicationChangesNoMemberOrValue) {
  const std::string singBox =
      R"({"outbounds":[{"type":"vless","tag":"p","server":"203.0.113.9"}],
          "route":{"rules":[{"protocol":"dns","action":"hijack-dns"},{"outbound":"p"}]}})";
  const std::string once = withCorvaneSingBoxInbound(singBox, {"9.9.9.9"});
  EXPECT_EQ(decoded(withCorvaneSingBoxInbound(once, {"9.9.9.9"})), decoded(once));
  // Two rules went in and three come out: sniff and hijack-dns from the client, then the rule for
  // "p". The hijack-dns rule of the input is absorbed, not kept as a fourth.
  EXPECT_EQ(decoded(once)["route"]["rules"].size(), 3u);

  const std::string xray = R"({"outbounds":[{"protocol":"vmess","tag":"v"}],
      "routing":{"rules":[{"type":"field","domain":["x"],"outboundTag":"v"}]}})";
  const std::string first = withCorvaneXrayRuntime(xray, {});
  EXPECT_EQ(decoded(withCorvaneXrayRuntime(first, {})), decoded(first));
  // The issue road runs it again with system routing: that run's blocks replace the first.
  EXPECT_EQ(decoded(withCorvaneXrayRuntime(first, {}, true)),
            decoded(withCorvaneXrayRuntime(xray, {}, true)));
}

// Four decimal numbers from 0 to 255 with nothing around them. A lone 0 is fine, but a leading
// zero, a sign, a trailing space or an empty part is not, so "1.2.3.0004" fails although its last
// part is worth 4.
TEST(RuntimeBlocksTest, Ipv4AddressesInTheirPlainFormOnly) {
  struct Case {
    const char *text;
    bool ipv4;
  };
  const std::vector<Case> cases = {
      {"0.0.0.0", true},    {"203.0.113.5", true}, {"255.255.255.255", true},
      {"256.1.1.1", false}, {"01.2.3.4", false},   {"1.2.3", false},
      {"1.2.3.4.5", false}, {"1..3.4", false},     {"+1.2.3.4", false},
      {"1.2.3.4 ", false},  {"", false},           {"1.2.3.0004", false},
  };
  for (const Case &c : cases) EXPECT_EQ(isIpv4Address(c.text), c.ipv4) << c.text;
}

}  // namespace
}  // namespace corvane::api::profile_mapper
