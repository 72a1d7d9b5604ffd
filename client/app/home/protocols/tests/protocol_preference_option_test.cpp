/*
 * Checks how profile tags and catalogue entries become protocol options, and which option the
 * stored preferences select. The helpers build tags and profiles the way the code reads them, and
 * results are compared mainly by key, since the key identifies an option. Three sample protocols,
 * each reaching a different form of key, are shared by the tests. One test covers decodable option
 * tags and another the catalogue filters used when none decodes.
 */
#include "client/app/home/protocols/protocol_preference_option.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/api/control_plane/catalog/base64_url.h"

namespace corvane::home {
namespace {

using api::ControlPlaneProtocol;
using api::Json;

// Builds a whole tag, name and value. With padded false the trailing '=' signs are removed, giving
// the other accepted spelling of the same bytes.
std::string optionTag(const Json &protocol, bool padded = true) {
  std::string encoded = api::encodeBase64Url(protocol.dump());
  if (!padded) {
    while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
  }
  return "backend-available-protocol-option:" + encoded;
}

domain::VpnProfile profileWithTags(std::vector<std::string> tags) {
  domain::VpnProfile profile;
  profile.id = "region-de";
  profile.tags = std::move(tags);
  return profile;
}

// Keeps the order of the options, so comparing key lists checks order and dropped duplicates
// together.
std::vector<std::string> keysOf(const std::vector<ProtocolPreferenceOption> &options) {
  std::vector<std::string> keys;
  for (const ProtocolPreferenceOption &option : options) keys.push_back(option.key);
  return keys;
}

// Has both an id and a slug, so its key "backend:12" shows that the id wins. The next sample has
// no id and the third has neither, which leads to the slug form and then the type and name form.
const Json kWireGuard = {
    {"id", 12}, {"slug", "wg"}, {"name", "WireGuard"}, {"protocol_type", "wireguard"}};
const Json kVless = {
    {"slug", "vless-reality"}, {"name", "VLESS Reality"}, {"protocol_type", "vless"}};
const Json kTrojan = {{"name", "Trojan"}, {"protocol_type", "trojan"}};

TEST(ProtocolPreferenceOptionTest, KeysPreferTheIdThenTheSlugThenTypeAndName) {
  struct Case {
    Json payload;
    const char *key;
  };
  // The last row has id 0 next to a usable slug: the id is present, so the key is "backend:0" and
  // not the slug form.
  for (const Case &c : std::vector<Case>{
           {kWireGuard, "backend:12"},
           {kVless, "backend-slug:vless-reality"},
           {kTrojan, "backend-type:trojan:Trojan"},
           {Json{{"id", 0}, {"slug", "zero"}}, "backend:0"},
       }) {
    EXPECT_EQ(backendProtocolPreferenceKey(api::protocolFromPayload(c.payload)), c.key)
        << c.payload.dump();
  }
}

TEST(ProtocolPreferenceOptionTest, OptionTagsDecodeWithOrWithoutPadding) {
  const auto decoded = [](const std::string &tag) {
    // The function under test takes the value alone, so the tag name is cut off at the first
    // colon.
    return protocolFromAvailableOptionTag(tag.substr(tag.find(':') + 1));
  };
  EXPECT_EQ(decoded(optionTag(kWireGuard)), api::protocolFromPayload(kWireGuard));
  EXPECT_EQ(decoded(optionTag(kVless, /*padded=*/false)), api::protocolFromPayload(kVless));
  // Each value fails at a different stage: characters outside the alphabet, an array, JSON that
  // breaks off, a bare string and a byte that is not valid UTF-8. All must give none without an
  // exception escaping.
  for (const std::string &broken : {std::string("not base64!"), api::encodeBase64Url("[1,2]"),
                                    api::encodeBase64Url("{"), api::encodeBase64Url("\"text\""),
                                    api::encodeBase64Url("{\"name\":\"\xff\"}"), std::string()}) {
    EXPECT_EQ(protocolFromAvailableOptionTag(broken), std::nullopt) << broken;
  }
}

TEST(ProtocolPreferenceOptionTest, OptionTagsGiveTheOptionsAndSkipBrokenValues) {
  const domain::VpnProfile profile = profileWithTags({
      "backend",
      optionTag(kVless),
      "backend-available-protocol-option:%%%",
      optionTag(kWireGuard, false),
      // The same protocol again, under another name: the first one wins.
      optionTag(Json{{"id", 12}, {"name", "WireGuard again"}}),
      optionTag(kTrojan),
      // Catalogue filters are not consulted while option tags decode.
      "backend-available-protocol-type:openvpn",
  });
  const std::vector<ControlPlaneProtocol> catalogue = {
      api::protocolFromPayload({{"id", 40}, {"name", "OpenVPN"}, {"protocol_type", "openvpn"}})};
  // Of the five option tags, "%%%" does not decode and the second id 12 repeats a key, which
  // leaves three options in tag order. The OpenVPN entry in the catalogue would match the type
  // tag, so its absence shows that the filters were not used.
  const std::vector<ProtocolPreferenceOption> options =
      protocolPreferenceOptionsForProfile(catalogue, &profile);
  EXPECT_EQ(keysOf(options), (std::vector<std::string>{"backend-slug:vless-reality", "backend:12",
                                                       "backend-type:trojan:Trojan"}));
  // Both entries with id 12 share the key "backend:12", so the label is what shows that the first
  // was kept.
  EXPECT_EQ(options[1].label, "WireGuard");
  EXPECT_EQ(options[1].protocol, domain::VpnProtocol::wireGuard);
  EXPECT_EQ(options[1].backendProtocol, api::protocolFromPayload(kWireGuard));
  EXPECT_TRUE(protocolPreferenceOptionsForProfile(catalogue, nullptr).empty());
}

TEST(ProtocolPreferenceOptionTest, WithoutDecodableOptionsTheCatalogueFiltersApply) {
  // Two entries carry id 12. Both match the id tag, and the later copy is then dropped for its
  // repeated key, so the first row expects "backend:12" once.
  const std::vector<ControlPlaneProtocol> catalogue = {
      api::protocolFromPayload({{"id", 40}, {"name", "OpenVPN"}, {"protocol_type", "openvpn"}}),
      api::protocolFromPayload(kWireGuard),
      api::protocolFromPayload(kVless),
      api::protocolFromPayload(kTrojan),
      api::protocolFromPayload({{"id", 12}, {"name", "WireGuard copy"}}),
  };
  struct Case {
    const char *what;
    std::vector<std::string> tags;
    std::vector<std::string> keys;
  };
  // In the mixed-case row the tags name Trojan before OpenVPN, yet "backend:40" is expected first
  // because the result follows the catalogue. In the row with a broken option tag nothing decodes,
  // so the id tag beside it takes effect.
  const std::vector<Case> cases = {
      {"by id", {"backend-available-protocol-id:12"}, {"backend:12"}},
      {"by slug",
       {"backend-available-protocol-slug:vless-reality"},
       {"backend-slug:vless-reality"}},
      {"by type in mixed case",
       {"backend-available-protocol-type:TroJan", "backend-available-protocol-type:OpenVPN"},
       {"backend:40", "backend-type:trojan:Trojan"}},
      {"broken option tags only",
       {"backend-available-protocol-option:@@", "backend-available-protocol-id:40"},
       {"backend:40"}},
      {"nothing named", {"backend"}, {}},
  };
  for (const Case &c : cases) {
    const domain::VpnProfile profile = profileWithTags(c.tags);
    EXPECT_EQ(keysOf(protocolPreferenceOptionsForProfile(catalogue, &profile)), c.keys) << c.what;
  }
}

TEST(ProtocolPreferenceOptionTest, TheOptionInForceFollowsTheStoredKeyThenTheFamily) {
  // Two WireGuard options are offered, 12 before 13, so a choice by key can be told from a choice
  // by family.
  const std::vector<ProtocolPreferenceOption> options = protocolPreferenceOptionsFromProtocols({
      api::protocolFromPayload(kVless),
      api::protocolFromPayload(kWireGuard),
      api::protocolFromPayload(
          {{"id", 13}, {"name", "WireGuard 2"}, {"protocol_type", "wireguard"}}),
  });
  struct Case {
    const char *what;
    std::optional<std::string> key;
    std::optional<domain::VpnProtocol> protocol;
    std::optional<std::string> selected;
  };
  // With "backend:13" the key picks the second WireGuard option, although the family alone would
  // give the first. "local:wireGuard" equals no offered key, so the family decides and gives
  // "backend:12". An unknown key without a family selects nothing, which means Auto.
  const std::vector<Case> cases = {
      {"Auto", std::nullopt, std::nullopt, std::nullopt},
      {"stored key", "backend:13", domain::VpnProtocol::wireGuard, "backend:13"},
      {"local key of a family", "local:wireGuard", domain::VpnProtocol::wireGuard, "backend:12"},
      {"family alone", std::nullopt, domain::VpnProtocol::vless, "backend-slug:vless-reality"},
      {"key not offered here", "backend:99", std::nullopt, std::nullopt},
      {"family not offered here", std::nullopt, domain::VpnProtocol::openVpn, std::nullopt},
  };
  for (const Case &c : cases) {
    HomePreferences preferences;
    preferences.defaultProtocolKey = c.key;
    preferences.defaultProtocol = c.protocol;
    const std::optional<ProtocolPreferenceOption> selected =
        selectedProtocolOptionForProfile(options, preferences);
    // Reduces the selected option to its key, so that no selection and a wrong selection can both
    // be compared with the expected value.
    EXPECT_EQ(selected ? std::optional(selected->key) : std::nullopt, c.selected) << c.what;
  }
}

}  // namespace
}  // namespace corvane::home
