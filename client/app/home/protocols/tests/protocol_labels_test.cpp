/*
 * Checks the order in which label sources are tried, mostly with tables whose rows each remove or
 * add one source. Small helpers build the inputs: options go through the real payload parser,
 * while issued profiles are filled in by hand. A failing row prints its description, which tells
 * the cases of one loop apart.
 */
#include "client/app/home/protocols/protocol_labels.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::home {
namespace {

using api::Json;

// These texts differ from the English ones throughout, so a hard-coded English string would show
// up as a failure.
ProtocolTexts frenchTexts() {
  return ProtocolTexts{"Automatique", "Réservé aux comptes.", [](std::string_view reason) {
                         return "Indisponible : " + std::string(reason);
                       }};
}

// One protocol in always gives one option out, as a single key cannot be a duplicate, so front()
// has an element to return.
ProtocolPreferenceOption option(const Json &payload) {
  return protocolPreferenceOptionsFromProtocols({api::protocolFromPayload(payload)}).front();
}

// The profile's protocol is set apart from the response, which lets a test leave the response
// without a usable name and see the fallback.
api::IssuedProfile issued(Json response, domain::VpnProtocol protocol) {
  api::IssuedProfile profile;
  profile.profileId = "issued-1";
  profile.profile.protocol = protocol;
  profile.response = std::move(response);
  return profile;
}

TEST(ProtocolLabelsTest, UnavailableMessagesNameTheReason) {
  const ProtocolTexts english = ProtocolTexts::english();
  // The guest code selects a complete message of its own, while other codes are passed to the
  // formatting function and appear in its text.
  EXPECT_EQ(protocolUnavailableMessage("guest_policy_required", english),
            "This protocol is not available for guest access.");
  EXPECT_EQ(protocolUnavailableMessage("maintenance", english),
            "This protocol is not available right now. Reason: maintenance");
  EXPECT_EQ(protocolUnavailableMessage("maintenance", frenchTexts()), "Indisponible : maintenance");
}

TEST(ProtocolLabelsTest, SubtitlesShowTheDescriptionElseWhyTheOptionIsRefused) {
  struct Case {
    const char *what;
    Json payload;
    std::optional<std::string> subtitle;
  };
  // The rows go from a usable description to nothing at all. The second row has a description of
  // one space, which trims to empty, so the refusal reason is used. The fourth has a reason but
  // can_connect is true, so no subtitle results.
  const std::vector<Case> cases = {
      {"description trimmed",
       {{"id", 1}, {"description", "  Fast and light \n"}},
       "Fast and light"},
      {"blank description, refused for guests",
       {{"id", 1},
        {"description", " "},
        {"access", {{"can_connect", false}, {"reason", "guest_policy_required"}}}},
       "This protocol is not available for guest access."},
      {"refused with another reason",
       {{"id", 1}, {"access", {{"can_connect", false}, {"reason", "capacity"}}}},
       "This protocol is not available right now. Reason: capacity"},
      {"reason without a refusal",
       {{"id", 1}, {"access", {{"can_connect", true}, {"reason", "capacity"}}}},
       std::nullopt},
      {"nothing to say", {{"id", 1}}, std::nullopt},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(protocolOptionSubtitle(option(c.payload), ProtocolTexts::english()), c.subtitle)
        << c.what;
  }
}

TEST(ProtocolLabelsTest, OnlyTheAutoLabelIsTranslated) {
  EXPECT_EQ(displayProtocolLabel("Auto", frenchTexts()), "Automatique");
  EXPECT_EQ(displayProtocolLabel("WireGuard", frenchTexts()), "WireGuard");
  // The comparison is case-sensitive: lowercase "auto" is not the marker and comes back unchanged.
  EXPECT_EQ(displayProtocolLabel("auto", frenchTexts()), "auto");
}

TEST(ProtocolLabelsTest, IssuedLabelsPreferTheBackendsNamesThenTheProfilesProtocol) {
  struct Case {
    const char *what;
    Json response;
    const char *label;
  };
  // A blank name is treated like a missing one, so " " with slug "wg" gives "wg". Where "protocol"
  // is a string, neither field can be read and the label comes from the wireGuard value passed
  // below.
  const std::vector<Case> cases = {
      {"name", {{"protocol", {{"name", "WireGuard Fast"}, {"slug", "wg"}}}}, "WireGuard Fast"},
      {"slug when the name is blank", {{"protocol", {{"name", " "}, {"slug", "wg"}}}}, "wg"},
      {"protocol not an object", {{"protocol", "wg"}}, "WireGuard"},
      {"no protocol", Json::object(), "WireGuard"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(issuedProtocolLabel(issued(c.response, domain::VpnProtocol::wireGuard)), c.label)
        << c.what;
  }
}

TEST(ProtocolLabelsTest, TheLiveLabelFollowsTheConnectionsProgress) {
  // The rows below store a pointer to this profile, so it has to stay alive until the loop ends.
  const api::IssuedProfile active =
      issued({{"protocol", {{"name", "VLESS"}}}}, domain::VpnProtocol::vless);
  struct Case {
    const char *what;
    LiveProtocolLabelInputs inputs;
    const char *label;
  };
  // Fields a row does not name keep their defaults, so each row lists just the sources that
  // compete. In the second row the reconnect has no pending label, so the search moves on to the
  // issued "VLESS". In the fallback row without a label the search stops at "Auto" instead of
  // moving on. When the fallback is marked but the tunnel is connected, its label is ignored and
  // "VLESS" wins.
  const std::vector<Case> cases = {
      {"pending reconnect",
       {.selectionReconnectRunning = true,
        .pendingProtocolLabel = "Trojan",
        .activeIssuedProfile = &active,
        .connectingOrVerifying = true},
       "Trojan"},
      {"reconnect without a pending label",
       {.selectionReconnectRunning = true,
        .activeIssuedProfile = &active,
        .connectedOrReconnecting = true},
       "VLESS"},
      {"fallback candidate connecting",
       {.fallbackCandidateActive = true,
        .fallbackCandidateLabel = "Frankfurt / OpenVPN",
        .activeIssuedProfile = &active,
        .connectingOrVerifying = true},
       "Frankfurt / OpenVPN"},
      {"fallback candidate without a label",
       {.fallbackCandidateActive = true, .connectingOrVerifying = true},
       "Auto"},
      {"fallback marked but connected",
       {.fallbackCandidateActive = true,
        .fallbackCandidateLabel = "Frankfurt / OpenVPN",
        .activeIssuedProfile = &active,
        .connectedOrReconnecting = true},
       "VLESS"},
      {"issued profile while disconnected",
       {.activeIssuedProfile = &active, .selectedOptionLabel = "WireGuard"},
       "WireGuard"},
      {"nothing pinned", {}, "Auto"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(liveProtocolLabel(c.inputs), c.label) << c.what;
  }
}

TEST(ProtocolLabelsTest, RegionSlugsComeFromTheRegionTagElseTheFilterTag) {
  domain::VpnProfile profile;
  // The filter tag is listed first on purpose: "de" still wins, so the choice depends on the kind
  // of tag and not on its position.
  profile.tags = {"backend-filter-region-slug:de-filter", "backend-region-slug:de"};
  EXPECT_EQ(regionSlugForProfile(profile), "de");
  profile.tags = {"backend-filter-region-slug:de-filter"};
  EXPECT_EQ(regionSlugForProfile(profile), "de-filter");
  profile.tags = {"backend"};
  EXPECT_EQ(regionSlugForProfile(profile), std::nullopt);
}

}  // namespace
}  // namespace corvane::home
