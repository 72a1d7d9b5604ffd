// Start-up over real preference and secure stores in a temporary folder and a scripted
// platform: what is asked in which order, how the selection is decided, how a live tunnel is
// adopted without connecting, and what a failing or abandoned start leaves behind.

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "client/app/api/account/account_store.h"
#include "client/app/api/control_plane/control_plane_service.h"
#include "client/app/api/control_plane/tests/backend_fixture.h"
#include "client/app/api/testing/task_runner.h"
#include "client/app/home/stores/home_preference_store.h"
#include "client/app/home/stores/profile_store.h"
#include "client/app/home/tests/controller_fakes.h"
#include "client/app/storage/atomic_file.h"

namespace corvane::home {
namespace {

using api::testing::runTask;
using api::testing::TaskProbe;
using domain::VpnConnectionStage;
using State = ConnectionStateType;
using namespace std::chrono_literals;

// Builds a profile that can be written to the imported list. The name and city are derived from
// the id, and the configuration is only a stub, since these tests never bring up a tunnel from it.
domain::VpnProfile importedProfile(const std::string &id) {
  domain::VpnProfile profile;
  profile.id = id;
  profile.name = "Imported " + id;
  profile.city = "City " + id;
  profile.protocol = domain::VpnProtocol::wireGuard;
  profile.rawConfig = "[Interface]\nPrivateKey = x\n";
  return profile;
}

// Runs start-up on a page wired to fakes for the platform, the neighbours and the control plane,
// while the clock and the preference and secure stores come from StoreFixture. Fakes and stores
// outlive a page, so a test can dispose of it and call createPage again to play a second start
// over the same data. Whatever the fakes recorded is carried over too and has to be reset or
// compared with an earlier count.
class StartupTest : public ::testing::Test, public api::testing::StoreFixture {
 protected:
  std::shared_ptr<testing::FakeVpnPlatform> platform = std::make_shared<testing::FakeVpnPlatform>();
  std::shared_ptr<testing::RecordingNeighbours> neighbours =
      std::make_shared<testing::RecordingNeighbours>();
  std::shared_ptr<testing::FakeControlPlane> controlPlane =
      std::make_shared<testing::FakeControlPlane>();
  std::shared_ptr<DiagnosticLog> log = std::make_shared<DiagnosticLog>(clock, nullptr);
  std::shared_ptr<HomePageState> page;
  // Replaces the scripted control plane when set.
  std::function<ControlPlaneBuild()> factory;
  // Counted before the factory runs, so a build that throws is included.
  int builds = 0;
  // Whether the snapshot channel was bound when the page first showed a live state.
  std::optional<bool> boundWhenLiveShown;
  // The selection start-up committed, before the first snapshot could move it.
  std::optional<std::string> committedSelection;

  void SetUp() override { createPage(platform); }

  // Can be called again to replace the page. The recorded committedSelection and
  // boundWhenLiveShown are not reset by it, so they describe the first page of a test that reached
  // those points.
  void createPage(std::shared_ptr<platform::VpnPlatformInterface> vpnPlatform) {
    HomePageEnvironment environment;
    environment.clock = clock;
    environment.platform = std::move(vpnPlatform);
    environment.log = log;
    environment.preferenceStore = preferences;
    environment.secureStore = secure;
    testing::giveRoles(environment, neighbours);
    // The factory is looked up when the page asks for a control plane, not when the page is
    // created. A test can therefore set or replace it after SetUp has already made the page.
    environment.createControlPlane = [this] {
      ++builds;
      if (factory) return factory();
      return ControlPlaneBuild{nullptr, controlPlane};
    };
    // The page can report changes while it is still being created, before the member is assigned,
    // hence the test for null. Both records keep the first value they see, because later changes
    // would overwrite the moment the tests are about.
    environment.onChanged = [this] {
      if (!committedSelection && page && page->settings().bootstrapped) {
        committedSelection = page->selection().selectedServerId;
      }
      if (!boundWhenLiveShown && page &&
          page->connection().connectionState != State::disconnected) {
        // Asks the fixture's own fake platform, so the record means something only for pages
        // created with that platform.
        boundWhenLiveShown = platform->snapshotSource->listening();
      }
    };
    page = HomePageState::create(std::move(environment));
  }

  // Several tests have already disposed of the page when this runs, so dispose() has to accept a
  // second call.
  void TearDown() override { page->dispose(); }
  // The application's service over the fixture's stores; it sends nothing until asked.
  std::shared_ptr<api::ControlPlaneService> realService();

  // Replaces the whole stored list, in the given order. The order counts, because start-up takes
  // the first entry when the saved selection is no longer listed. The page reads the list during
  // bootstrap, so this has to be called before it.
  void importProfiles(const std::vector<std::string> &ids) {
    Json list = Json::array();
    for (const std::string &id : ids) list.push_back(importedProfile(id).toMap());
    ASSERT_TRUE(preferences->setString(ProfileStore::kImportedProfilesKey, list.dump()));
  }
  void saveSelection(const std::string &id) { ProfileStore(preferences).saveSelectedProfileId(id); }

  // What a start that failed before its commit must leave behind: no servers or wanted connection,
  // no timer or channel, and no catalogue refresh. The refresh count comes from the shared
  // neighbours, so a test with several pages has to clear the hooks between them.
  void expectInitialState() const {
    EXPECT_FALSE(page->settings().bootstrapped);
    EXPECT_EQ(page->connection().connectionState, State::disconnected);
    EXPECT_FALSE(page->connection().wantsVpnConnected);
    EXPECT_TRUE(page->selection().servers.empty());
    EXPECT_FALSE(page->hasPollTimer());
    EXPECT_FALSE(page->hasNativeSubscriptions());
    EXPECT_EQ(neighbours->hookCount("startCatalogRefresh"), 0);
  }
};

TEST_F(StartupTest, AsksThePlatformInOrderThenBindsPollsProbesAndRefreshes) {
  importProfiles({"A"});
  runTask(page->bootstrap());

  // Comparing the whole list checks the order and also that nothing else was asked, such as a
  // connect or a second snapshot read.
  EXPECT_EQ(platform->calls,
            (std::vector<std::string>{"initialize", "getCapabilities", "getLaunchAtStartup",
                                      "getConnectionSnapshot"}));
  // Recovery of an abandoned protocol test comes first because its answer can replace the snapshot
  // that start-up applies. The probes and the refresh come last, when the page has its servers and
  // control plane.
  EXPECT_EQ(neighbours->hooks, (std::vector<std::string>{
                                   "recoverAbandonedProtocolTest", "attachConnectionEventReporter",
                                   "startServerLatencyProbes", "startCatalogRefresh"}));
  EXPECT_TRUE(page->settings().bootstrapped);
  EXPECT_TRUE(page->settings().capabilities.supportsLifecycle);
  EXPECT_EQ(page->controlPlane(), controlPlane);
  EXPECT_TRUE(platform->snapshotSource->listening());
  EXPECT_TRUE(platform->logSource->listening());
  EXPECT_TRUE(platform->networkSource->listening());
  EXPECT_TRUE(page->hasPollTimer());
  // Nothing was saved and the snapshot names no live tunnel, so the only imported profile becomes
  // the selection.
  EXPECT_EQ(page->selection().selectedServerId, "A");
  EXPECT_EQ(page->connection().connectionState, State::disconnected);
  EXPECT_EQ(builds, 1);
}

TEST_F(StartupTest, AdoptsATunnelThatIsAlreadyUpWithoutConnecting) {
  importProfiles({"A", "B"});
  saveSelection("B");
  // Saved for A, the live profile, and not for the selected B. The check for the pair of A and 42
  // below shows that the label is looked up by the tunnel's profile.
  ProfileStore(preferences).saveIpLabelServer("A", 42);
  platform->snapshot = testing::snapshotAt(VpnConnectionStage::connected, "A");
  // The tunnel has been up for 90 s by the wall clock, so the adopted session must count on from
  // 90 instead of starting at zero.
  platform->snapshot.connectedAtEpochMillis =
      std::chrono::duration_cast<std::chrono::milliseconds>((clock->now() - 90s).time_since_epoch())
          .count();

  runTask(page->bootstrap());

  EXPECT_EQ(page->connection().connectionState, State::connected);
  EXPECT_TRUE(page->connection().wantsVpnConnected);
  EXPECT_EQ(page->selection().selectedServerId, "A")
      << "the live tunnel's profile wins over the saved one";
  EXPECT_EQ(page->connection().elapsedSeconds, 90);
  EXPECT_TRUE(page->hasElapsedTimer());
  EXPECT_EQ(page->network().rotatingIpServer, (RotatingIpServer{"A", 42}));
  EXPECT_TRUE(platform->connects.empty()) << "nothing connects by itself at start";
  EXPECT_EQ(platform->disconnects, 0);
  // The record is an optional, so the comparison also fails if no live state was ever shown.
  // Binding first matters because a change reported between applying the snapshot and listening
  // would be lost.
  EXPECT_EQ(boundWhenLiveShown, true) << "the channels are bound before the snapshot is applied";
}

TEST_F(StartupTest, AnAdoptedTunnelNamesTheProtocolItWasConnectedWith) {
  importProfiles({"A"});
  // The label is stored together with its profile id, which lets a restarted application name the
  // protocol of a tunnel it did not connect itself.
  ProfileStore(preferences).saveActiveProtocolLabel("A", "Hysteria 2");
  platform->snapshot = testing::snapshotAt(VpnConnectionStage::connected, "A");
  runTask(page->bootstrap());
  ASSERT_EQ(page->connection().connectionState, State::connected);
  EXPECT_EQ(page->liveProtocolLabel(), "Hysteria 2") << "not Auto";

  // Another profile's label is not this tunnel's.
  page->dispose();
  createPage(platform);
  // The label saved for A is still in the store, but the tunnel now belongs to B. The page must
  // fall back to Auto instead of showing a protocol that was used for another profile.
  platform->snapshot = testing::snapshotAt(VpnConnectionStage::connected, "B");
  runTask(page->bootstrap());
  EXPECT_EQ(page->liveProtocolLabel(), "Auto");
}

TEST_F(StartupTest, ThePlatformsProtocolTestRecoveryReplacesTheFirstSnapshot) {
  importProfiles({"A"});
  // Taken at face value, this snapshot is a live tunnel that the page would adopt and mark as
  // wanted. The recovery answers that the tunnel is down, and that answer has to win.
  platform->snapshot = testing::snapshotAt(VpnConnectionStage::connected, "test-tunnel");
  neighbours->recoveredSnapshot = testing::snapshotAt(VpnConnectionStage::disconnected);

  runTask(page->bootstrap());

  EXPECT_EQ(page->connection().connectionState, State::disconnected);
  EXPECT_FALSE(page->connection().wantsVpnConnected);
  EXPECT_EQ(platform->disconnects, 0) << "the recovered snapshot, not the first, is applied";
}

TEST_F(StartupTest, APlatformWithoutLifecycleStartsWithoutChannelsPollOrTestRecovery) {
  // Default capabilities leave lifecycle support off, which is the one thing this start depends
  // on.
  platform->capabilities = platform::PlatformCapabilities{};
  importProfiles({"A"});
  runTask(page->bootstrap());

  EXPECT_TRUE(page->settings().bootstrapped);
  EXPECT_FALSE(page->settings().capabilities.supportsLifecycle);
  EXPECT_FALSE(page->hasNativeSubscriptions());
  EXPECT_EQ(platform->snapshotSource->listens + platform->logSource->listens +
                platform->networkSource->listens,
            0);
  EXPECT_FALSE(page->hasPollTimer());
  EXPECT_EQ(neighbours->hookCount("recoverAbandonedProtocolTest"), 0);
  // The catalogue refresh does not need a native tunnel, so it still runs on such a platform.
  EXPECT_EQ(neighbours->hookCount("startCatalogRefresh"), 1);
  // Reads made during start-up are taken as the baseline. Five seconds without another one confirm
  // that no poll is running, beyond the missing timer handle.
  const int reads = platform->snapshotReads;
  clock->advance(5s);
  EXPECT_EQ(platform->snapshotReads, reads);
}

TEST_F(StartupTest, WithoutANativeSideTheDefaultPlatformAnswersDefaults) {
  // A null platform stands for an application with no native side. The page must supply its own
  // default platform and still finish the start.
  createPage(nullptr);
  importProfiles({"A"});
  runTask(page->bootstrap());

  EXPECT_TRUE(page->settings().bootstrapped);
  EXPECT_FALSE(page->settings().capabilities.supportsLifecycle);
  EXPECT_EQ(page->connection().connectionState, State::disconnected);
  EXPECT_FALSE(page->hasPollTimer());
  EXPECT_EQ(page->selection().selectedServerId, "A");
}

// One start-up decision: the saved selection, the imported list and the first snapshot go in, and
// two selections come out. They are kept apart because the first snapshot can still move the
// selection after start-up has committed it.
struct SelectionCase {
  const char *name;
  std::optional<std::string> saved;
  std::vector<std::string> imported;
  VpnConnectionStage stage;
  std::optional<std::string> activeProfileId;
  std::string committed;
  // After the first snapshot: a listed live profile is adopted as the selection.
  std::string selection;
  bool wanted;
};

// Takes the parameter interface as a second base, so the table tests keep the whole start-up
// fixture with its stores and fakes.
class StartupSelectionTest : public StartupTest,
                             public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(StartupSelectionTest, DecidesTheSelectionAndWhetherTheTunnelIsWanted) {
  const SelectionCase &c = GetParam();
  importProfiles(c.imported);
  if (c.saved) saveSelection(*c.saved);
  platform->snapshot = testing::snapshotAt(c.stage, c.activeProfileId);

  runTask(page->bootstrap());

  // This value was captured by the change callback at the first change seen with bootstrapped set.
  // Reading the selection from the page now would only give the later one.
  EXPECT_EQ(committedSelection, c.committed);
  EXPECT_EQ(page->selection().selectedServerId, c.selection);
  EXPECT_EQ(page->connection().wantsVpnConnected, c.wanted);
  EXPECT_TRUE(platform->connects.empty());
}

// Auto saved with a live A is committed as auto, then moves to A when the snapshot is applied;
// with the unlisted issued-9 there is nothing to adopt and auto stays. A live listed tunnel beats
// the saved B at once. With no live tunnel the saved choice wins if it is listed; B missing from A
// and C gives A, and an empty list gives an empty selection. A disconnected snapshot's profile
// counts only when nothing was saved. Disconnecting is treated as live, error is not.
INSTANTIATE_TEST_SUITE_P(Cases, StartupSelectionTest,
                         ::testing::Values(SelectionCase{"SavedAutoStaysAuto",
                                                         "auto",
                                                         {"A", "B"},
                                                         VpnConnectionStage::connected,
                                                         "A",
                                                         "auto",
                                                         "A",
                                                         true},
                                           SelectionCase{"SavedAutoWithAnUnlistedTunnelStaysAuto",
                                                         "auto",
                                                         {"A", "B"},
                                                         VpnConnectionStage::connected,
                                                         "issued-9",
                                                         "auto",
                                                         "auto",
                                                         true},
                                           SelectionCase{"LiveTunnelWinsOverSaved",
                                                         "B",
                                                         {"A", "B"},
                                                         VpnConnectionStage::connected,
                                                         "A",
                                                         "A",
                                                         "A",
                                                         true},
                                           SelectionCase{"SavedNoLongerListedTakesTheFirst",
                                                         "B",
                                                         {"A", "C"},
                                                         VpnConnectionStage::disconnected,
                                                         std::nullopt,
                                                         "A",
                                                         "A",
                                                         false},
                                           SelectionCase{"SavedWithAnEmptyListIsEmpty",
                                                         "B",
                                                         {},
                                                         VpnConnectionStage::disconnected,
                                                         std::nullopt,
                                                         "",
                                                         "",
                                                         false},
                                           SelectionCase{
                                               "NothingSavedTakesTheDisconnectedSnapshotsProfile",
                                               std::nullopt,
                                               {"A", "C"},
                                               VpnConnectionStage::disconnected,
                                               "C",
                                               "C",
                                               "C",
                                               false},
                                           SelectionCase{"SavedWinsOverADisconnectedSnapshot",
                                                         "B",
                                                         {"A", "B"},
                                                         VpnConnectionStage::disconnected,
                                                         "A",
                                                         "B",
                                                         "B",
                                                         false},
                                           SelectionCase{"DisconnectingCountsAsLive",
                                                         "B",
                                                         {"A", "B"},
                                                         VpnConnectionStage::disconnecting,
                                                         "A",
                                                         "A",
                                                         "A",
                                                         true},
                                           SelectionCase{"AnErrorStageIsNotLive",
                                                         "B",
                                                         {"A", "B"},
                                                         VpnConnectionStage::error,
                                                         "A",
                                                         "B",
                                                         "B",
                                                         false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(StartupTest, ThePlatformsLaunchAtSignInStateCorrectsTheStoredPreference) {
  struct Case {
    bool stored;
    std::optional<bool> platformAnswer;  // none: the lookup fails
    bool expected;
  };
  // In the first two cases platform and file disagree and the platform wins. In the last two the
  // lookup fails, so the stored value must survive whether it was on or off.
  const std::vector<Case> cases = {
      {true, false, false},
      {false, true, true},
      {true, std::nullopt, true},
      {false, std::nullopt, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "stored " << c.stored << ", platform "
                 << (c.platformAnswer ? (*c.platformAnswer ? "on" : "off") : "fails"));
    // A page starts only once, so every case gets a new one. It reads the same stores, which is
    // why the stored value is written again before each start.
    page->dispose();
    createPage(platform);
    ASSERT_TRUE(preferences->setBool(HomePreferenceStore::kLaunchAtStartupKey, c.stored));
    platform->launchAtStartup = c.platformAnswer;

    runTask(page->bootstrap());

    EXPECT_EQ(page->settings().preferences.launchAtStartup, c.expected);
    // The correction has to be written back as well, otherwise the file would contradict the
    // platform again at the next start.
    EXPECT_EQ(HomePreferenceStore(preferences).load().launchAtStartup, c.expected);
    EXPECT_TRUE(page->settings().bootstrapped) << "a failed lookup is not a failed start";
  }
}

// A preference file the start could not use is told once, and the values the app cannot do
// without are written into the new one.
TEST_F(StartupTest, APreferenceFileThatWasResetOrCannotBeSavedIsToldOnce) {
  struct Case {
    const char *name;
    // Receives the path of the settings file and leaves something unusable there. It runs after
    // the old file was removed and before the store is opened again.
    std::function<void(const std::filesystem::path &)> damage;
    std::string message;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"damaged",
       [](const std::filesystem::path &file) {
         // The text breaks off in the middle of a value, like a file whose writing was cut short,
         // so it cannot be parsed.
         ASSERT_TRUE(storage::writeFileAtomically(file, "{\"corvanevpn.kill_switch\":tr", 0644));
       },
       "Your saved settings could not be read, so CorvaneVPN reset them to their defaults. The "
       "old settings file was kept.",
       "Settings reset: "},
      {"a folder in its place",
       [](const std::filesystem::path &file) { std::filesystem::create_directories(file); },
       "CorvaneVPN cannot save settings: a folder stands where its settings file belongs.",
       "Settings cannot be saved: "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    page->dispose();
    // remove_all works for a file as well as for a folder, and the second case leaves a folder
    // under the settings file's name.
    std::filesystem::remove_all(folder() / storage::PreferenceStore::kFileName);
    c.damage(folder() / storage::PreferenceStore::kFileName);
    // The store has to be opened again to meet the damaged file, and this must happen before
    // createPage, which hands the current store object to the page.
    reopen();
    neighbours->messages.clear();
    createPage(platform);

    runTask(page->bootstrap());

    EXPECT_TRUE(page->settings().bootstrapped);
    // Comparing the whole list checks the wording and that the user is told once, with no second
    // message from a later step of the start.
    EXPECT_EQ(neighbours->messages, std::vector<std::string>{c.message});
    EXPECT_TRUE(std::any_of(log->entries().begin(), log->entries().end(),
                            [&](const platform::VpnLogEntry &entry) {
                              return entry.level == "warn" && entry.message.starts_with(c.logged);
                            }))
        << c.logged;
  }

  // After the reset the new file holds an installation id even though nothing asked for one.
  page->dispose();
  std::filesystem::remove_all(folder() / storage::PreferenceStore::kFileName);
  // This is valid JSON but not an object, so it counts as unusable settings too; the reset does
  // not depend on a parse error.
  ASSERT_TRUE(
      storage::writeFileAtomically(folder() / storage::PreferenceStore::kFileName, "[]", 0644));
  reopen();
  ASSERT_EQ(preferences->problem(), storage::PreferenceStore::Problem::reset);
  api::ControlPlaneStore store(preferences, secure, clock, random);
  // Another PreferenceStore reads the folder before store.installationId() is called. The order is
  // the point of the check: an id found here was written by creating the control plane store, not
  // by someone asking for it.
  const std::optional<std::string> id =
      storage::PreferenceStore(folder()).getString(api::ControlPlaneStore::kInstallationIdKey);
  ASSERT_TRUE(id);
  EXPECT_EQ(store.installationId(), *id);
  createPage(platform);
}

TEST_F(StartupTest, TheSignedInFlagNeedsATokenAndAUsableDeviceCredential) {
  struct Case {
    const char *name;
    std::optional<std::string> token;
    std::optional<std::string> credentialExpiry;  // none: no credential
    bool signedIn;
  };
  // Each refused case breaks one requirement: a token made only of spaces, a credential too close
  // to its end, no credential, or nothing at all. The expiry times are fixed and judged against
  // the fixture's clock, so moving the clock's start can turn these results around.
  const std::vector<Case> cases = {
      {"token and credential", "tok-1", "2026-03-15T09:00:00Z", true},
      {"blank token", "   ", "2026-03-15T09:00:00Z", false},
      {"credential about to expire", "tok-1", "2026-03-14T09:02:00Z", false},
      {"no credential", "tok-1", std::nullopt, false},
      {"nothing stored", std::nullopt, std::nullopt, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    page->dispose();
    createPage(platform);
    // The secure store is shared by all cases. Without this, the token or credential of an earlier
    // case would remain and the cases with missing entries would test nothing.
    secure->removeAll();
    if (c.token) secure->write(api::AccountStore::kAuthTokenKey, *c.token);
    if (c.credentialExpiry) {
      secure->write(api::AccountStore::kDeviceCredentialKey, "device-credential");
      secure->write(api::AccountStore::kDeviceCredentialExpiryKey, *c.credentialExpiry);
    }
    runTask(page->bootstrap());
    EXPECT_EQ(page->settings().signedIn, c.signedIn);
  }
}

TEST_F(StartupTest, AFailingStepBeforeTheCommitLeavesTheInitialState) {
  // The launch-at-sign-in lookup is asked in the same sequence but is left out here, since its
  // failure does not stop a start.
  for (const std::string step : {"initialize", "getCapabilities", "getConnectionSnapshot"}) {
    SCOPED_TRACE(step);
    page->dispose();
    createPage(platform);
    importProfiles({"A"});
    // Only one step may fail per pass. A fault left from the previous pass would end the start
    // earlier than the step under test.
    platform->failing.clear();
    platform->failing[step] =
        std::make_exception_ptr(platform::PlatformException("bridge_failed", "no bridge"));
    // The count and the hooks outlive the page, so they are cleared to make the checks below speak
    // about this start alone.
    builds = 0;
    neighbours->hooks.clear();

    EXPECT_THROW(runTask(page->bootstrap()), platform::PlatformException);
    expectInitialState();
    // The control plane is built only after these platform steps have succeeded, so a start that
    // fails in one of them has no service to close.
    EXPECT_EQ(builds, 0);
  }
}

TEST_F(StartupTest, AControlPlaneThatCannotBeBuiltEndsTheStart) {
  importProfiles({"A"});
  // By this point the platform has answered and the profiles can be read. The empty server list in
  // the check afterwards shows that nothing is committed until the control plane exists.
  factory = []() -> ControlPlaneBuild { throw std::runtime_error("secure store locked"); };
  EXPECT_THROW(runTask(page->bootstrap()), std::runtime_error);
  expectInitialState();
}

TEST_F(StartupTest, TheToggleWaitsForTheStartToCommit) {
  importProfiles({"A"});
  // Holds back the platform's snapshot answer until complete() is called, which keeps the start
  // suspended just before its commit.
  platform->snapshotGate.emplace();
  TaskProbe<void> start(page->bootstrap());
  // The press returns at once and leaves no action in flight; it is neither queued nor replayed.
  // After the gate opens, only the start itself goes on.
  TaskProbe<void> press(page->handleToggleConnection());
  ASSERT_TRUE(press.done());
  EXPECT_EQ(page->connection().connectionState, State::disconnected)
      << "no preview connect before start-up";
  EXPECT_FALSE(page->connection().connectionActionInFlight);
  platform->snapshotGate->complete();
  ASSERT_TRUE(start.done());
  EXPECT_TRUE(page->settings().bootstrapped);
}

TEST_F(StartupTest, ThroughInitStateAFailureIsLoggedNotThrown) {
  // This fault text must appear only in the exception. The loop below searches every log entry for
  // it, so a second line that leaked the text would also be caught.
  platform->failing["getCapabilities"] =
      std::make_exception_ptr(platform::PlatformException("bridge_failed", "no bridge"));
  // initState starts the work detached, with no caller to catch an exception, so a failure has to
  // be turned into a log entry inside the page.
  page->initState();
  // The scripted platform answers at once, so the detached start has already ended.
  expectInitialState();
  bool logged = false;
  for (const auto &entry : log->entries()) {
    logged = logged || (entry.level == "error" && entry.message.starts_with("Start-up failed: "));
    EXPECT_EQ(entry.message.find("no bridge"), std::string::npos) << "no error text in the log";
  }
  EXPECT_TRUE(logged);
}

// A failed start-up is shown and started again by the next press of the toggle or by a
// retry, without restarting the application; the press itself connects nothing.
TEST_F(StartupTest, AFailedStartShowsItsErrorAndTheNextToggleOrRetryStartsAgain) {
  struct Case {
    const char *failure;
    bool byToggle;
  };
  // The cases cover an early platform step, a later one and the control plane build, so both kinds
  // of failure must be recoverable. Two go through the toggle and one through the retry.
  for (const Case &c :
       {Case{"initialize", true}, Case{"getCapabilities", false}, Case{"controlPlane", true}}) {
    SCOPED_TRACE(std::string(c.failure) + (c.byToggle ? " / toggle" : " / retry"));
    page->dispose();
    createPage(platform);
    importProfiles({"A"});
    platform->failing.clear();
    factory = nullptr;
    const std::string failure = c.failure;
    if (failure == "controlPlane") {
      factory = []() -> ControlPlaneBuild { throw std::runtime_error("secure store locked"); };
    } else {
      platform->failing[failure] =
          std::make_exception_ptr(platform::PlatformException("bridge_failed", "no bridge"));
    }
    page->initState();
    ASSERT_FALSE(page->settings().bootstrapped);
    EXPECT_NE(page->startupError(), "");
    EXPECT_TRUE(page->startupError().starts_with("CorvaneVPN could not start"));

    // The cause is removed before the second try. Otherwise the new start would fail in the same
    // way and the test could not tell a repeated start from none.
    platform->failing.clear();
    factory = nullptr;
    // The platform's connect list is shared by all passes, so it is compared with its size before
    // the press and not with zero.
    const std::size_t connectsBefore = platform->connects.size();
    if (c.byToggle) {
      TaskProbe<void> press(page->handleToggleConnection());
      // The press is already done here and the page has started, so the new start ran within this
      // call and the toggle did not go on to connect.
      ASSERT_TRUE(press.done());
    } else {
      page->retryStartup();
    }
    EXPECT_TRUE(page->settings().bootstrapped);
    // A successful start has to take the old error away, or the page would go on showing a failure
    // that no longer exists.
    EXPECT_EQ(page->startupError(), "");
    EXPECT_EQ(platform->connects.size(), connectsBefore);
    EXPECT_EQ(page->connection().connectionState, State::disconnected);
    // Once started, further retries change nothing.
    page->retryStartup();
    EXPECT_TRUE(page->settings().bootstrapped);
  }
}

TEST_F(StartupTest, APageDisposedWhileReadingTheSnapshotBuildsNothing) {
  importProfiles({"A"});
  platform->snapshotGate.emplace();
  TaskProbe<void> start(page->bootstrap());
  EXPECT_FALSE(start.done());
  // The start is suspended on the gate at this moment. When it resumes it has to notice that the
  // page is gone before it builds or binds anything, as no later dispose would clean that up.
  page->dispose();
  platform->snapshotGate->complete();
  ASSERT_TRUE(start.done());
  start.result();
  EXPECT_EQ(builds, 0);
  EXPECT_FALSE(page->settings().bootstrapped);
  EXPECT_FALSE(page->hasNativeSubscriptions());
}

// Builds a real ControlPlaneService, because the tests on ownership need an object whose
// isClosed() can be checked. It uses the fixture's clock and random source, which keeps it
// independent of real time.
std::shared_ptr<api::ControlPlaneService> StartupTest::realService() {
  auto store = makeStore();
  return api::ControlPlaneService::create(
      store->loadApiConfig(api::CorvaneApiConfig::fromSettings("https://127.0.0.1:9", "")), {},
      api::testing::testMetadata(), store,
      api::ControlPlaneService::Environment{.clock = clock, .random = random});
}

TEST_F(StartupTest, APageDisposedWhileTheControlPlaneIsBuiltClosesIt) {
  importProfiles({"A"});
  std::shared_ptr<api::ControlPlaneService> service;
  // Disposes of the page from inside the build, so the start receives a finished service for a
  // page that no longer exists. The start has to close it, since the page never took it over. The
  // lambda refers to a local variable and must not run after the test body returns.
  factory = [&] {
    service = realService();
    page->dispose();
    return ControlPlaneBuild{service, ConnectControlPlane::over(service)};
  };

  runTask(page->bootstrap());

  // Confirms that the factory did run; without it, a start that gave up earlier would leave
  // nothing to check as closed.
  ASSERT_NE(service, nullptr);
  EXPECT_TRUE(service->isClosed());
  EXPECT_EQ(page->controlPlaneService(), nullptr);
  // The service must not reach the neighbours either, as they would be left holding one that is
  // already closed.
  EXPECT_TRUE(neighbours->attachedServices.empty());
  EXPECT_FALSE(page->settings().bootstrapped);
}

TEST_F(StartupTest, TheStartedPageOwnsItsControlPlaneAndClosesItAtTeardown) {
  std::shared_ptr<api::ControlPlaneService> service;
  factory = [&] {
    service = realService();
    return ControlPlaneBuild{service, ConnectControlPlane::over(service)};
  };
  runTask(page->bootstrap());
  ASSERT_EQ(page->controlPlaneService(), service);
  // The neighbours are given the same service object once, not a copy or a second build.
  ASSERT_EQ(neighbours->attachedServices, std::vector{service});
  // The service is checked as open before the dispose, so the closed state afterwards can only
  // come from the teardown. The test's own reference keeps the object alive, which shows that
  // dispose closes it explicitly and does not rely on the last owner letting go.
  EXPECT_FALSE(service->isClosed());
  page->dispose();
  EXPECT_TRUE(service->isClosed());
}

}  // namespace
}  // namespace corvane::home
