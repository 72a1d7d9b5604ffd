/*
 * Checks how a control-plane answer is turned into a VPN profile that can be run. The end-to-end
 * tests wrap their data with answerWith() and pass it to issuedVpnProfile() together with the
 * client's keys, the prepared parameters, a catalogue profile for fallbacks and a Windows flag.
 * The remaining tests call single steps directly, such as the choice of the client address, the
 * DNS line, the OpenVPN credentials or the fallback protocol. Most are tables whose rows each
 * change one condition, and the tests share only constants and small helpers.
 */
#include "client/app/api/control_plane/profile_mapper.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/api/control_plane/control_plane_exception.h"

namespace corvane::api::profile_mapper {
namespace {

using domain::VpnProfile;
using domain::VpnProtocol;

// The three placeholders are filled from different places: the private key from the ClientKeyMap,
// the address from the sources clientAddress() looks through, the server key from the prepared
// server_public_key. Taking one source away therefore leaves exactly one placeholder behind, which
// the refusal table relies on. The DNS line is complete from the start, so a changed value shows
// that the DNS policy replaced it.
constexpr const char *kWireGuardTemplate =
    "[Interface]\nPrivateKey = {{client.private_key}}\nAddress = {{client.address}}\n"
    "DNS = 1.1.1.1\n\n[Peer]\nPublicKey = {{server.amneziawg_public_key}}\n"
    "Endpoint = 203.0.113.7:51820\nAllowedIPs = 0.0.0.0/0\n";

// Carries both directives that withOpenVpnCredentials() rewrites: the bare auth-user-pass and
// auth-nocache. Beside an outbound it also serves as the valid text that must lose.
constexpr const char *kOpenVpnText =
    "client\ndev tun\nproto udp\nremote vpn.example.net 1194\n<ca>\nX\n</ca>\nauth-user-pass\n"
    "auth-nocache\n";

// Supplies the values a mapped profile falls back to. Country and flag are in lower case on
// purpose of the checks: a result of "DE" shows that the fallback is upper-cased as well.
VpnProfile catalogProfile(VpnProtocol protocol = VpnProtocol::wireGuard) {
  VpnProfile profile;
  profile.id = "backend-server-fra-1";
  profile.name = "Frankfurt";
  profile.protocol = protocol;
  profile.country = "de";
  profile.city = "Frankfurt";
  profile.flagEmoji = "de";
  profile.tags = {"backend", "backend-server-slug:fra-1"};
  return profile;
}

Json answerWith(const Json &data) {
  return Json{{"data", data}};
}

// Turns success and refusal into one comparable string, so accepted and refused rows fit in the
// same table. Only ControlPlaneException is caught; an error of another type, for instance from
// the JSON library, escapes and fails the test instead of passing as a refusal.
std::string mappingError(const Json &data, const ClientKeyMap &keys, const Json &prepared) {
  try {
    issuedVpnProfile(keys, prepared, answerWith(data), catalogProfile(), true);
  } catch (const ControlPlaneException &error) {
    return error.message();
  }
  return "<mapped>";
}

// What the screen names must be what runs: an answer whose declared protocol names another
// engine than its configuration is refused, whatever the configuration is.
TEST(IssuedProfileMappingTest, ADeclaredProtocolTheConfigurationContradictsIsRefused) {
  // Complete and without placeholders, so a refusal in this test can only come from the declared
  // protocol.
  const std::string wireGuard =
      "[Interface]\nPrivateKey = k\nAddress = 10.8.0.2/32\n\n[Peer]\nPublicKey = p\n"
      "Endpoint = 203.0.113.7:51820\nAllowedIPs = 0.0.0.0/0\n";
  const std::string singBox =
      R"({"outbounds":[{"type":"trojan","tag":"proxy","server":"203.0.113.7",)"
      R"("server_port":443,"password":"x"}]})";
  struct Case {
    const char *name;
    Json protocol;
    std::string config;
    bool refused;
  };
  // A config_format counts as a declaration just like a protocol_type, and an unknown type is
  // refused rather than ignored. AmneziaWG and WireGuard pass for the same kind of text. A name
  // alone, such as "Fast", declares nothing that could contradict the configuration.
  const std::vector<Case> cases = {
      {"Trojan over WireGuard text",
       {{"name", "Trojan"}, {"protocol_type", "trojan"}},
       wireGuard,
       true},
      {"an unknown type over WireGuard text",
       {{"name", "Quantum"}, {"protocol_type", "quantum"}},
       wireGuard,
       true},
      {"OpenVPN format over WireGuard text", {{"config_format", "openvpn"}}, wireGuard, true},
      {"WireGuard over an engine document", {{"protocol_type", "WireGuard"}}, singBox, true},
      {"WireGuard as declared",
       {{"name", "WireGuard"}, {"protocol_type", "wireguard"}},
       wireGuard,
       false},
      {"AmneziaWG over WireGuard text", {{"protocol_type", "amneziawg"}}, wireGuard, false},
      {"Trojan in an engine document", {{"protocol_type", "trojan"}}, singBox, false},
      {"nothing declared", {{"name", "Fast"}}, wireGuard, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Json data = {{"protocol", c.protocol}, {"client_config", c.config}};
    EXPECT_EQ(mappingError(data, {}, Json::object()),
              c.refused ? "The server did not provide the requested protocol." : "<mapped>");
  }
}

// The location gains tags as the test goes on, so the order of the checks matters. Without any
// backend-available-protocol tag every protocol asked about is offered. Once the slug wg is
// listed, slugs are compared, and an id is no obstacle while no ids are listed.
TEST(IssuedProfileMappingTest, TheLocationOffersAProtocolByIdElseBySlug) {
  VpnProfile location = catalogProfile();
  EXPECT_TRUE(offeredByLocation(Json{{"id", 9}, {"slug", "x"}}, location)) << "nothing listed";
  location.tags.push_back("backend-available-protocol-slug:wg");
  EXPECT_TRUE(offeredByLocation(Json{{"slug", "wg"}}, location));
  EXPECT_FALSE(offeredByLocation(Json{{"slug", "trojan"}}, location));
  EXPECT_TRUE(offeredByLocation(Json{{"id", 9}, {"slug", "wg"}}, location)) << "no ids listed";
  // From here the id outranks the slug: id 7 passes although its slug trojan is not listed, and id
  // 9 fails although its slug wg is.
  location.tags.push_back("backend-available-protocol-id:7");
  EXPECT_TRUE(offeredByLocation(Json{{"id", 7}, {"slug", "trojan"}}, location)) << "the id decides";
  EXPECT_FALSE(offeredByLocation(Json{{"id", 9}, {"slug", "wg"}}, location));
  // With neither id nor slug there is nothing to compare, so the protocol is not ruled out even
  // though the location lists both.
  EXPECT_TRUE(offeredByLocation(Json::object(), location));
}

TEST(IssuedProfileMappingTest, WireGuardTemplateIsFilledAndDescribed) {
  // The odd spacing and case are part of the test: the profile id and the DNS server must come out
  // trimmed, the blank second server must vanish, and "AmneziaWG" must still find the amneziawg
  // entry in the key map.
  const Json data = {
      {"profile_id", " prof-7 "},
      {"server",
       {{"name", "Frankfurt 2"},
        {"region", {{"city_name", "Frankfurt am Main"}, {"country_code", "de"}}}}},
      {"protocol", {{"name", "AmneziaWG"}, {"protocol_type", "AmneziaWG"}}},
      {"dns_policy",
       {{"servers", {" 9.9.9.9 ", ""}},
        {"name", "Secure"},
        {"mode", "filtered"},
        {"profile_slug", "secure"}}},
      {"client_config", kWireGuardTemplate},
      {"client_config_format", "wireguard"},
  };
  // Values go in literally: nothing in a key is a replacement pattern.
  const ClientKeyMap keys = {{"wireguard", "wg-priv"}, {"amneziawg", "awg+/priv=$1&"}};
  const Json prepared = {{"server_public_key", "srv-pub"}, {"client_address", "10.8.0.2/32"}};

  const VpnProfile profile =
      issuedVpnProfile(keys, prepared, answerWith(data), catalogProfile(), true);
  EXPECT_EQ(profile.rawConfig,
            "[Interface]\nPrivateKey = awg+/priv=$1&\nAddress = 10.8.0.2/32\nDNS = 9.9.9.9\n\n"
            "[Peer]\nPublicKey = srv-pub\nEndpoint = 203.0.113.7:51820\nAllowedIPs = 0.0.0.0/0\n");
  EXPECT_EQ(profile.id, "prof-7");
  // Joined from the server's name and the protocol's name. The protocol value below is wireGuard
  // all the same, since AmneziaWG has no value of its own here.
  EXPECT_EQ(profile.name, "Frankfurt 2 · AmneziaWG");
  EXPECT_EQ(profile.protocol, VpnProtocol::wireGuard);
  EXPECT_EQ(profile.country, "DE");
  EXPECT_EQ(profile.flagEmoji, "DE");
  EXPECT_EQ(profile.city, "Frankfurt am Main");
  // The catalogue's tags stay in front and the issue adds its own behind them, in this order. The
  // two dns-policy tags come last, which is why a profile issued without a policy ends with its
  // backend-profile-id tag.
  EXPECT_EQ(profile.tags,
            (std::vector<std::string>{"backend", "backend-server-slug:fra-1", "backend-issued",
                                      "backend-profile-id:prof-7", "dns-policy-slug:secure",
                                      "dns-policy-mode:filtered"}));
  EXPECT_EQ(profile.dnsServers, std::vector<std::string>{"9.9.9.9"});
  EXPECT_EQ(profile.dnsPolicyName, "Secure");
  EXPECT_EQ(profile.dnsPolicyMode, "filtered");
}

// Each row takes a usable input and spoils one thing. The texts are compared whole, because an
// outbound refusal is made of a fixed beginning and the parser's own message, and both halves have
// to arrive.
TEST(IssuedProfileMappingTest, UnusableConfigurationsAreRefusedWithTheirTexts) {
  const ClientKeyMap keys = {{"wireguard", "wg-priv"}, {"amneziawg", "awg-priv"}};
  const Json prepared = {{"server_public_key", "srv-pub"}, {"client_address", "10.8.0.2/32"}};
  const Json amnezia = {{"protocol_type", "amneziawg"}};
  struct Case {
    const char *name;
    Json data;
    ClientKeyMap keys;
    Json prepared;
    std::string message;
  };
  // A null outbound counts as absent, so the answer is judged by its missing text. With only the
  // wireguard key at hand an amneziawg configuration is refused, as one protocol's key never
  // stands in for the other's. The placeholder check also sees braces in percent-encoded form,
  // %7B%7B for two opening ones. An outbound that cannot be used is an error even when a good
  // client_config lies beside it: there is no silent change to the text.
  const std::vector<Case> cases = {
      {"blank text",
       {{"client_config", "  \n"}},
       keys,
       prepared,
       "Backend returned an empty VPN config."},
      {"no configuration at all",
       {{"client_config_outbound", nullptr}},
       keys,
       prepared,
       "Backend returned an empty VPN config."},
      {"a number", {{"client_config", 5}}, keys, prepared, "Backend returned an empty VPN config."},
      {"no client address anywhere",
       {{"protocol", amnezia}, {"client_config", kWireGuardTemplate}},
       keys,
       {{"server_public_key", "srv-pub"}},
       "Backend returned a VPN config with unresolved placeholders."},
      {"no private key for the protocol",
       {{"protocol", amnezia}, {"client_config", kWireGuardTemplate}},
       {{"wireguard", "wg-priv"}},
       prepared,
       "Backend returned a VPN config with unresolved placeholders."},
      {"no server key",
       {{"protocol", amnezia}, {"client_config", kWireGuardTemplate}},
       keys,
       {{"client_address", "10.8.0.2/32"}},
       "Backend returned a VPN config with unresolved placeholders."},
      {"an encoded placeholder",
       {{"client_config", "vless://%7B%7Bclient.id%7D%7D@h:1"}},
       keys,
       prepared,
       "Backend returned a VPN config with unresolved placeholders."},
      {"an outbound of an unknown format",
       {{"client_config_outbound", {{"format", "clash"}, {"outbound", {{"type", "vless"}}}}},
        {"client_config", kOpenVpnText}},
       keys,
       prepared,
       "Backend returned unsupported client_config_outbound: Unsupported client_config_outbound "
       "format: clash."},
      {"an outbound the parser does not recognise",
       {{"client_config_outbound", {{"format", "xray_outbound"}}}},
       keys,
       prepared,
       "Backend returned unsupported client_config_outbound: Unsupported or unrecognized VPN "
       "config"},
      // Outbounds sent as text reach the parser unread: its refusals must stay its own.
      {"an outbound text with a number beyond a double",
       {{"client_config_outbound",
         R"({"engine":"xray","outbound":{"protocol":"vless","settings":{"vnext":)"
         R"({"address":"h","port":1e400,"users":{"id":"u"}}}}})"}},
       keys,
       prepared,
       "Backend returned unsupported client_config_outbound: Unsupported or unrecognized VPN "
       "config"},
      {"an outbound link whose payload has a member of the wrong kind",
       // {"add":5,"id":"u"}
       {{"client_config_outbound", "vmess://eyJhZGQiOjUsImlkIjoidSJ9"}},
       keys,
       prepared,
       "Backend returned unsupported client_config_outbound: \"add\" must be text, got number"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(mappingError(c.data, c.keys, c.prepared), c.message) << c.name;
  }
}

// The letters mark the sources. The prepared address "a" beats everything in the answer; a blank
// one counts as missing and gives way to "b" from the runtime credentials. Their plain address "c"
// still goes before the top-level "d". Runtime credentials that are not an object are passed over
// without an error, and with no source left the result is empty.
TEST(IssuedProfileMappingTest, ClientAddressComesFromTheFirstSourceThatHasOne) {
  struct Case {
    Json data;
    Json prepared;
    std::optional<std::string> address;
  };
  const Json everything = {
      {"runtime_credentials", {{"client_address", "b"}, {"address", "c"}}},
      {"client_address", "d"},
      {"client", {{"address", "e"}}},
  };
  const std::vector<Case> cases = {
      {everything, {{"client_address", "a"}}, "a"},
      {everything, {{"client_address", " "}}, "b"},
      {{{"runtime_credentials", {{"address", "c"}}}, {"client_address", "d"}}, Json::object(), "c"},
      {{{"runtime_credentials", "odd"}, {"client_address", "d"}}, Json::object(), "d"},
      {{{"client", {{"address", "e"}}}}, Json::object(), "e"},
      {Json::object(), Json::object(), std::nullopt},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(clientAddress(c.data, c.prepared), c.address) << c.data.dump();
  }
}

// Section and key are matched differently from what one might expect of an ini file: the header
// may have spaces around it but must be spelled [Interface], and the key must be upper-case DNS,
// though its indentation and the spacing round the equals sign are free.
TEST(IssuedProfileMappingTest, WireGuardDnsLineFollowsThePolicy) {
  struct Case {
    const char *name;
    std::string text;
    std::vector<std::string> servers;
    Json protocol;
    // Decides only when the answer declares no protocol. The rows with a declared WireGuard type
    // use singBox here to show that the declaration is enough by itself.
    VpnProtocol catalogProtocol;
    std::string expected;
  };
  const Json wireGuard = {{"protocol_type", "WireGuard"}};
  const std::vector<Case> cases = {
      {"a lower-case line is kept and the policy line goes before the next section",
       "[Interface]\ndns = 1.1.1.1\nAddress = a\n[Peer]\nPublicKey = p",
       {"9.9.9.9"},
       wireGuard,
       VpnProtocol::singBox,
       "[Interface]\ndns = 1.1.1.1\nAddress = a\nDNS = 9.9.9.9\n[Peer]\nPublicKey = p"},
      {"CR LF endings stay",
       "[Interface]\r\nAddress = a\r\n\r\n[Peer]\r\nPublicKey = p\r\n",
       {},
       wireGuard,
       VpnProtocol::singBox,
       "[Interface]\r\nAddress = a\r\n\r\nDNS = 8.8.8.8, 8.8.4.4\r\n[Peer]\r\nPublicKey = p\r\n"},
      {"the first DNS line is replaced and later ones dropped, peers untouched",
       "[Interface]\n  DNS=1.1.1.1\nDNS = 2.2.2.2\n[Peer]\nDNS = 3.3.3.3",
       {"9.9.9.9", " 8.8.8.8 ", ""},
       wireGuard,
       VpnProtocol::singBox,
       "[Interface]\nDNS = 9.9.9.9, 8.8.8.8\n[Peer]\nDNS = 3.3.3.3"},
      {"a text ending in the interface section gets the line at the end",
       "[Peer]\nPublicKey = p\n [Interface] \nAddress = a",
       {"9.9.9.9"},
       Json::object(),
       VpnProtocol::wireGuard,
       "[Peer]\nPublicKey = p\n [Interface] \nAddress = a\nDNS = 9.9.9.9"},
      {"not a WireGuard protocol",
       "[Interface]\nAddress = a",
       {"9.9.9.9"},
       {{"protocol_type", "vless"}},
       VpnProtocol::singBox,
       "[Interface]\nAddress = a"},
      {"no interface header as written",
       "[interface]\nAddress = a",
       {"9.9.9.9"},
       wireGuard,
       VpnProtocol::wireGuard,
       "[interface]\nAddress = a"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(
        withWireGuardDnsPolicy(c.text, {{"protocol", c.protocol}}, c.servers, c.catalogProtocol),
        c.expected)
        << c.name;
  }
}

TEST(IssuedProfileMappingTest, OpenVpnCredentialsAreEmbeddedAndKept) {
  // Both values hold characters that a regular-expression replacement would interpret, $1 and \&.
  // They must appear in the block exactly as given.
  const Json credentials = {{"username", "u$1"}, {"password", "p\\&"}};
  struct Case {
    const char *name;
    std::string text;
    Json credentials;
    std::string expected;
  };
  // The block stands where the bare directive stood, but is appended when the directive names a
  // file, which is then kept. A top-level auth-nocache goes whatever its case; the same word
  // inside the ca block or in a comment stays. The pull-filter line makes OpenVPN ignore that
  // option when the server pushes it, so it cannot come back that way. Username without password
  // changes nothing at all, and credentials already inline win over the ones passed in. Rewritten
  // CR LF text comes out with plain line feeds.
  const std::vector<Case> cases = {
      {"the bare directive becomes the block",
       "client\ndev tun\nauth-user-pass\nAUTH-NOCACHE\n<ca>\nauth-nocache\n</ca>\nremote h 1\n\n",
       credentials,
       "client\ndev tun\n<auth-user-pass>\nu$1\np\\&\n</auth-user-pass>\n<ca>\nauth-nocache\n"
       "</ca>\nremote h 1\n\npull-filter ignore auth-nocache\n"},
      {"CR LF text", "client\r\n\tauth-user-pass \r\nremote h 1\r\n", credentials,
       "client\n<auth-user-pass>\nu$1\np\\&\n</auth-user-pass>\nremote h 1\n"
       "\npull-filter ignore auth-nocache\n"},
      {"a directive naming a file gets the block appended",
       "client\nauth-user-pass creds.txt\n# auth-nocache\n", credentials,
       "client\nauth-user-pass creds.txt\n# auth-nocache\n<auth-user-pass>\nu$1\np\\&\n"
       "</auth-user-pass>\n\npull-filter ignore auth-nocache\n"},
      {"no credentials: untouched", "client\nauth-user-pass\nauth-nocache", Json::object(),
       "client\nauth-user-pass\nauth-nocache"},
      {"half the credentials: untouched",
       "client\nauth-user-pass\n",
       {{"username", "u"}},
       "client\nauth-user-pass\n"},
      {"an inline block already there is kept, its cache directive dropped",
       "client\n<AUTH-USER-PASS>\na\nb\n</Auth-User-Pass>\nauth-nocache\n", credentials,
       "client\n<AUTH-USER-PASS>\na\nb\n</Auth-User-Pass>\n\npull-filter ignore auth-nocache\n"},
      {"a quoted pull-filter line is not doubled",
       "client\n<auth-user-pass>\na\nb\n</auth-user-pass>\npull-filter   ignore 'auth-nocache'\n",
       Json::object(),
       "client\n<auth-user-pass>\na\nb\n</auth-user-pass>\npull-filter   ignore 'auth-nocache'\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(withOpenVpnCredentials(c.text, c.credentials), c.expected) << c.name;
  }
}

TEST(IssuedProfileMappingTest, ConfigurationKindDecidesTheRuntimeAndTheProtocol) {
  // This outbound names its engine through "format", the sing-box one below through "engine"; both
  // ways must lead to the right runtime.
  const Json xrayOutbound = {
      {"format", "xray_outbound"},
      {"outbound",
       {{"protocol", "vless"},
        {"tag", "x"},
        {"settings",
         {{"vnext",
           {{{"address", "203.0.113.1"}, {"port", 443}, {"users", {{{"id", "uuid"}}}}}}}}}}}};
  const Json singBoxOutbound = {
      {"engine", "sing-box"},
      {"outbound", {{"type", "vless"}, {"server", "203.0.113.2"}, {"server_port", 443}}}};
  struct Case {
    const char *name;
    Json data;
    bool windows;
    VpnProtocol protocol;
    // Where the result is JSON: the inbound's settings keys (Xray) or the exclusion (sing-box).
    std::optional<Json> check;
  };
  // The same vless protocol gives VpnProtocol::xray in an Xray outbound but VpnProtocol::vless in
  // a sing-box one, where the outbound's type decides. On Windows the Xray inbound gets four more
  // settings, from gateway to autoOutboundsInterface, which make it own the system routes. The
  // last row's Hysteria2 can only come from the answer, since the catalogue profile says singBox.
  const std::vector<Case> cases = {
      {"an Xray outbound wins over the text, with system routing on Windows",
       {{"client_config_outbound", xrayOutbound}, {"client_config", kOpenVpnText}},
       true,
       VpnProtocol::xray,
       Json::parse(R"(["name","MTU","gateway","dns","autoSystemRoutingTable",
                       "autoOutboundsInterface"])")},
      {"an Xray outbound elsewhere",
       {{"client_config_outbound", xrayOutbound}},
       false,
       VpnProtocol::xray,
       Json::parse(R"(["name","MTU"])")},
      {"a sing-box outbound",
       {{"client_config_outbound", singBoxOutbound}},
       true,
       VpnProtocol::vless,
       Json::parse(R"(["203.0.113.2/32"])")},
      {"a text the parser refuses keeps the backend's protocol type",
       {{"client_config", "opaque"}, {"protocol", {{"protocol_type", "Hysteria2"}}}},
       true,
       VpnProtocol::hysteria2,
       std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const VpnProfile profile = issuedVpnProfile({}, Json::object(), answerWith(c.data),
                                                catalogProfile(VpnProtocol::singBox), c.windows);
    EXPECT_EQ(profile.protocol, c.protocol);
    // A row without a check holds text that no parser accepted; it must reach the profile
    // unchanged and is not JSON to look into.
    if (!c.check) {
      EXPECT_EQ(profile.rawConfig, "opaque");
      continue;
    }
    const Json document = Json::parse(profile.rawConfig);
    const Json &inbound = document["inbounds"][0];
    ASSERT_EQ(document["inbounds"].size(), 1u);
    if (c.protocol == VpnProtocol::xray) {
      // The keys are collected in the order they are written, so the comparison also fixes their
      // order and depends on Json keeping it.
      Json keys = Json::array();
      for (const auto &item : inbound["settings"].items()) keys.push_back(item.key());
      EXPECT_EQ(keys, *c.check);
      // The client's own rule stands first and points at the tag the outbound brought along. The
      // sing-box outbound has no tag, and the document built around it uses "proxy".
      EXPECT_EQ(document["routing"]["rules"][0]["outboundTag"], "x");
    } else {
      EXPECT_EQ(inbound["route_exclude_address"], *c.check);
      EXPECT_EQ(document["route"]["final"], "proxy");
    }
  }

  // OpenVPN by its format hint: credentials embedded, still recognised as OpenVPN.
  const VpnProfile openVpn = issuedVpnProfile(
      {}, Json::object(),
      answerWith({{"client_config", kOpenVpnText},
                  {"client_config_format", "OpenVPN"},
                  {"runtime_credentials", {{"username", "u"}, {"password", "p"}}}}),
      catalogProfile(VpnProtocol::singBox), true);
  EXPECT_EQ(openVpn.protocol, VpnProtocol::openVpn);
  // The catalogue profile says singBox, so the openVpn value above comes from the configuration or
  // its hint. Here the bare directive has become the block, auth-nocache is gone and the filter
  // line closes the text.
  EXPECT_EQ(openVpn.rawConfig,
            "client\ndev tun\nproto udp\nremote vpn.example.net 1194\n<ca>\nX\n</ca>\n"
            "<auth-user-pass>\nu\np\n</auth-user-pass>\n\npull-filter ignore auth-nocache\n");
}

// A known protocol_type decides first, whatever its case. An unknown one such as tuic lets the
// configuration format decide, and when that is unknown too, as with clash, the protocol handed in
// is returned.
TEST(IssuedProfileMappingTest, ProtocolOfAnUnparsedConfiguration) {
  struct Case {
    Json data;
    VpnProtocol protocol;
  };
  const std::vector<Case> cases = {
      {{{"protocol", {{"protocol_type", "AmneziaWG"}}}}, VpnProtocol::wireGuard},
      {{{"protocol", {{"protocol_type", "openvpn"}}}}, VpnProtocol::openVpn},
      {{{"protocol", {{"protocol_type", "VMess"}}}}, VpnProtocol::vmess},
      {{{"protocol", {{"protocol_type", "shadowsocks"}}}}, VpnProtocol::shadowsocks},
      {{{"protocol", {{"protocol_type", "trojan"}}}}, VpnProtocol::trojan},
      {{{"protocol", {{"protocol_type", "vless"}}}}, VpnProtocol::vless},
      {{{"protocol", {{"protocol_type", "xray"}}}}, VpnProtocol::xray},
      {{{"protocol", {{"protocol_type", "tuic"}}}, {"client_config_format", "XRAY_OUTBOUND"}},
       VpnProtocol::xray},
      {{{"client_config_format", "wireguard"}}, VpnProtocol::wireGuard},
      {{{"client_config_format", "openvpn"}}, VpnProtocol::openVpn},
      {{{"client_config_format", "clash"}}, VpnProtocol::trojan},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(fallbackProtocol(c.data, VpnProtocol::trojan), c.protocol) << c.data.dump();
  }
}

// A blank profile_id counts as missing and the catalogue id is used. The protocol is added to the
// name only when it has one. The city comes from the region's name, then from the server's name,
// as "Oslo 1" shows, and from the catalogue when the answer has no server at all. The country code
// falls back to the catalogue's "de".
TEST(IssuedProfileMappingTest, NamesAndPlacesFallBackInOrder) {
  struct Case {
    Json data;
    std::string id;
    std::string name;
    std::string city;
    std::string country;
  };
  const std::vector<Case> cases = {
      {{{"protocol", {{"name", "WireGuard"}}}},
       "backend-server-fra-1",
       "Corvane server · WireGuard",
       "Frankfurt",
       "DE"},
      {{{"profile_id", " "}, {"server", {{"name", "Paris 3"}, {"region", {{"name", "Paris"}}}}}},
       "backend-server-fra-1",
       "Paris 3",
       "Paris",
       "DE"},
      {{{"profile_id", "p-1"},
        {"server", {{"name", "Oslo 1"}, {"region", {{"country_code", "no"}}}}}},
       "p-1",
       "Oslo 1",
       "Oslo 1",
       "NO"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.data.dump());
    Json data = c.data;
    // Needed to get past the refusal of an empty configuration; the text itself plays no part in
    // these rows.
    data["client_config"] = "opaque";
    const VpnProfile profile =
        issuedVpnProfile({}, Json::object(), answerWith(data), catalogProfile(), false);
    EXPECT_EQ(profile.id, c.id);
    EXPECT_EQ(profile.name, c.name);
    EXPECT_EQ(profile.city, c.city);
    EXPECT_EQ(profile.country, c.country);
    EXPECT_EQ(profile.flagEmoji, c.country);
    EXPECT_EQ(profile.tags.back(), "backend-profile-id:" + c.id);
    EXPECT_EQ(profile.dnsPolicyName, std::nullopt);
  }
}

TEST(IssuedProfileMappingTest, DnsPolicyServersFromTheArrayElseTheList) {
  struct Case {
    Json policy;
    std::vector<std::string> servers;
  };
  const std::vector<Case> cases = {
      {{{"servers", {" 9.9.9.9 ", "", "  "}}}, {"9.9.9.9"}},
      {{{"servers", "1.1.1.1"}, {"servers_csv", " 8.8.8.8 ,, 1.1.1.1,"}}, {"8.8.8.8", "1.1.1.1"}},
      {{{"servers", Json::array()}, {"servers_csv", "1.1.1.1"}}, {}},
      {{{"servers", {nullptr, 53}}}, {"53"}},
      {Json::object(), {}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(dnsPolicyServers(c.policy), c.servers) << c.policy.dump();
  }
}

}  // namespace
}  // namespace corvane::api::profile_mapper
