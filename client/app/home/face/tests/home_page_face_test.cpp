// The face over a controller on a fake clock: values as QML reads them, one change signal
// per changed value, and intents reaching the controller.
#include <QMetaMethod>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "client/app/api/control_plane/tests/store_fixture.h"
#include "client/app/api/testing/task_runner.h"
#include "client/app/home/face/face_values.h"
#include "client/app/home/face/home_page_face.h"
#include "client/app/home/servers/tests/server_fixtures.h"
#include "client/app/home/stores/profile_store.h"
#include "client/app/home/tests/controller_fakes.h"
#include "client/l10n/app_localizations_delegate.h"

namespace corvane::home {
namespace {

using namespace std::chrono_literals;
using testing::backendLocation;

// The face is built from the harness's page, so h has to stay declared before it; members are
// destroyed in reverse order, which ends the face first.
class HomePageFaceTest : public ::testing::Test {
 protected:
  testing::ControllerHarness h;
  HomePageFace face{h.page, HomeFaceEnvironment{}};
};

// The spies cover a value that changes and two that do not, so a refresh that signalled everything
// would fail on the zero counts.
TEST_F(HomePageFaceTest, OnlyTheChangedValuesSignal) {
  QSignalSpy state(&face, &HomePageFace::connectionStateChanged);
  QSignalSpy elapsed(&face, &HomePageFace::elapsedSecondsChanged);
  QSignalSpy nav(&face, &HomePageFace::navChanged);

  h.page->setHomeState([&] { h.seam().connection().elapsedSeconds = 5; });
  face.refresh();
  EXPECT_EQ(elapsed.count(), 1);
  EXPECT_EQ(state.count(), 0);
  EXPECT_EQ(face.elapsedSeconds(), 5);

  // Written straight into the controller's state, so the face learns of it at the next refresh.
  // The first refresh finds the new state and signals, the second finds it already taken, and the
  // count stays at 1.
  h.seam().connection().connectionState = ConnectionStateType::connected;
  face.refresh();
  face.refresh();
  EXPECT_EQ(state.count(), 1);
  EXPECT_EQ(face.connectionState(), HomePageFace::Connected);
  EXPECT_EQ(face.connectionStateName(), "connected");
  EXPECT_EQ(nav.count(), 0);
}

TEST_F(HomePageFaceTest, AClockTickSignalsTheSessionTimeAloneAndRebuildsNothing) {
  // Sends the timer's tick to refreshElapsed, the narrow path under test, instead of a full
  // refresh.
  h.elapsedTick = [this] { face.refreshElapsed(); };
  h.seam().connection().connectionState = ConnectionStateType::connected;
  // Takes in the connected state before the spies exist, so its signal is not counted below.
  face.refresh();
  // Every signal of the face and of its lists.
  std::vector<std::pair<QByteArray, std::unique_ptr<QSignalSpy>>> spies;
  for (QObject *object :
       std::initializer_list<QObject *>{&face, face.locations(), face.categories(),
                                        face.recentConnections(), face.protocolOptions()}) {
    const QMetaObject *meta = object->metaObject();
    // Starting past QObject's own methods leaves out signals such as destroyed, while those the
    // item models inherit, modelReset among them, are still watched.
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
      const QMetaMethod method = meta->method(i);
      if (method.methodType() != QMetaMethod::Signal) continue;
      spies.emplace_back(method.methodSignature(), std::make_unique<QSignalSpy>(object, method));
    }
  }
  // Taken after the set-up, so the comparison below covers the three ticks alone.
  const int rebuilds = h.rebuilds;
  h.page->startElapsedTimer();
  h.advance(3s);
  EXPECT_EQ(face.elapsedSeconds(), 3);
  EXPECT_EQ(h.rebuilds, rebuilds);
  for (const auto &[name, spy] : spies) {
    // Three seconds on the fake clock are three ticks: the session time signals 3 times, and any
    // other signal must stay at 0.
    EXPECT_EQ(spy->count(), name == "elapsedSecondsChanged()" ? 3 : 0) << name.toStdString();
  }
  // A full refresh reads the same elapsed time again, so the counts must not move from 3 and 0.
  face.refresh();
  for (const auto &[name, spy] : spies) {
    EXPECT_EQ(spy->count(), name == "elapsedSecondsChanged()" ? 3 : 0)
        << name.toStdString() << " after a rebuild that found nothing new";
  }
  h.page->cancelElapsedTimer();
}

// Calls the intents in the order a user might and reads the controller after each. Choosing a page
// also has to close the server picker that the first call opened.
TEST_F(HomePageFaceTest, NavigationIntentsReachTheController) {
  face.openServerList();
  EXPECT_TRUE(h.page->settings().serverPickerOpen);
  face.setNav(HomePageFace::Settings);
  EXPECT_EQ(h.page->settings().nav, AppNav::settings);
  EXPECT_FALSE(h.page->settings().serverPickerOpen);
  // 99 names no page, so the call is ignored and the settings page chosen before stays.
  face.setNav(99);
  EXPECT_EQ(h.page->settings().nav, AppNav::settings);
  face.openAuthPanel("register");
  EXPECT_TRUE(face.authPanelVisible());
  EXPECT_EQ(face.authMode(), "register");
  face.dismissAuthPanel();
  EXPECT_FALSE(face.authPanelVisible());
}

// No refresh stands between setting the text and counting the rows, so the search has to act on
// the list by itself. Emptying the text brings both servers back.
TEST_F(HomePageFaceTest, ServerListFiltersBySearchText) {
  face.refresh();
  EXPECT_EQ(face.locations()->count(), 2);
  face.setSearchText("amster");
  // An assertion, because the next line reads row 0 and needs it to exist.
  ASSERT_EQ(face.locations()->count(), 1);
  EXPECT_EQ(face.locations()->get(0).value("location").toMap().value("id").toString(), "loc-nl");
  face.setSearchText("");
  EXPECT_EQ(face.locations()->count(), 2);
}

// A label that equals one of the localisation keys would mean that the lookup of its text had been
// left out.
TEST_F(HomePageFaceTest, LatencyLabelsAreTextsNeverCatalogueKeys) {
  face.refresh();
  // Without a row the loop below would pass having checked nothing.
  ASSERT_GT(face.locations()->count(), 0);
  const QStringList keys = {"serverReady", "serverNoConfig", "checkingLabel", "serverNoPing"};
  for (int row = 0; row < face.locations()->count(); ++row) {
    const QString label =
        face.locations()->get(row).value("location").toMap().value("latencyLabel").toString();
    EXPECT_FALSE(label.isEmpty()) << row;
    EXPECT_FALSE(keys.contains(label)) << label.toStdString();
  }
}

// The slug asked for and the slug in effect are two values: the first stays "streaming", while the
// second is empty because no listed server has that category, so both rows remain.
TEST_F(HomePageFaceTest, ACategoryTheCatalogueLacksFiltersNothingAndIsKept) {
  face.setCategorySlug("streaming");
  EXPECT_EQ(face.categorySlug(), "streaming");
  EXPECT_EQ(face.activeCategorySlug(), "");
  EXPECT_EQ(face.locations()->count(), 2);
}

// What counts as a new catalogue is the sequence of server ids. The same ids in another order
// clear both filters, and so does an added one.
TEST_F(HomePageFaceTest, ANewCatalogueClearsTheSearchAndTheCategory) {
  struct Case {
    const char *name;
    std::vector<std::string> ids;
    bool cleared;
  };
  for (const Case &c : {Case{"same servers", {"loc-de", "loc-nl"}, false},
                        Case{"same servers in another order", {"loc-nl", "loc-de"}, true},
                        Case{"another server", {"loc-de", "loc-nl", "loc-fr"}, true}}) {
    SCOPED_TRACE(c.name);
    // Back to the same pair before each case. The filters are set after this refresh, so a
    // clearing caused by the restored list cannot be mistaken for the one under test.
    h.seam().selection().servers = {backendLocation("loc-de", "Frankfurt"),
                                    backendLocation("loc-nl", "Amsterdam")};
    face.refresh();
    face.setSearchText("fra");
    face.setCategorySlug("streaming");
    h.seam().selection().servers.clear();
    // The second argument is now the id instead of the city, so even the first case changes its
    // servers; the ids alone match, and the filters have to survive that.
    for (const std::string &id : c.ids)
      h.seam().selection().servers.push_back(backendLocation(id, id));
    face.refresh();
    EXPECT_EQ(face.searchText().isEmpty(), c.cleared);
    EXPECT_EQ(face.categorySlug().isEmpty(), c.cleared);
  }
}

// Reads serverValue directly, with the English texts passed in, so no page or refresh takes part.
// The first three states have no latency and show a word; an online server with 42 shows "42ms".
TEST_F(HomePageFaceTest, LatencyLabelsAreTextsOfTheActiveLanguage) {
  struct Case {
    ServerHealthStatus health;
    std::optional<int> latency;
    QString label;
  };
  for (const Case &c : {Case{ServerHealthStatus::ready, std::nullopt, "Ready"},
                        Case{ServerHealthStatus::checking, std::nullopt, "Checking"},
                        Case{ServerHealthStatus::pingUnavailable, std::nullopt, "No ping"},
                        Case{ServerHealthStatus::online, 42, "42ms"}}) {
    SCOPED_TRACE(c.label.toStdString());
    VpnServer server = backendLocation("loc-de", "Frankfurt");
    server.health = c.health;
    server.latencyMs = c.latency;
    EXPECT_EQ(serverValue(server, serverTexts(l10n::englishStrings())).value("latencyLabel"),
              c.label);
  }
}

// A prompt is a task that stays pending while the dialog map describes it, and answerDialog
// completes it. The map must be empty afterwards, or the view would go on showing the prompt.
TEST_F(HomePageFaceTest, PromptsWaitForTheViewsAnswer) {
  struct Case {
    QString answer;
    bool quits;
  };
  // One answer quits; "stay" and the empty answer both keep the app open.
  for (const Case &c : {Case{"disconnectAndQuit", true}, Case{"stay", false}, Case{"", false}}) {
    SCOPED_TRACE(c.answer.toStdString());
    api::testing::TaskProbe<bool> asked(face.askQuit());
    EXPECT_FALSE(asked.done());
    EXPECT_EQ(face.dialog().value("kind").toString(), "quit");
    face.answerDialog(c.answer);
    // An assertion, since result is read next and needs a finished task.
    ASSERT_TRUE(asked.done());
    EXPECT_EQ(asked.result(), c.quits);
    EXPECT_TRUE(face.dialog().isEmpty());
  }
  api::testing::TaskProbe<std::optional<UnavailableProtocolAction>> unavailable(
      face.askUnavailableProtocol(false));
  // Choosing another protocol is only an answer when it was offered.
  face.answerDialog("chooseProtocol");
  ASSERT_TRUE(unavailable.done());
  EXPECT_EQ(unavailable.result(), std::nullopt);
}

// The ids of the rows' own servers, in order.
QStringList shownIds(const FaceListModel &model) {
  QStringList ids;
  for (int row = 0; row < model.count(); ++row) {
    ids.append(model.get(row).value("location").toMap().value("id").toString());
  }
  return ids;
}

// The cases run in order on one page, and each starts from the list the one before left behind:
// the latency round measures the catalogue's first server, and the last case adds to the list just
// assigned. Whatever the route, one refresh must give exactly one reset.
TEST_F(HomePageFaceTest, EveryWayTheServersChangeReachesTheLists) {
  face.refresh();
  QSignalSpy resets(face.locations(), &QAbstractItemModel::modelReset);
  struct Case {
    const char *name;
    std::function<void()> change;
    QStringList shown;
  };
  const std::vector<Case> cases = {
      {"catalogue",
       [&] {
         CatalogApply catalog;
         catalog.servers = {backendLocation("loc-fr", "Paris"),
                            backendLocation("loc-de", "Berlin")};
         catalog.selectedServerId = "auto";
         h.page->applyCatalog(std::move(catalog));
       },
       {"loc-fr", "loc-de"}},
      {"latency round",
       [&] {
         // A copy is measured and handed over whole, so the ids stay the same and the latency
         // alone tells the lists apart.
         std::vector<VpnServer> measured = h.page->selection().servers;
         measured[0] = measured[0].copyWith(ServerHealthStatus::online, 42);
         h.page->applyServerLatencies(std::move(measured));
       },
       {"loc-fr", "loc-de"}},
      {"set-up assigning",
       [&] { h.seam().selection().servers = {backendLocation("loc-se", "Oslo")}; },
       {"loc-se"}},
      {"set-up editing in place",
       [&] { h.seam().selection().servers.edit().push_back(backendLocation("loc-pl", "Warsaw")); },
       {"loc-se", "loc-pl"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The spy counts over all cases, so each compares with its own starting count.
    const qsizetype before = resets.count();
    c.change();
    face.refresh();
    EXPECT_EQ(resets.count(), before + 1);
    EXPECT_EQ(shownIds(*face.locations()), c.shown);
  }
  // The 42 ms went with the replaced list; loc-se was never measured and shows the text for a
  // ready server.
  EXPECT_EQ(face.locations()->get(0).value("location").toMap().value("latencyLabel"), "Ready");
}

// The views head a section per run of rows: a country listed apart in the catalogue is still
// one section, where it first occurs.
TEST_F(HomePageFaceTest, LocationsOfOneGroupAreListedTogether) {
  face.refresh();
  // The country travels as a tag, and it is what the rows are grouped by here.
  auto in = [](const char *id, const char *city, const char *country) {
    return testing::location(id, id, city, {std::string("backend-country-name:") + country});
  };
  CatalogApply catalog;
  catalog.servers = {in("de-ber", "Berlin", "Germany"), in("fr-par", "Paris", "France"),
                     in("de-muc", "Munich", "Germany"), in("se-sto", "Stockholm", "Sweden"),
                     in("fr-lyo", "Lyon", "France")};
  catalog.selectedServerId = "auto";
  h.page->applyCatalog(std::move(catalog));
  face.refresh();
  // Munich moves up to Berlin and Lyon up to Paris, while the countries keep the order of their
  // first rows: Germany, France, Sweden.
  EXPECT_EQ(shownIds(*face.locations()),
            QStringList({"de-ber", "de-muc", "fr-par", "fr-lyo", "se-sto"}));
  // An unfiltered row lacks the key altogether; it does not hold false.
  EXPECT_FALSE(face.locations()->get(0).contains("filtered"));
  // Each of the three country names contains an "e", so the search drops no row and the order can
  // be compared with the one above.
  face.setSearchText("e");
  face.refresh();
  EXPECT_EQ(shownIds(*face.locations()),
            QStringList({"de-ber", "de-muc", "fr-par", "fr-lyo", "se-sto"}));
  // The rows of a filtered list say so, and the view shows them open.
  for (int row = 0; row < face.locations()->count(); ++row) {
    EXPECT_TRUE(face.locations()->get(row).value("filtered").toBool());
  }
  // Blanks alone count as no search.
  face.setSearchText("  ");
  face.refresh();
  EXPECT_FALSE(face.locations()->get(0).contains("filtered"));
}

// Rows already in sections, and the edges, come back as they were.
TEST(RowsInSectionsTest, PutsEachGroupWhereItFirstOccurs) {
  // The key is the row's original position, so the expected keys spell out where each row moved.
  auto rows = [](const QStringList &groups) {
    QList<QVariantMap> list;
    for (qsizetype i = 0; i < groups.size(); ++i)
      list.append({{"key", QString::number(i)}, {"groupName", groups[i]}});
    return list;
  };
  auto keys = [](const QList<QVariantMap> &list) {
    QStringList out;
    for (const QVariantMap &row : list) out.append(row.value("key").toString());
    return out;
  };
  struct Case {
    QStringList groups;
    QStringList keys;
  };
  // In A, B, A, C, B the group A takes rows 0 and 2, B takes 1 and 4, and C takes 3, which gives
  // 0, 2, 1, 4, 3. An empty name is a group like any other, so the last case joins rows 0 and 2.
  for (const Case &c : {Case{{}, {}}, Case{{"A"}, {"0"}}, Case{{"A", "A", "B"}, {"0", "1", "2"}},
                        Case{{"A", "B", "A", "C", "B"}, {"0", "2", "1", "4", "3"}},
                        Case{{"", "A", ""}, {"0", "2", "1"}}}) {
    SCOPED_TRACE(c.groups.join(",").toStdString());
    EXPECT_EQ(keys(rowsInSections(rows(c.groups))), c.keys);
  }
}

// Start-up's merged list, the one way to the servers a page already shown cannot take.
TEST(HomePageFaceStartupTest, TheListStartUpMergesReachesTheLists) {
  api::testing::StoreFixture stores;
  // Two profiles are stored the way start-up finds them, as a JSON array under the imported
  // profiles' key, before the page is created.
  Json imported = Json::array();
  for (const std::string id : {"A", "B"}) {
    domain::VpnProfile profile;
    profile.id = id;
    profile.city = "City " + id;
    profile.protocol = domain::VpnProtocol::wireGuard;
    profile.rawConfig = "[Interface]\nPrivateKey = x\n";
    imported.push_back(profile.toMap());
  }
  ASSERT_TRUE(stores.preferences->setString(ProfileStore::kImportedProfilesKey, imported.dump()));
  HomePageEnvironment environment;
  environment.clock = stores.clock;
  environment.platform = std::make_shared<testing::FakeVpnPlatform>();
  environment.preferenceStore = stores.preferences;
  environment.secureStore = stores.secure;
  testing::giveRoles(environment, std::make_shared<testing::RecordingNeighbours>());
  const auto controlPlane = std::make_shared<testing::FakeControlPlane>();
  // The factory hands out the fake control plane, so bootstrap runs without a network.
  environment.createControlPlane = [controlPlane] {
    return ControlPlaneBuild{nullptr, controlPlane};
  };
  const std::shared_ptr<HomePageState> page = HomePageState::create(std::move(environment));
  HomePageFace face(page, HomeFaceEnvironment{});
  // Creating the page reads no servers yet; they arrive with bootstrap.
  EXPECT_EQ(face.locations()->count(), 0);

  // Runs the start-up task to its end. The face is then refreshed by hand, as nothing here
  // connects the page's changes to it.
  api::testing::runTask(page->bootstrap());
  face.refresh();
  EXPECT_EQ(shownIds(*face.locations()), (QStringList{"A", "B"}));
  // This test created the page itself, without the harness, and so also disposes of it.
  page->dispose();
}

// The ids, their order and the length of the list stay as they were, so a check on those alone
// would miss the edit and leave the old label in row 1.
TEST_F(HomePageFaceTest, AMeasuredLatencyEditedInPlaceShowsInItsRow) {
  face.refresh();
  h.seam().selection().servers.edit()[1].latencyMs = 42;
  face.refresh();
  EXPECT_EQ(face.locations()->get(1).value("location").toMap().value("latencyLabel"), "42ms");
}

// Guards the cost of a refresh: changes elsewhere on the page, and even an equal list assigned
// anew, must not reset any of the three models.
TEST_F(HomePageFaceTest, APageChangeLeavingTheServersRebuildsNoList) {
  h.seam().selection().recentConnections = {
      *RecentConnection::create(12, std::nullopt, 1, std::nullopt, "Frankfurt 12", "WireGuard")};
  // The tag carries the recent connection's server id, 12, so the recent row finds this server and
  // takes its country. That ties the recent list to the servers, and a needless rebuild of either
  // would show.
  VpnServer &listed = h.seam().selection().servers.edit()[0];
  listed.profile.tags.push_back("backend-server-id:12");
  listed.profile.country = "DE";
  face.refresh();
  ASSERT_EQ(face.recentConnections()->count(), 1);
  EXPECT_EQ(face.recentConnections()->get(0).value("countryCode"), "DE");
  std::vector<std::unique_ptr<QSignalSpy>> spies;
  // Both ends of a reset are watched, and the spies are made after the first refresh so that its
  // own resets do not count.
  for (FaceListModel *model : {face.locations(), face.categories(), face.recentConnections()}) {
    spies.push_back(std::make_unique<QSignalSpy>(model, &QAbstractItemModel::modelReset));
    spies.push_back(std::make_unique<QSignalSpy>(model, &QAbstractItemModel::modelAboutToBeReset));
  }

  // Two changes that leave the servers alone: another page, and a later session time.
  h.page->setNav(AppNav::settings);
  h.page->setHomeState([&] { h.seam().connection().elapsedSeconds = 7; });
  face.refresh();
  // The same servers given again under a new revision build the same rows: nothing to tell.
  h.seam().selection().servers = std::vector<VpnServer>(h.page->selection().servers);
  face.refresh();
  for (const auto &spy : spies) EXPECT_EQ(spy->count(), 0);

  // The recent list itself changing does.
  QSignalSpy recent(face.recentConnections(), &QAbstractItemModel::modelReset);
  h.seam().selection().recentConnections.clear();
  face.refresh();
  EXPECT_EQ(recent.count(), 1);
  EXPECT_EQ(face.recentConnections()->count(), 0);
}

TEST_F(HomePageFaceTest, ARecentRowTakesItsFlagFromTheFirstListedServerNamingIt) {
  struct Case {
    const char *name;
    std::optional<std::int64_t> serverId;
    std::optional<std::string> serverSlug;
    QString country;
  };
  // Two servers share id 5 and two share the slug fr-1, each pair with different countries, so the
  // flag shows which server was picked.
  h.seam().selection().servers = {
      testing::makeServer("a", {"backend-server-id:5", "backend-server-slug:fr-1"}, "Paris", "FR"),
      testing::makeServer("b", {"backend-server-id:5", "backend-server-slug:se-1"}, "Oslo", "NO"),
      testing::makeServer("c", {"backend-server-slug:fr-1"}, "Lyon", "BE")};
  // With id 5 and slug se-1 the id decides, and the first server holding it gives FR, although the
  // slug alone would give NO. The slug fr-1 finds "a" before "c", so FR and not BE. Id 6 is in no
  // server and leaves the code empty.
  for (const Case &c : {Case{"by id", 5, "se-1", "FR"}, Case{"by slug", std::nullopt, "se-1", "NO"},
                        Case{"the first of a slug", std::nullopt, "fr-1", "FR"},
                        Case{"unlisted", 6, std::nullopt, ""}}) {
    SCOPED_TRACE(c.name);
    h.seam().selection().recentConnections = {
        *RecentConnection::create(c.serverId, c.serverSlug, 1, std::nullopt, "Name", "WireGuard")};
    face.refresh();
    ASSERT_EQ(face.recentConnections()->count(), 1);
    EXPECT_EQ(face.recentConnections()->get(0).value("countryCode"), c.country);
  }
}

// Every key of a server's map holds its own value, whatever order the map keeps them in.
TEST(ServerValueTest, EachKeyHoldsItsValue) {
  // The tags and the profile fields disagree on purpose: the display name comes from the server
  // name tag although the city is Dubai, and the country name from its tag although the country is
  // AE.
  VpnServer server =
      testing::exactServer("ae-1", "ae-dxb",
                           {"backend-server-name:\u062F\u0628\u064A 1", "backend-country-name:UAE",
                            "backend-group-name:Premium", "backend-category-only"});
  server.profile.city = "Dubai";
  server.profile.country = "AE";
  server.profile.flagEmoji = "\U0001F1E6\U0001F1EA";
  server.latencyMs = 17;
  // The whole map is compared, so a missing or an extra key fails as well as a wrong value. The
  // latency of 17 appears twice, as a number and as the label "17ms".
  const QVariantMap expected = {
      {"id", "ae-1"},
      {"displayName", QString::fromUtf8("\u062F\u0628\u064A 1")},
      {"subtitle", "UAE"},
      {"countryCode", "AE"},
      {"flagEmoji", QString::fromUtf8("\U0001F1E6\U0001F1EA")},
      {"city", "Dubai"},
      {"dashboardLocationName", "Dubai"},
      {"countryName", "UAE"},
      {"groupName", "Premium"},
      {"latencyLabel", "17ms"},
      {"latencyMs", 17},
      {"isExactServer", true},
      {"isCategoryOnly", true},
  };
  EXPECT_EQ(serverValue(server, serverTexts(l10n::englishStrings())), expected);
}

// The rows built from each server's map once equal the rows built group by group.
TEST(ServerRowValuesTest, RowsEqualThoseBuiltFromTheGroups) {
  using testing::exactServer;
  using testing::location;
  // The same two tags go to three of the servers below, so a filter on "streaming" has both
  // matches and misses to sort out.
  const std::vector<std::string> streaming = {"backend-category-slug:streaming",
                                              "backend-category-name:Streaming"};
  // Holds the awkward inputs side by side: se-1 has no location entry for its region, "only" is
  // marked as belonging to a category alone, and the id de-1 occurs twice.
  const std::vector<VpnServer> servers = {
      location("de", "de-fra", "Frankfurt"),
      exactServer("de-1", "de-fra", streaming),
      exactServer("de-2", "de-fra"),
      location("nl", "nl-ams", "Amsterdam"),
      exactServer("nl-1", "nl-ams", streaming),
      exactServer("se-1", "se-sto"),
      exactServer("only", "nl-ams", {"backend-category-only", streaming[0], streaming[1]}),
      exactServer("de-1", "de-fra"),
  };
  const ServerTextLookup texts = serverTexts(l10n::englishStrings());
  const std::shared_ptr<const ServerRowValues> values = ServerRowValues::build(
      1, std::make_shared<const std::vector<VpnServer>>(servers), l10n::englishStrings());
  struct Case {
    std::optional<std::string> category;
    std::string query;
  };
  // Blanks and capitals around "FRANK" test how the query is normalised, and "nothing" gives an
  // empty list. The category "none" is one that no server has.
  for (const Case &c :
       {Case{std::nullopt, ""}, Case{std::nullopt, "  FRANK "}, Case{std::nullopt, "de-2"},
        Case{std::nullopt, "nothing"}, Case{"streaming", ""}, Case{"streaming", "amster"},
        Case{"", "se-1"}, Case{"none", ""}}) {
    SCOPED_TRACE(c.category.value_or("(none)") + " / " + c.query);
    QList<QVariantMap> expected;
    // The reference goes the long way, through grouping, filtering and one map per group. An empty
    // category still has a value, so it is grouped as a category view, unlike a missing one.
    for (const ServerLocationGroup &group : filterServerLocationGroups(
             groupServersByLocation(servers, c.category.has_value()), c.category, c.query)) {
      expected.append(locationGroupValue(group, texts));
    }
    EXPECT_EQ(values->rowsFor(c.category, c.query), expected);
  }
}

// The lists a build over an earlier build starts from: the same servers measured, renamed,
// reordered, cut short or in another language.
std::vector<VpnServer> rowValuesCatalogue() {
  using testing::exactServer;
  using testing::location;
  const std::vector<std::string> streaming = {"backend-category-slug:streaming",
                                              "backend-category-name:Streaming"};
  // The tests that use this list address its entries by position: 0 is the Frankfurt location, 1
  // and 2 its servers, 4 is ae-1 and 7 is se-1. A new entry belongs at the end, or those indexes
  // have to follow.
  return {
      location("de", "de-fra", "Frankfurt", {"backend-country-name:Germany"}),
      exactServer("de-1", "de-fra", streaming),
      exactServer("de-2", "de-fra", {"backend-server-name:Frankfurt 2"}),
      location("ae", "ae-dxb", "\u062F\u0628\u064A",
               {"backend-country-name:\u0627\u0644\u0625\u0645\u0627\u0631\u0627\u062A"}),
      exactServer("ae-1", "ae-dxb", {"backend-server-name:\u062F\u0628\u064A \u0661"}),
      location("nl", "nl-ams", "Amsterdam"),
      exactServer("nl-1", "nl-ams", streaming),
      exactServer("se-1", "se-sto"),
      exactServer("only", "nl-ams", {"backend-category-only", streaming[0], streaming[1]}),
      exactServer("de-1", "de-fra"),
  };
}

// Reusing an earlier build must never show in the result. Each changed list is built once over the
// earlier values and once from nothing, and both have to equal the rows made group by group.
TEST(ServerRowValuesTest, ABuildOverAnEarlierOneGivesTheRowsOfAFreshBuild) {
  // The cases keep a plain pointer to these texts, so their owner has to live until the loop has
  // ended.
  const std::unique_ptr<l10n::AppLocalizations> arabic =
      l10n::lookupAppLocalizations(l10n::Locale("ar"));
  const std::vector<VpnServer> catalogue = rowValuesCatalogue();
  // Edits a copy, so the catalogue stays intact for the earlier build and for the other cases.
  auto changed = [&](auto edit) {
    std::vector<VpnServer> servers = catalogue;
    edit(servers);
    return servers;
  };
  struct Case {
    std::string name;
    std::vector<VpnServer> next;
    const l10n::AppLocalizations *texts;
  };
  const std::vector<Case> cases = {
      {"the same servers", catalogue, &l10n::englishStrings()},
      {"one measured",
       changed([](auto &s) { s[4] = s[4].copyWith(ServerHealthStatus::online, 31); }),
       &l10n::englishStrings()},
      {"every one measured", changed([](auto &s) {
         for (VpnServer &server : s) server = server.copyWith(ServerHealthStatus::checking);
       }),
       &l10n::englishStrings()},
      {"a location renamed", changed([](auto &s) { s[0].profile.city = "Berlin"; }),
       &l10n::englishStrings()},
      {"a server moved to another region", changed([](auto &s) {
         // The tags are replaced as a whole: the slug remains se-1 while the region becomes
         // nl-ams, so the server has to leave its old group and join Amsterdam's.
         s[7].profile.tags = {"backend", "backend-location-kind:server", "backend-selection:manual",
                              "backend-server-slug:se-1", "backend-region-slug:nl-ams"};
       }),
       &l10n::englishStrings()},
      {"a flag changed", changed([](auto &s) { s[1].profile.flagEmoji = "\U0001F1E9\U0001F1EA"; }),
       &l10n::englishStrings()},
      {"reordered", changed([](auto &s) { std::reverse(s.begin(), s.end()); }),
       &l10n::englishStrings()},
      {"cut short", changed([](auto &s) { s.resize(5); }), &l10n::englishStrings()},
      {"grown", changed([&](auto &s) { s.push_back(testing::exactServer("ae-2", "ae-dxb")); }),
       &l10n::englishStrings()},
      {"in another language",
       changed([](auto &s) { s[2] = s[2].copyWith(ServerHealthStatus::pingUnavailable); }),
       arabic.get()},
  };
  // One English build serves all cases, so none of them starts from another's result. For the last
  // case its texts are in the wrong language, and no label may be carried over.
  const std::shared_ptr<const ServerRowValues> earlier = ServerRowValues::build(
      1, std::make_shared<const std::vector<VpnServer>>(catalogue), l10n::englishStrings());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto next = std::make_shared<const std::vector<VpnServer>>(c.next);
    const std::shared_ptr<const ServerRowValues> over =
        ServerRowValues::build(2, next, *c.texts, earlier);
    // Built without the earlier values. If this one matches the reference and the other does not,
    // the fault lies in the reuse.
    const std::shared_ptr<const ServerRowValues> fresh = ServerRowValues::build(2, next, *c.texts);
    const ServerTextLookup texts = serverTexts(*c.texts);
    for (const std::optional<std::string> &category :
         {std::optional<std::string>(), std::optional<std::string>("streaming")}) {
      // Three queries under two categories make six views of each list; the Arabic one matches
      // names that are not in Latin letters.
      for (const std::string query : {"", "de", "\u062F\u0628\u064A"}) {
        SCOPED_TRACE(category.value_or("(none)") + " / " + query);
        QList<QVariantMap> expected;
        for (const ServerLocationGroup &group : filterServerLocationGroups(
                 groupServersByLocation(c.next, category.has_value()), category, query)) {
          expected.append(locationGroupValue(group, texts));
        }
        EXPECT_EQ(over->rowsFor(category, query), expected);
        EXPECT_EQ(fresh->rowsFor(category, query), expected);
      }
    }
  }
}

// A latency round changes one server of many: the rows without it stay the very maps the views
// already hold, so telling the lists apart costs nothing for them.
TEST(ServerRowValuesTest, ALatencyRoundKeepsTheRowsItDoesNotTouch) {
  // Entry 4 is ae-1, so the one row that may change is the group of its region, ae-dxb.
  const std::vector<VpnServer> catalogue = rowValuesCatalogue();
  std::vector<VpnServer> measured = catalogue;
  measured[4] = measured[4].copyWith(ServerHealthStatus::online, 31);
  const std::shared_ptr<const ServerRowValues> earlier = ServerRowValues::build(
      1, std::make_shared<const std::vector<VpnServer>>(catalogue), l10n::englishStrings());
  // The earlier build is passed in as the source of the rows to keep; without it there would be no
  // map to share.
  const std::shared_ptr<const ServerRowValues> after = ServerRowValues::build(
      2, std::make_shared<const std::vector<VpnServer>>(measured), l10n::englishStrings(), earlier);
  const QList<QVariantMap> before = earlier->rowsFor(std::nullopt, "");
  const QList<QVariantMap> rows = after->rowsFor(std::nullopt, "");
  // The loop indexes both lists with one row number, so their sizes have to match first.
  ASSERT_EQ(rows.size(), before.size());
  int touched = 0;
  for (qsizetype row = 0; row < rows.size(); ++row) {
    const bool holdsIt = rows[row].value("key") == QStringLiteral("slug:ae-dxb");
    SCOPED_TRACE(rows[row].value("key").toString().toStdString());
    // Compares the maps' shared data, not their contents: a row rebuilt with equal values would
    // still fail. The measured row must not be shared, as it holds a new label.
    EXPECT_EQ(rows[row].isSharedWith(before[row]), !holdsIt);
    touched += holdsIt ? 1 : 0;
  }
  // Makes sure the key was found at all; otherwise the loop would accept a result in which nothing
  // had changed.
  EXPECT_EQ(touched, 1);
  // The group of ae-dxb is the second row, and ae-1 is its first server, now with the measured 31
  // as its label.
  EXPECT_EQ(rows[1].value("servers").toList().at(0).toMap().value("latencyLabel"),
            QStringLiteral("31ms"));
}

}  // namespace
}  // namespace corvane::home
