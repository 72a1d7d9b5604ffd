/*
 * Drives a `PublicAddressDisplay` on a page with a hand-moved clock and a scripted lookup, and
 * checks when lookups run, what they write to the page's network state and what they report. A
 * test puts the page into a connection state, queues answers, calls `ensure()` and advances the
 * clock; the lookup records what it was asked. Answers must be queued before the clock reaches the
 * lookup, because a lookup finding the script empty answers nothing. Setting `gate` holds a lookup
 * in flight, which lets a test change the page underneath it.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/app/api/async_completer.h"
#include "client/app/api/testing/fake_clock.h"
#include "client/app/api/testing/task_runner.h"
#include "client/app/home/public_address/public_address_display.h"
#include "client/app/home/tests/controller_fakes.h"

namespace corvane::home {
namespace {

using namespace std::chrono_literals;
using api::DisplayAddress;
using api::testing::TaskProbe;
using State = ConnectionStateType;

// `kOwnAddress` is the address seen without the tunnel and serves as the baseline, `kExitAddress`
// the one seen through it. Both lie in ranges reserved for documentation, so they belong to no
// real host.
constexpr const char *kOwnAddress = "203.0.113.5";
constexpr const char *kExitAddress = "198.51.100.9";

// Answers from a script (nothing once it runs out); optionally holds every lookup until
// `gate` completes or the lookup's token fires.
class FakeLookup {
 public:
  struct Call {
    std::optional<std::string> ignoreAddress;
    bool requireBehindCorvane = false;
  };
  // One scripted result: an address, nothing, or an exception. `fails` wins over `answer`, and a
  // default-constructed outcome means the lookup ended normally without an address.
  struct Outcome {
    std::optional<DisplayAddress> answer;
    bool fails = false;
  };

  std::vector<Call> calls;
  std::deque<Outcome> outcomes;
  // Once completed, the gate stays set and completed, so lookups that start afterwards pass
  // straight through it.
  std::optional<api::AsyncCompleter<>> gate;
  int cancelled = 0;

  void answer(std::string address, bool behind = false) {
    outcomes.push_back({DisplayAddress{std::move(address), behind}});
  }

  // The returned function captures `this`, so the `FakeLookup` must outlive every display that
  // holds it.
  PublicAddressLookup function() {
    return [this](std::optional<std::string> ignore, api::CorvaneRequestCancellation token,
                  bool requireBehind) { return run(std::move(ignore), token, requireBehind); };
  }

 private:
  // The parameters are taken by value because this is a coroutine: they are kept in its frame,
  // whereas references to the caller's arguments could dangle once it suspends.
  QCoro::Task<std::optional<DisplayAddress>> run(std::optional<std::string> ignore,
                                                 api::CorvaneRequestCancellation token,
                                                 bool requireBehind) {
    // Recorded before the gate, so a lookup that is still held already counts in `calls`.
    calls.push_back({std::move(ignore), requireBehind});
    if (gate) {
      const api::AsyncCompleter<> held = *gate;
      try {
        co_await api::untilCancelled(held.future(), token);
      } catch (const api::CorvaneRequestCancelled &) {
        // A cancelled lookup leaves the script untouched: the outcome it would have taken goes to
        // the next lookup.
        ++cancelled;
        co_return std::nullopt;
      }
    }
    // An exhausted script answers nothing instead of failing, so a test can let all eight tries
    // run without queueing eight outcomes.
    if (outcomes.empty()) co_return std::nullopt;
    const Outcome next = outcomes.front();
    // Removed before the possible throw, so a failing outcome is used up like any other and does
    // not repeat.
    outcomes.pop_front();
    if (next.fails) throw std::runtime_error("lookup failed");
    co_return next.answer;
  }
};

// Takes the telemetry and catalogue roles in one object and records connection events. The
// public-address calls are added on top by `WithPublicAddressDisplay`, so the page reaches the
// display the same way it reaches its other neighbours.
class EventNeighbours : public HomeTelemetry, public HomeCatalogue {
 public:
  std::vector<testing::RecordedEvent> events;
  void reportConnectionEvent(const std::string &profileId, const std::string &type,
                             std::optional<std::string> reason,
                             std::optional<std::int64_t> duration, Json metadata) override {
    events.push_back({profileId, type, std::move(reason), duration, std::move(metadata)});
  }
};

// The page's neighbours as the application builds them: the display behind the seam.
class PageNeighbours final : public WithPublicAddressDisplay<EventNeighbours> {
 public:
  using WithPublicAddressDisplay::WithPublicAddressDisplay;
};

class PublicAddressTest : public ::testing::Test {
 protected:
  std::shared_ptr<api::testing::FakeClock> clock = std::make_shared<api::testing::FakeClock>();
  std::shared_ptr<testing::FakeVpnPlatform> platform = std::make_shared<testing::FakeVpnPlatform>();
  // Declared before `display`, whose lookup function points back into this object; members are
  // destroyed in reverse order, so the fixture lets go of its display first.
  FakeLookup lookup;
  std::shared_ptr<PublicAddressDisplay> display =
      PublicAddressDisplay::create(clock, lookup.function());
  std::shared_ptr<PageNeighbours> neighbours = std::make_shared<PageNeighbours>(display);
  std::shared_ptr<HomePageState> page;
  // Counts the page's change notifications. Tests compare it before and after a step, since other
  // page activity may add to it too.
  int rebuilds = 0;

  PublicAddressTest() {
    HomePageEnvironment environment;
    environment.clock = clock;
    environment.platform = platform;
    testing::giveRoles(environment, neighbours);
    environment.onChanged = [this] { ++rebuilds; };
    page = HomePageState::create(std::move(environment));
    HomePageTestSeam::of(*page).settings().capabilities.supportsLifecycle = true;
    // Without a control plane the page would never be allowed to look up, and tests expecting a
    // call would see none.
    HomePageTestSeam::of(*page).controlPlane() = std::make_shared<testing::FakeControlPlane>();
    HomePageTestSeam::of(*page).selection().servers = {
        testing::backendLocation("loc-de", "Frankfurt")};
    // "auto" together with the one backend location above makes a connected lookup require an
    // address behind the service; `RequireBehindTest` varies this selection.
    HomePageTestSeam::of(*page).selection().selectedServerId = "auto";
  }

  void ensure() { display->ensurePublicIpLookupForCurrentState(*page); }

  // In steps, so each pause between tries gets its turn.
  void advance(std::chrono::milliseconds total, std::chrono::milliseconds step = 100ms) {
    // Steps are not cut short at the end, so a total that is no multiple of the step overshoots:
    // 250 ms in 100 ms steps moves the clock 300 ms. Tests that need finer timing pass a smaller
    // step.
    for (std::chrono::milliseconds done{0}; done < total; done += step) clock->advance(step);
  }

  // Leaves the page connected with the exit address shown, one lookup recorded, the script empty
  // and the next repeat 60 s away. The state is written directly, so none of the page's own
  // connect steps run.
  void connectWithAddressShown() {
    HomePageTestSeam::of(*page).connection().connectionState = State::connected;
    HomePageTestSeam::of(*page).network().preVpnPublicIp = kOwnAddress;
    lookup.answer(kExitAddress);
    ensure();
    advance(8s);
    ASSERT_EQ(page->network().publicIpText, kExitAddress);
  }
};

// --- when a lookup starts ---------------------------------------------------------------------

struct ScheduleCase {
  const char *name;
  State state;
  bool runsAtOnce;
  std::optional<std::chrono::seconds> delay;  // a timer for this long; none: no timer
  // GoogleTest finds this through argument-dependent lookup and prints the case name in failure
  // messages instead of the raw bytes of the struct.
  friend void PrintTo(const ScheduleCase &c, std::ostream *out) { *out << c.name; }
};

class ScheduleTest : public PublicAddressTest,
                     public ::testing::WithParamInterface<ScheduleCase> {};

TEST_P(ScheduleTest, StartsArmsOrStaysQuietByState) {
  const ScheduleCase &c = GetParam();
  HomePageTestSeam::of(*page).connection().connectionState = c.state;
  // Taken before `ensure()`; the clock moves only when the test advances it, so the due time can
  // be compared exactly.
  const auto start = clock->monotonicNow();
  ensure();

  EXPECT_EQ(lookup.calls.size(), c.runsAtOnce ? 1u : 0u);
  EXPECT_EQ(display->hasLookupTimer(), c.delay.has_value());
  if (!c.delay) {
    // With nothing scripted, the first try of an immediate run comes back empty and the run waits
    // for its next try, so it still counts as checking. States that start nothing are not checking
    // at all.
    EXPECT_EQ(display->isChecking(), c.runsAtOnce);
    return;
  }
  EXPECT_EQ(display->publicIpLookupDueAt(), start + *c.delay);
  EXPECT_TRUE(display->isChecking());
  // For the 8 s case this stops at 7.9 s, where no lookup may have run; the last 100 ms then
  // brings exactly one.
  advance(*c.delay - 100ms);
  EXPECT_TRUE(lookup.calls.empty());
  advance(100ms);
  EXPECT_EQ(lookup.calls.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    States, ScheduleTest,
    ::testing::Values(ScheduleCase{"Disconnected", State::disconnected, true, std::nullopt},
                      ScheduleCase{"Failed", State::error, true, std::nullopt},
                      ScheduleCase{"ConnectedWaitsEightSeconds", State::connected, false, 8s},
                      ScheduleCase{"Connecting", State::connecting, false, std::nullopt},
                      ScheduleCase{"Verifying", State::verifying, false, std::nullopt},
                      ScheduleCase{"Reconnecting", State::reconnecting, false, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

struct BlockedCase {
  const char *name;
  std::function<void(HomePageState &, PublicAddressDisplay &)> setUp;
  bool looksUp;
  friend void PrintTo(const BlockedCase &c, std::ostream *out) { *out << c.name; }
};

class BlockedTest : public PublicAddressTest, public ::testing::WithParamInterface<BlockedCase> {};

// The page is disconnected, where a permitted lookup starts at once, so a missing call can be put
// down to the condition set by the case.
TEST_P(BlockedTest, LooksUpOnlyWhenAllowed) {
  HomePageTestSeam::of(*page).connection().connectionState = State::disconnected;
  GetParam().setUp(*page, *display);
  ensure();
  // Longer than both the 8 s connected delay and the 7 s that eight tries take, so a lookup that
  // was merely late would still be caught.
  advance(10s);
  EXPECT_EQ(!lookup.calls.empty(), GetParam().looksUp);
  // Holds for the permitted case too: a run made while disconnected arms no repeat, even when it
  // found nothing.
  EXPECT_FALSE(display->hasLookupTimer());
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, BlockedTest,
    ::testing::Values(BlockedCase{"Foreground",
                                  [](HomePageState &, PublicAddressDisplay &d) {
                                    d.setAppLifecycleState(AppLifecycleState::resumed);
                                  },
                                  true},
                      BlockedCase{"Hidden",
                                  [](HomePageState &, PublicAddressDisplay &d) {
                                    d.setAppLifecycleState(AppLifecycleState::hidden);
                                  },
                                  false},
                      BlockedCase{"Inactive",
                                  [](HomePageState &, PublicAddressDisplay &d) {
                                    // Inactive blocks a lookup just as hidden does. With no
                                    // notification at all lookups are allowed, as the tests that
                                    // never set a lifecycle state show.
                                    d.setAppLifecycleState(AppLifecycleState::inactive);
                                  },
                                  false},
                      BlockedCase{"ProtocolTestOwnsTheTunnel",
                                  [](HomePageState &p, PublicAddressDisplay &) {
                                    p.claimProtocolTestTunnel(std::nullopt);
                                  },
                                  false},
                      BlockedCase{"PageDisposed",
                                  [](HomePageState &p, PublicAddressDisplay &) { p.dispose(); },
                                  false},
                      BlockedCase{"NoControlPlane",
                                  [](HomePageState &p, PublicAddressDisplay &) {
                                    HomePageTestSeam::of(p).controlPlane().reset();
                                  },
                                  false},
                      BlockedCase{"OwnAddressAlreadyShown",
                                  [](HomePageState &p, PublicAddressDisplay &) {
                                    // An address shown while disconnected is the user's own and is
                                    // not refreshed, so there is nothing to look up.
                                    HomePageTestSeam::of(p).network().publicIpText = kOwnAddress;
                                  },
                                  false}),
    [](const auto &info) { return std::string(info.param.name); });

// --- one run: tries, answers and the baseline ---------------------------------------------

TEST_F(PublicAddressTest, WhileDisconnectedTheAnswerIsShownAndBecomesTheBaseline) {
  // An older baseline that differs from the answer, so the test can tell that it was replaced.
  HomePageTestSeam::of(*page).network().preVpnPublicIp = "192.0.2.1";
  lookup.answer(kOwnAddress);
  ensure();

  ASSERT_EQ(lookup.calls.size(), 1u);
  // The baseline is not excluded while disconnected. If it were, a user whose address had not
  // changed would never see it again.
  EXPECT_EQ(lookup.calls[0].ignoreAddress, std::nullopt);
  EXPECT_FALSE(lookup.calls[0].requireBehindCorvane);
  EXPECT_EQ(page->network().publicIpText, kOwnAddress);
  EXPECT_EQ(page->network().preVpnPublicIp, kOwnAddress);
  EXPECT_FALSE(display->isChecking());
  // The user's own address stays: no more lookups.
  advance(5min, 1s);
  // Five minutes cover five repeat intervals, so no timer was left behind; this explicit request
  // finds an address already shown and starts nothing either.
  ensure();
  EXPECT_EQ(lookup.calls.size(), 1u);
}

TEST_F(PublicAddressTest, WhileConnectedTheExitAddressLeavesTheBaselineAlone) {
  connectWithAddressShown();
  ASSERT_EQ(lookup.calls.size(), 1u);
  // The baseline is passed as the address never to answer, so a reply that still shows the user's
  // own address cannot be displayed as the exit.
  EXPECT_EQ(lookup.calls[0].ignoreAddress, kOwnAddress);
  // The selected Auto server is a backend location.
  EXPECT_TRUE(lookup.calls[0].requireBehindCorvane);
  EXPECT_EQ(page->network().preVpnPublicIp, kOwnAddress);
}

struct RequireBehindCase {
  const char *name;
  bool issued;
  std::string selection;
  bool expected;
  friend void PrintTo(const RequireBehindCase &c, std::ostream *out) { *out << c.name; }
};

class RequireBehindTest : public PublicAddressTest,
                          public ::testing::WithParamInterface<RequireBehindCase> {};

// The requirement makes sense only for a tunnel of the service: behind an imported profile the
// backend would not count the exit as its own, and a required lookup could never answer.
TEST_P(RequireBehindTest, AsksTheBackendOnlyForItsOwnTunnels) {
  const RequireBehindCase &c = GetParam();
  domain::VpnProfile imported;
  imported.id = "imported";
  imported.rawConfig = "[Interface]";
  HomePageTestSeam::of(*page).selection().servers.push_back(
      VpnServer{imported, std::nullopt, ServerHealthStatus::ready});
  HomePageTestSeam::of(*page).selection().selectedServerId = c.selection;
  // An active issued profile outweighs the selection: "imported" alone gives false, the same
  // selection with an issued profile gives true.
  if (c.issued)
    HomePageTestSeam::of(*page).connection().activeIssuedProfile =
        testing::issuedProfile("p1", 11, 7, "vless");
  HomePageTestSeam::of(*page).connection().connectionState = State::connected;
  ensure();
  advance(8s);
  ASSERT_FALSE(lookup.calls.empty());
  // The script is empty, so the run keeps retrying, but its first call already carries the
  // requirement.
  EXPECT_EQ(lookup.calls[0].requireBehindCorvane, c.expected);
}

// "gone" matches no listed server. An unknown selection is treated like an imported one, not like
// a backend location.
INSTANTIATE_TEST_SUITE_P(
    Selections, RequireBehindTest,
    ::testing::Values(RequireBehindCase{"AutoBackendLocation", false, "auto", true},
                      RequireBehindCase{"ListedBackendLocation", false, "loc-de", true},
                      RequireBehindCase{"ImportedProfile", false, "imported", false},
                      RequireBehindCase{"ImportedButIssued", true, "imported", true},
                      RequireBehindCase{"UnknownSelection", false, "gone", false}),
    [](const auto &info) { return std::string(info.param.name); });

struct TriesCase {
  const char *name;
  State state;
  bool fails;  // else answers nothing
  std::size_t tries;
  friend void PrintTo(const TriesCase &c, std::ostream *out) { *out << c.name; }
};

class TriesTest : public PublicAddressTest, public ::testing::WithParamInterface<TriesCase> {};

// An empty answer is retried while a failure ends the run at once, which is why the failing cases
// expect a single try.
TEST_P(TriesTest, RetriesOneSecondApartOnlyWhileNothingIsShown) {
  const TriesCase &c = GetParam();
  HomePageTestSeam::of(*page).connection().connectionState = c.state;
  // Ten outcomes are more than the eight tries allowed, so the run stops because of its own limit
  // and not because the script ran out.
  for (int i = 0; i < 10; ++i) lookup.outcomes.push_back({std::nullopt, c.fails});
  ensure();
  if (c.state == State::connected) advance(8s);
  ASSERT_EQ(lookup.calls.size(), 1u);
  // Millisecond steps, because the default step would overshoot to 1000 ms and already start the
  // second try.
  advance(999ms, 1ms);
  EXPECT_EQ(lookup.calls.size(), 1u);
  advance(1ms, 1ms);
  // The cap of two fits both kinds of case: min(8, 2) = 2 after an empty answer, min(1, 2) = 1
  // after a failure.
  EXPECT_EQ(lookup.calls.size(), std::min<std::size_t>(c.tries, 2u));
  // The eight tries fall 0 to 7 s after the first, so these 10 s hold all of them yet stay short
  // of the 60 s repeat of a connected page.
  advance(10s);
  EXPECT_EQ(lookup.calls.size(), c.tries);
  EXPECT_EQ(page->network().publicIpText, std::nullopt);
  // `isChecking()` would not do here: a connected page has its repeat timer armed after the run,
  // so only the lookup itself must be over.
  EXPECT_FALSE(display->lookupInFlight());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TriesTest,
    ::testing::Values(TriesCase{"DisconnectedNothingAnswered", State::disconnected, false, 8},
                      TriesCase{"DisconnectedLookupFails", State::disconnected, true, 1},
                      // The exit address equals the baseline: every try answers nothing.
                      TriesCase{"ConnectedNothingAnswered", State::connected, false, 8},
                      TriesCase{"ConnectedLookupFails", State::connected, true, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PublicAddressTest, TheSecondTryAfterNothingStillFillsTheDisplay) {
  lookup.outcomes.push_back({});
  lookup.answer(kOwnAddress);
  ensure();
  advance(1s);
  EXPECT_EQ(lookup.calls.size(), 2u);
  EXPECT_EQ(page->network().publicIpText, kOwnAddress);
}

TEST_F(PublicAddressTest, ABlankAnswerCountsAsNoAnswer) {
  // An address of spaces must not be shown, nor end the run as a success; the second try one
  // second later supplies the real one.
  lookup.answer("  ");
  lookup.answer(kOwnAddress);
  ensure();
  advance(1s);
  EXPECT_EQ(page->network().publicIpText, kOwnAddress);
}

// --- the repeat while connected ---------------------------------------------------------

TEST_F(PublicAddressTest, WhileConnectedTheExitAddressIsLookedUpAgainEverySixtySeconds) {
  connectWithAddressShown();
  // The clock stopped at the step in which the address arrived, so the 60 s count from now.
  EXPECT_EQ(display->publicIpLookupDueAt(), clock->monotonicNow() + 60s);
  EXPECT_TRUE(display->hasLookupTimer());

  advance(59s + 900ms);
  EXPECT_EQ(lookup.calls.size(), 1u);
  // Queued at 59.9 s, just ahead of the repeat that will take it.
  lookup.answer("198.51.100.10");
  advance(100ms);
  EXPECT_EQ(lookup.calls.size(), 2u);
  EXPECT_EQ(page->network().publicIpText, "198.51.100.10");

  // A repeat without an answer, then a failed one: each keeps the shown address, gets one
  // try, and the next follows 60 s later.
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "fails" : "nothing");
    // `calls` keeps growing over the whole test, so each pass counts from its own start.
    const std::size_t before = lookup.calls.size();
    lookup.outcomes.push_back({std::nullopt, fails});
    advance(60s);
    EXPECT_EQ(lookup.calls.size(), before + 1);
    advance(59s);
    // In the first pass the repeat has just come back empty. No further call for 59 s shows that
    // the one-second retries are not used while an address is shown.
    EXPECT_EQ(lookup.calls.size(), before + 1);
    EXPECT_EQ(page->network().publicIpText, "198.51.100.10");
    advance(1s);
    EXPECT_EQ(lookup.calls.size(), before + 2);
    lookup.answer("198.51.100.10");
    advance(100ms);
  }
}

TEST_F(PublicAddressTest, WhileConnectedWithNothingShownTheWholeRunRepeats) {
  HomePageTestSeam::of(*page).connection().connectionState = State::connected;
  ensure();
  // The tries run at 8, 9, and so on up to 15 s, which makes eight.
  advance(8s + 7s);
  EXPECT_EQ(lookup.calls.size(), 8u);
  EXPECT_TRUE(display->hasLookupTimer());
  lookup.outcomes.push_back({});
  lookup.answer(kExitAddress);
  advance(60s + 1s);
  // The repeat is a full run with retries: its first try finds nothing and its second brings the
  // address, so 8 + 2 = 10.
  EXPECT_EQ(lookup.calls.size(), 10u);
  EXPECT_EQ(page->network().publicIpText, kExitAddress);
}

// --- dropping the shown address -------------------------------------------------------------

TEST_F(PublicAddressTest, ClearingDropsTheAddressAndTheDueTimeButKeepsTheBaseline) {
  connectWithAddressShown();
  display->clearPublicIp(*page);
  EXPECT_EQ(page->network().publicIpText, std::nullopt);
  EXPECT_EQ(page->network().preVpnPublicIp, kOwnAddress);
  EXPECT_EQ(display->publicIpLookupDueAt(), std::nullopt);
  EXPECT_FALSE(display->hasLookupTimer());

  // The 8 s delay starts again.
  const auto clearedAt = clock->monotonicNow();
  ensure();
  // Eight seconds from the clearing, not what was left of the 60 s repeat: the forgotten due time
  // makes this count as a first lookup again.
  EXPECT_EQ(display->publicIpLookupDueAt(), clearedAt + 8s);
}

TEST_F(PublicAddressTest, ThePagesOwnClearAfterAStateChangeRestartsTheConnectedDelay) {
  connectWithAddressShown();
  // Halfway through the repeat interval, so a surviving due time would lie 30 s ahead and could
  // not be mistaken for the fresh 8 s.
  advance(30s);
  HomePageTestSeam::of(*page).connection().wantsVpnConnected = true;
  page->enterReconnecting("Network lost.");
  ASSERT_EQ(page->connection().connectionState, State::reconnecting);
  EXPECT_EQ(page->network().publicIpText, std::nullopt);
  EXPECT_FALSE(display->hasLookupTimer());

  // Back to connected: the old 60 s repeat does not carry over.
  HomePageTestSeam::of(*page).connection().connectionState = State::connected;
  const auto backAt = clock->monotonicNow();
  ensure();
  // The page's catalogue seam forwards just pause and ensure, and neither is told to forget the
  // due time. The display has to recognise by itself that the time belongs to an earlier
  // connection state.
  EXPECT_EQ(display->publicIpLookupDueAt(), backAt + 8s);
}

TEST_F(PublicAddressTest, ADisconnectClearsTheExitAddressAndLooksUpTheNewBaselineAtOnce) {
  // Shown address and baseline differ on purpose, so the copy made by the connect is visible.
  HomePageTestSeam::of(*page).network().publicIpText = kOwnAddress;
  HomePageTestSeam::of(*page).network().preVpnPublicIp = "192.0.2.1";
  TaskProbe<void> connect(page->connectPreview());
  // The connect copied the shown address into the baseline and cleared it.
  EXPECT_EQ(page->network().preVpnPublicIp, kOwnAddress);
  EXPECT_EQ(page->network().publicIpText, std::nullopt);
  advance(1400ms);
  ASSERT_TRUE(connect.done());
  ASSERT_EQ(page->connection().connectionState, State::connected);
  // The test has not called `ensure()` here; the page asked for the lookup itself on becoming
  // connected.
  EXPECT_TRUE(display->isChecking());
  lookup.answer(kExitAddress);
  advance(8s);
  ASSERT_EQ(lookup.calls.size(), 1u);
  EXPECT_EQ(lookup.calls[0].ignoreAddress, kOwnAddress);
  EXPECT_EQ(page->network().publicIpText, kExitAddress);

  // Must be queued before the disconnect, because the lookup runs within that call, with no clock
  // step in between.
  lookup.answer("203.0.113.77");
  page->disconnectPreview();
  ASSERT_EQ(lookup.calls.size(), 2u);
  // The old baseline is no longer excluded once disconnected, so the user's address is accepted
  // whether or not it changed.
  EXPECT_EQ(lookup.calls[1].ignoreAddress, std::nullopt);
  EXPECT_EQ(page->network().publicIpText, "203.0.113.77");
  EXPECT_EQ(page->network().preVpnPublicIp, "203.0.113.77");
  EXPECT_FALSE(display->hasLookupTimer());
}

// --- stale runs -------------------------------------------------------------------------

struct StaleCase {
  const char *name;
  State state;
  std::function<void(HomePageState &, PublicAddressDisplay &)> duringLookup;
  friend void PrintTo(const StaleCase &c, std::ostream *out) { *out << c.name; }
};

class StaleRunTest : public PublicAddressTest, public ::testing::WithParamInterface<StaleCase> {};

// The lookup is held while the case changes the page, then released with an answer that no longer
// applies. A late answer written anyway could show an address from the wrong connection or spoil
// the baseline.
TEST_P(StaleRunTest, ARunThatOutlivesItsStateWritesNothing) {
  const StaleCase &c = GetParam();
  HomePageTestSeam::of(*page).connection().connectionState = c.state;
  HomePageTestSeam::of(*page).network().preVpnPublicIp = kOwnAddress;
  lookup.gate.emplace();
  // The only scripted answer: a new run that starts after the change gets nothing, so an address
  // on the page could come only from the stale run.
  lookup.answer("198.51.100.200");
  ensure();
  // Lets the connected cases reach their lookup. In the disconnected cases it has been held since
  // `ensure()`, so the count is one either way.
  advance(8s);
  ASSERT_EQ(lookup.calls.size(), 1u);

  c.duringLookup(*page, *display);
  lookup.gate->complete();
  advance(100ms);

  EXPECT_EQ(page->network().publicIpText, std::nullopt);
  EXPECT_EQ(page->network().preVpnPublicIp, kOwnAddress);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, StaleRunTest,
    ::testing::Values(StaleCase{"NewGenerationWhileDisconnected", State::disconnected,
                                [](HomePageState &p, PublicAddressDisplay &) {
                                  // The state stays disconnected, so comparing states would not
                                  // reveal the change; the generation has to be compared as well.
                                  ++HomePageTestSeam::of(p).connection().connectionGeneration;
                                }},
                      StaleCase{"NewGenerationWhileConnected", State::connected,
                                [](HomePageState &p, PublicAddressDisplay &) {
                                  ++HomePageTestSeam::of(p).connection().connectionGeneration;
                                }},
                      StaleCase{"ConnectedMovesToReconnecting", State::connected,
                                [](HomePageState &p, PublicAddressDisplay &) {
                                  HomePageTestSeam::of(p).connection().connectionState =
                                      State::reconnecting;
                                }},
                      StaleCase{"DisconnectedMovesToConnecting", State::disconnected,
                                [](HomePageState &p, PublicAddressDisplay &) {
                                  HomePageTestSeam::of(p).connection().connectionState =
                                      State::connecting;
                                }},
                      StaleCase{"ProtocolTestTakesTheTunnel", State::connected,
                                [](HomePageState &p, PublicAddressDisplay &) {
                                  p.claimProtocolTestTunnel(std::nullopt);
                                }},
                      StaleCase{"PageDisposed", State::disconnected,
                                [](HomePageState &p, PublicAddressDisplay &) { p.dispose(); }},
                      StaleCase{"SentToTheBackground", State::connected,
                                [](HomePageState &p, PublicAddressDisplay &d) {
                                  // Both are told: the display judges by its own record whether a
                                  // lookup is allowed, and the page reacts to the change by
                                  // pausing the display.
                                  d.setAppLifecycleState(AppLifecycleState::hidden);
                                  p.didChangeAppLifecycleState(AppLifecycleState::hidden);
                                }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PublicAddressTest, AStateChangeDuringTheLookupStartsTheNewStatesRunWhenItEnds) {
  // Both this state and the next allow an immediate lookup, so the old answer is rejected because
  // the state changed, not because lookups became forbidden.
  HomePageTestSeam::of(*page).connection().connectionState = State::error;
  lookup.gate.emplace();
  lookup.answer("203.0.113.200");
  lookup.answer(kOwnAddress);
  ensure();
  // The snapshot that moves the state on finds the old run still in flight.
  HomePageTestSeam::of(*page).connection().connectionState = State::disconnected;
  ensure();
  // A request made while a lookup is in flight starts no second one; the new state is served when
  // the old run ends.
  ASSERT_EQ(lookup.calls.size(), 1u);

  lookup.gate->complete();
  advance(100ms);
  EXPECT_EQ(lookup.calls.size(), 2u);
  EXPECT_EQ(page->network().publicIpText, kOwnAddress);
}

TEST_F(PublicAddressTest, APauseAbortsTheLookupInFlight) {
  lookup.gate.emplace();
  ensure();
  ASSERT_TRUE(display->lookupInFlight());
  display->pausePublicIpLookup(*page);
  // The clock has not moved since the pause, so the token ends the waiting lookup within the call
  // itself.
  EXPECT_EQ(lookup.cancelled, 1);
  EXPECT_FALSE(display->lookupInFlight());
  advance(10s);
  // Nothing is shown, yet the retries do not go on: a pause ends the whole run, not just the
  // current try.
  EXPECT_EQ(lookup.calls.size(), 1u);
}

TEST_F(PublicAddressTest, AStaleRunLeavesTheNewerRunsTimerAndDueTime) {
  connectWithAddressShown();
  // Stops 100 ms short of the repeat so that the gate can be put in place before the lookup
  // starts.
  advance(60s - 100ms);
  lookup.gate.emplace();
  advance(100ms);
  ASSERT_EQ(lookup.calls.size(), 2u);
  // A new run of the page: the old lookup is still waiting for its answer.
  page->clearPublicIp();
  ++HomePageTestSeam::of(*page).connection().connectionGeneration;
  ensure();
  const auto due = display->publicIpLookupDueAt();
  EXPECT_EQ(due, clock->monotonicNow() + 8s);
  lookup.gate->complete();
  advance(100ms);
  // An ending run normally sets the next due time. Here it must notice that it has been
  // superseded, or it would replace the 8 s wait with its own 60 s repeat and disturb the newer
  // timer.
  EXPECT_EQ(display->publicIpLookupDueAt(), due);
  EXPECT_TRUE(display->hasLookupTimer());
}

// --- pause and resume -------------------------------------------------------------------

TEST_F(PublicAddressTest, LeavingTheForegroundKeepsTheAddressAndDueTimeAndResumingCatchesUp) {
  connectWithAddressShown();
  const auto due = display->publicIpLookupDueAt();
  display->setAppLifecycleState(AppLifecycleState::paused);
  neighbours->pausePublicIpLookup(*page);
  EXPECT_FALSE(display->hasLookupTimer());
  EXPECT_EQ(page->network().publicIpText, kExitAddress);
  // The kept due time lets a resume tell whether the repeat is overdue or still ahead.
  EXPECT_EQ(display->publicIpLookupDueAt(), due);

  advance(90s);
  neighbours->ensurePublicIpLookupForCurrentState(*page);
  // The repeat is 30 s overdue by now, but a request made in the background still starts nothing.
  EXPECT_EQ(lookup.calls.size(), 1u);

  // Back in front with the repeat overdue: it runs at once.
  display->setAppLifecycleState(AppLifecycleState::resumed);
  neighbours->ensurePublicIpLookupForCurrentState(*page);
  EXPECT_EQ(lookup.calls.size(), 2u);
}

TEST_F(PublicAddressTest, BackgroundingDuringThePauseBetweenTriesEndsTheRunAndResumeStartsAnew) {
  platform->snapshot = testing::snapshotAt(domain::VpnConnectionStage::disconnected);
  ensure();
  ASSERT_EQ(lookup.calls.size(), 1u);
  // Halfway through the one-second pause: no answer is awaited, yet the run is alive and has to be
  // stopped too.
  advance(500ms);
  display->setAppLifecycleState(AppLifecycleState::hidden);
  page->didChangeAppLifecycleState(AppLifecycleState::hidden);
  EXPECT_FALSE(display->isChecking());
  advance(10s);
  // Ten seconds would have held the seven remaining tries had the run survived.
  EXPECT_EQ(lookup.calls.size(), 1u);

  lookup.answer(kOwnAddress);
  // The display is told first, so its record is up to date when the page reacts to the resume and
  // asks for a lookup.
  display->setAppLifecycleState(AppLifecycleState::resumed);
  page->didChangeAppLifecycleState(AppLifecycleState::resumed);
  advance(1s);
  EXPECT_EQ(lookup.calls.size(), 2u);
  EXPECT_EQ(page->network().publicIpText, kOwnAddress);
}

TEST_F(PublicAddressTest, TheDashboardIsToldWhenCheckingStartsAndEnds) {
  HomePageTestSeam::of(*page).connection().connectionState = State::connected;
  int before = rebuilds;
  ensure();
  // Any increase will do: what matters is that the dashboard is redrawn, not how many
  // notifications the step takes.
  EXPECT_GT(rebuilds, before);
  EXPECT_TRUE(display->isChecking());

  // The timer fires while the protocol test owns the tunnel: "Checking..." ends.
  page->claimProtocolTestTunnel(std::nullopt);
  // Read again because claiming the tunnel may itself notify the dashboard.
  before = rebuilds;
  advance(8s);
  EXPECT_GT(rebuilds, before);
  // The fired timer is dropped although no lookup may start; otherwise the dashboard would go on
  // saying "Checking..." with nothing under way.
  EXPECT_FALSE(display->isChecking());
  EXPECT_TRUE(lookup.calls.empty());
}

TEST_F(PublicAddressTest, TheDashboardIsToldWhenALookupStartsAndGivesUp) {
  // A failure ends the run after one try, so the end of checking can be seen without waiting
  // through the retries. The gate keeps the start and the end apart.
  lookup.outcomes.push_back({std::nullopt, true});
  lookup.gate.emplace();
  int before = rebuilds;
  ensure();
  EXPECT_GT(rebuilds, before);
  EXPECT_TRUE(display->isChecking());
  before = rebuilds;
  lookup.gate->complete();
  // Completing the gate resumes the lookup within the call, so the notification is already counted
  // without a clock step.
  EXPECT_GT(rebuilds, before);
  EXPECT_FALSE(display->isChecking());
}

// --- the verified-address event -------------------------------------------------------------

struct VerifiedCase {
  const char *name;
  std::function<void(HomePageState &)> setUp;
  bool behind;
  bool reported;
  friend void PrintTo(const VerifiedCase &c, std::ostream *out) { *out << c.name; }
};

class VerifiedIpTest : public PublicAddressTest,
                       public ::testing::WithParamInterface<VerifiedCase> {};

TEST_P(VerifiedIpTest, TheFirstProtectedAnswerIsReportedOncePerSession) {
  const VerifiedCase &c = GetParam();
  HomePageTestSeam::of(*page).connection().connectionState = State::connected;
  HomePageTestSeam::of(*page).connection().wantsVpnConnected = true;
  HomePageTestSeam::of(*page).connection().activeIssuedProfile =
      testing::issuedProfile("p1", 11, 7, "vless");
  // Runs after the common setup, so a case can undo a single condition of an otherwise reportable
  // session.
  c.setUp(*page);
  lookup.answer(kExitAddress, c.behind);
  ensure();
  advance(8s);

  if (!c.reported) {
    EXPECT_TRUE(neighbours->events.empty());
    return;
  }
  ASSERT_EQ(neighbours->events.size(), 1u);
  EXPECT_EQ(neighbours->events[0].type, "public_ip_verified");
  EXPECT_EQ(neighbours->events[0].profileId, "p1");
  EXPECT_EQ(neighbours->events[0].metadata, Json({{"user_ip_verified", true}}));
  // The profile id is stored as the mark that this session was reported; the "AlreadyReported"
  // case sets it beforehand and gets no event.
  EXPECT_EQ(page->connection().verifiedIpReportedProfileId, "p1");
}

// The first row meets every condition and each later row breaks one, so a missing event points to
// that condition.
INSTANTIATE_TEST_SUITE_P(
    Conditions, VerifiedIpTest,
    ::testing::Values(
        VerifiedCase{"ProtectedFirstAnswer", [](HomePageState &) {}, true, true},
        VerifiedCase{"NotBehindTheService", [](HomePageState &) {}, false, false},
        VerifiedCase{"StableConnectionOff",
                     [](HomePageState &p) {
                       HomePageTestSeam::of(p).settings().preferences.stableConnection = false;
                     },
                     true, false},
        VerifiedCase{"NotWanted",
                     [](HomePageState &p) {
                       HomePageTestSeam::of(p).connection().wantsVpnConnected = false;
                     },
                     true, false},
        VerifiedCase{"AlreadyReported",
                     [](HomePageState &p) {
                       HomePageTestSeam::of(p).connection().verifiedIpReportedProfileId = "p1";
                     },
                     true, false},
        VerifiedCase{"AddressAlreadyShown",
                     [](HomePageState &p) {
                       // With an address already shown, the answer is a refresh and not the first
                       // of the session, so it is not reported.
                       HomePageTestSeam::of(p).network().publicIpText = "198.51.100.1";
                     },
                     true, false},
        VerifiedCase{"NoIssuedProfile",
                     [](HomePageState &p) {
                       HomePageTestSeam::of(p).connection().activeIssuedProfile.reset();
                     },
                     true, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PublicAddressTest, ASessionReplacedDuringTheLookupIsNotReported) {
  HomePageTestSeam::of(*page).connection().connectionState = State::connected;
  HomePageTestSeam::of(*page).connection().wantsVpnConnected = true;
  HomePageTestSeam::of(*page).connection().activeIssuedProfile =
      testing::issuedProfile("p1", 11, 7, "vless");
  lookup.gate.emplace();
  lookup.answer(kExitAddress, true);
  ensure();
  advance(8s);
  // Replaced while the lookup is held; connection state and generation stay the same, so the run
  // itself is still current.
  HomePageTestSeam::of(*page).connection().activeIssuedProfile =
      testing::issuedProfile("p2", 12, 7, "vless");
  lookup.gate->complete();
  advance(100ms);
  // The address is still shown, but no event is sent for p1, which is gone, nor for p2, which was
  // not the session when the lookup began.
  EXPECT_EQ(page->network().publicIpText, kExitAddress);
  EXPECT_TRUE(neighbours->events.empty());
}

}  // namespace
}  // namespace corvane::home
