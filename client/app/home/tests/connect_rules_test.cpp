/*
 * Checks single rules of the connect flow without playing a whole connect run. Timeouts, labels,
 * protocol matching and failure texts are called directly with small inputs, mostly from tables
 * whose loops add the case to the failure text. The lifecycle and reconnect tests instead set the
 * page's state through the seam, make one call and read back the state, the disconnect count or
 * the events.
 */
#include <gtest/gtest.h>

#include "client/app/home/tests/controller_fakes.h"

namespace corvane::home {
namespace {

using namespace std::chrono_literals;
using testing::ControllerHarness;

// The two seconds are added only once the worst case reaches five seconds, so the result jumps
// there: 4999 ms gives 5 s, while 5 s gives 7 s. Taking the larger of five seconds and the sum
// would turn 4999 ms into 6999 ms and fail the second case.
TEST(VerificationTimeoutTest, AtLeastFiveSecondsElseTheWorstCasePlusTwo) {
  struct Case {
    std::chrono::milliseconds worstCase;
    std::chrono::milliseconds timeout;
  };
  const std::vector<Case> cases = {{0ms, 5s}, {4999ms, 5s}, {5s, 7s}, {30s, 32s}};
  for (const Case &c : cases) {
    testing::FakeControlPlane plane;
    plane.worstCase = c.worstCase;
    EXPECT_EQ(HomePageState::connectionVerificationAttemptTimeout(plane), c.timeout)
        << c.worstCase.count();
  }
}

// The rows follow the order of preference: the candidate's own name, the catalogue entry by id,
// the catalogue entry by slug, the candidate's slug, the selection's slug, then no label.
TEST(FallbackProtocolLabelTest, NamesTheCandidateProtocolFromTheBestSourceAtHand) {
  ControllerHarness h;
  api::ControlPlaneProtocol trojan;
  trojan.id = 8;
  trojan.slug = "trojan-tls";
  trojan.name = "Trojan TLS";
  // Only id 8 is in the catalogue, so the row with id 9 finds no entry and falls through to the
  // raw slug.
  h.seam().selection().backendProtocols = {trojan};

  struct Case {
    const char *name;
    Json selection;
    Json candidate;
    std::optional<std::string> label;
  };
  const std::vector<Case> cases = {
      {"RawName", {{"protocol_id", 8}}, {{"protocol_name", "Trojan (fast)"}}, "Trojan (fast)"},
      {"CatalogueById", {{"protocol_id", 8}}, Json::object(), "Trojan TLS"},
      {"CatalogueBySlug", {{"protocol_slug", "trojan-tls"}}, Json::object(), "Trojan TLS"},
      {"RawSlug", {{"protocol_id", 9}}, {{"protocol_slug", "wg"}}, "wg"},
      {"SelectionSlug", {{"protocol_slug", "hy2"}}, Json::object(), "hy2"},
      {"Nothing", Json::object(), Json::object(), std::nullopt},
  };
  for (const Case &c : cases) {
    api::ConnectionFallbackCandidate candidate;
    candidate.selection = c.selection;
    candidate.candidate = c.candidate;
    EXPECT_EQ(h.page->fallbackProtocolLabel(candidate), c.label) << c.name;
  }
}

// The two halves fall back separately: a server without a name shows its id, 42, beside a protocol
// known by its slug, and a half with nothing at all shows its placeholder.
TEST(FallbackCandidateLabelTest, FallsBackFromNamesToSlugsToIdsToPlaceholders) {
  api::ConnectionFallbackCandidate numbered;
  numbered.candidate = Json{{"server_id", 42}, {"protocol_slug", "wg"}};
  EXPECT_EQ(api::label(numbered), "42 / wg");
  api::ConnectionFallbackCandidate empty;
  EXPECT_EQ(api::label(empty), "server / protocol");
}

// An id on the issued side settles the match: id 8 is refused although its slug equals the pinned
// one. The slug decides when no id is given. Names are compared without case or outer spaces, and
// count only together with an equal protocol type.
TEST(IssuedUsesProtocolTest, MatchesByIdOrSlugElseByNameAndType) {
  api::ControlPlaneProtocol pinned;
  pinned.id = 7;
  pinned.slug = "vless-reality";
  pinned.name = "VLESS Reality";
  pinned.protocolType = "singbox";

  struct Case {
    const char *name;
    Json protocol;
    bool uses;
  };
  const std::vector<Case> cases = {
      {"SameId", {{"id", 7}}, true},
      {"OtherIdSameSlug", {{"id", 8}, {"slug", "vless-reality"}}, false},
      {"SlugOnly", {{"slug", "vless-reality"}}, true},
      {"NameAndType", {{"name", "  vless reality "}, {"protocol_type", "singbox"}}, true},
      {"NameOtherType", {{"name", "VLESS Reality"}, {"protocol_type", "xray"}}, false},
      // Issued answers name the family "protocol_type"; a bare "type" is no such member.
      {"NameAndBareType", {{"name", "VLESS Reality"}, {"type", "singbox"}}, false},
      {"Nothing", Json::object(), false},
  };
  for (const Case &c : cases) {
    api::IssuedProfile issued;
    // The match reads the "protocol" member of the response, so each row is wrapped in one.
    issued.response = Json{{"protocol", c.protocol}};
    EXPECT_EQ(issuedUsesProtocol(issued, pinned), c.uses) << c.name;
  }
}

// An error of nothing but spaces is empty after trimming and so gives the standard text, just like
// a missing one would not be told apart by the user.
TEST(NativeDisconnectedFailureTest, TheTrimmedNativeErrorElseTheStandardText) {
  EXPECT_EQ(HomePageState::nativeDisconnectedConnectFailure(testing::snapshotAt(
                domain::VpnConnectionStage::disconnected, std::nullopt, " Peer gone. ")),
            "Peer gone.");
  EXPECT_EQ(HomePageState::nativeDisconnectedConnectFailure(
                testing::snapshotAt(domain::VpnConnectionStage::disconnected, std::nullopt, "  ")),
            "Native VPN tunnel stopped before reporting connected.");
}

// Pausing leaves the attempt running; only detaching stops it. The clock never moves, so the
// disconnect must be requested within the call itself. An idle page requests none.
TEST(LifecycleTest, LeavingTheAppWhileConnectingStopsTheTunnelWithoutWaiting) {
  ControllerHarness h;
  h.seam().connection().connectionState = ConnectionStateType::connecting;
  h.page->didChangeAppLifecycleState(AppLifecycleState::paused);
  EXPECT_EQ(h.platform->disconnects, 0);
  h.page->didChangeAppLifecycleState(AppLifecycleState::detached);
  EXPECT_EQ(h.platform->disconnects, 1);

  ControllerHarness idle;
  idle.page->didChangeAppLifecycleState(AppLifecycleState::detached);
  EXPECT_EQ(idle.platform->disconnects, 0);
}

TEST(ReconnectEntryTest, ASessionThatNeverConnectedReportsNoNetworkLoss) {
  ControllerHarness h;
  h.seam().connection().wantsVpnConnected = true;
  h.seam().connection().connectionState = ConnectionStateType::connecting;
  api::IssuedProfile issued;
  issued.profileId = "p1";
  // With an issued profile in place, the empty event list cannot be put down to having no profile
  // to report on.
  h.seam().connection().activeIssuedProfile = issued;
  h.page->enterReconnecting("Network went away.");
  EXPECT_EQ(h.page->connection().connectionState, ConnectionStateType::reconnecting);
  EXPECT_FALSE(h.page->reconnection().sessionInterrupted);
  EXPECT_TRUE(h.neighbours->events.empty());

  // A stale generation or a stop in progress leaves the state alone.
  ControllerHarness other;
  HomePageTestSeam::of(*other.page).connection().wantsVpnConnected = true;
  HomePageTestSeam::of(*other.page).connection().connectionState = ConnectionStateType::connected;
  // One past the current generation, so the call counts as belonging to another connection and is
  // ignored.
  other.page->enterReconnecting("lost", other.page->connection().connectionGeneration + 1);
  EXPECT_EQ(other.page->connection().connectionState, ConnectionStateType::connected);
  // This call passes no generation, which leaves the disconnect in flight as the reason the state
  // stays connected.
  HomePageTestSeam::of(*other.page).reconnect().nativeDisconnectInFlight = true;
  other.page->enterReconnecting("lost");
  EXPECT_EQ(other.page->connection().connectionState, ConnectionStateType::connected);
}

}  // namespace
}  // namespace corvane::home
