// The server-select page over the real application: the composition root against the demo
// catalogue served on 127.0.0.1, the page rendered offscreen, items found by objectName.

#include <QImage>
#include <QSet>

#include <algorithm>
#include <cmath>

#include "client/app/api/control_plane/catalog/tests/generated_summary.h"
#include "client/app/home/tests/home_page_test_seam.h"
#include "client/ui/servers/tests/app_scene.h"

namespace corvane::servers {
namespace {

using api::testing::FakeResponse;
using testing::AppSceneTest;
using views::testing::isShown;
using views::testing::QmlScene;

// Tests put the shared application into a state through the face or the page's selection, load the
// page, act on items found by name and read the outcome from both the items and the face. Since
// the application outlives each test, the set-up undoes what an earlier one may have left: search,
// category, recent connections and selection.
class ServerBrowserTest : public AppSceneTest {
 protected:
  void SetUp() override {
    // The row counts expected below rest on this catalogue, so a changed one stops the test here
    // instead of failing many counts.
    ASSERT_EQ(face()->serverCount(), 15) << "five locations with two servers each";
    face()->setSearchText("");
    face()->setCategorySlug("");
    // The recent connections are written straight into the page's selection, so the refresh at the
    // end is needed for the face to take up the change.
    home::HomePageTestSeam::of(page()).selection().recentConnections.clear();
    face()->selectAuto();
    // Comes after the selection, because selecting closes the list; the other way round the tests
    // would start with the page closed.
    face()->openServerList();
    face()->refresh();
  }

  // The default height has room for the demo rows the tests look up, so they need no scrolling.
  void load(QSize size = {900, 1400}) {
    loadView("ServerSelectPage { anchors.fill: parent }", size);
  }
  // Replaces the field's text with real key presses, so the search runs after each character as it
  // does for a user. An empty query just clears the field.
  void type(const QString &query) {
    QQuickItem *field = find("corvane-server-search");
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();
    // Selecting everything first lets one Backspace remove the previous query, whatever its
    // length.
    QMetaObject::invokeMethod(field, "selectAll");
    QTest::keyClick(&scene().window(), Qt::Key_Backspace);
    // toLatin1() gives 0 for a character outside Latin-1, so queries have to stay within that set.
    for (const QChar ch : query) QTest::keyClick(&scene().window(), ch.toLatin1());
    settle();
  }
  // The first exact server of the location row shown for the city.
  QString locationIdOf(const QString &city) const {
    // Searches the rows the list has at the moment, so an active filter can hide a city. The first
    // match counts, and an empty text means there was none.
    for (int i = 0; i < face()->locations()->count(); ++i) {
      const QVariantMap location = face()->locations()->get(i).value("location").toMap();
      if (location.value("city").toString() == city) return location.value("id").toString();
    }
    return {};
  }
  // Gives the id of a server below the location, not of the location itself. A location without
  // servers gives an empty id, since value(0) of an empty list is an invalid variant that converts
  // to empty maps and texts.
  QString firstExactIdOf(const QString &city) const {
    for (int i = 0; i < face()->locations()->count(); ++i) {
      const QVariantMap row = face()->locations()->get(i);
      if (row.value("location").toMap().value("city").toString() == city) {
        return row.value("servers").toList().value(0).toMap().value("id").toString();
      }
    }
    return {};
  }
};

TEST_F(ServerBrowserTest, SearchFiltersAsTheUserTypesAndCountsRows) {
  load();
  EXPECT_EQ(text("corvane-server-browser-count"), "5");
  EXPECT_TRUE(shown("corvane-auto-location"));
  struct Case {
    QString query;
    int rows;
    QString city;
  };
  // The queries run one after another on the same page. "  TOKYO " shows that case and outer
  // spaces do not matter, "united" matches two rows, and the empty query after one without matches
  // must bring all five back.
  for (const Case &c : {Case{"amster", 1, "Amsterdam"}, Case{"  TOKYO ", 1, "Tokyo"},
                        Case{"united", 2, ""}, Case{"nowhere at all", 0, ""}, Case{"", 5, ""}}) {
    SCOPED_TRACE(c.query.toStdString());
    type(c.query);
    EXPECT_EQ(text("corvane-server-browser-count"), QString::number(c.rows));
    EXPECT_EQ(shown("corvane-server-list-no-rows"), c.rows == 0);
    // The city is given just for queries that match a single location.
    if (!c.city.isEmpty()) {
      EXPECT_TRUE(shown("corvane-location-" + locationIdOf(c.city)));
    }
    // A filtered row shows its exact servers without being opened.
    if (c.rows > 0 && !c.query.trimmed().isEmpty()) {
      // The model is already filtered, so row 0 is the first match, and its first exact server
      // stands for the row being open.
      const QString exact = face()
                                ->locations()
                                ->get(0)
                                .value("servers")
                                .toList()
                                .value(0)
                                .toMap()
                                .value("id")
                                .toString();
      EXPECT_TRUE(shown("corvane-exact-server-" + exact));
    }
  }
  EXPECT_EQ(text("corvane-empty-server-list-text"), "No locations available");
}

TEST_F(ServerBrowserTest, CategoryChipsFilterToExactServersAndHideAutoAndRecent) {
  home::HomePageTestSeam::of(page()).selection().recentConnections = {
      *home::RecentConnection::create(101, "de-fra-1", 1, "wireguard", "Frankfurt 1", "WireGuard")};
  // The set-up's refresh ran before this connection was added, so another one is needed before the
  // page is loaded.
  face()->refresh();
  load();
  EXPECT_TRUE(shown("corvane-recent-connection-0"));
  // The Auto tile has two places. With a recent connection on the page it stands in the list under
  // its own name, and the tile outside the list is hidden.
  EXPECT_TRUE(shown("corvane-auto-location-in-list"));
  EXPECT_FALSE(shown("corvane-auto-location"));

  click("corvane-category-chip-streaming");
  EXPECT_EQ(face()->categorySlug(), "streaming");
  // Three streaming locations of two servers each: every server is its own row.
  EXPECT_EQ(text("corvane-server-browser-count"), "6");
  EXPECT_FALSE(shown("corvane-recent-connection-0"));
  EXPECT_FALSE(shown("corvane-auto-location"));
  EXPECT_FALSE(shown("corvane-auto-location-in-list"));
  // Both chips are checked, so that choosing one is also seen to release the other.
  EXPECT_TRUE(find("corvane-category-chip-streaming")->property("selected").toBool());
  EXPECT_FALSE(find("corvane-category-chip-all")->property("selected").toBool());

  click("corvane-category-chip-all");
  // The "all" chip is the empty slug, the same value the set-up uses for no category.
  EXPECT_EQ(face()->categorySlug(), "");
  EXPECT_EQ(text("corvane-server-browser-count"), "5");
  // The filter hides the recent rows without removing them, so they return with the full list.
  EXPECT_TRUE(shown("corvane-recent-connection-0"));
}

TEST_F(ServerBrowserTest, RecentRowShowsItsSavedNamesOnOneLineWithoutAPill) {
  // The second is a server the catalogue no longer has: it still shows its saved name.
  home::HomePageTestSeam::of(page()).selection().recentConnections = {
      *home::RecentConnection::create(9999, "gone-1", 1, "wireguard", "Old Server", "OpenVPN"),
      *home::RecentConnection::create(101, "de-fra-1", 1, "wireguard", "Frankfurt 1", "WireGuard")};
  face()->refresh();
  load();
  QQuickItem *recent = find("corvane-recent-connection-0");
  ASSERT_NE(recent, nullptr);
  EXPECT_EQ(recent->property("title").toString(), "Old Server");
  // The subtitle is the saved protocol label, "OpenVPN", even though the stored protocol key is
  // "wireguard".
  EXPECT_EQ(recent->property("subtitle").toString(), "OpenVPN");
  EXPECT_FALSE(recent->property("selected").toBool());
  // The tile contains the pill here too, so the check is that it is hidden, not that it is absent.
  EXPECT_EQ(QmlScene::findBelow(recent, "corvane-exact-server-toggle")->isVisible(), false);
  EXPECT_EQ(QmlScene::findBelow(recent, "corvane-server-tile-title")->property("maximumLineCount"),
            1);
  // The row can still be tapped although its server has left the catalogue.
  EXPECT_TRUE(recent->property("tappable").toBool());
}

// The recent rows are replaced whole, keeping their count (as when the catalogue that gives
// them their flags arrives after the stored rows): the tile shows the new row, flag and all.
TEST_F(ServerBrowserTest, RecentTileFollowsItsRowWhenTheRowsAreReplaced) {
  // A reference to the page's live selection; with a copy, the assignments below would not reach
  // the face.
  auto &selection = home::HomePageTestSeam::of(page()).selection();
  std::int64_t tokyoId = 0;
  std::string tokyoName;
  // Looks for a server in Japan whose tags carry its numeric id. The prefix "backend-server-id:"
  // is 18 characters long, so substr(18) leaves the digits: a tag ending in ":205" gives 205.
  for (const auto &server : selection.servers) {
    if (server.profile.country != "JP") continue;
    for (const std::string_view tag : server.profile.tags) {
      if (tag.starts_with("backend-server-id:")) tokyoId = std::stoll(std::string(tag.substr(18)));
    }
    // Taken in the same pass as the id, so that the name and the id belong to one server.
    tokyoName = server.profile.name;
    if (tokyoId > 0) break;
  }
  // Zero means that no server in Japan had such a tag, and the replacement row would then have no
  // flag to show.
  ASSERT_GT(tokyoId, 0);
  selection.recentConnections = {
      *home::RecentConnection::create(101, "de-fra-1", 1, "wireguard", "Frankfurt 1", "WireGuard")};
  face()->refresh();
  load();
  QQuickItem *recent = find("corvane-recent-connection-0");
  ASSERT_NE(recent, nullptr);
  EXPECT_EQ(QmlScene::findBelow(recent, "corvane-server-tile-flag")->property("countryCode"), "DE");

  // One row replaces one row, so the count stays at 1 and the list has no added or removed row to
  // react to.
  selection.recentConnections = {*home::RecentConnection::create(
      tokyoId, std::nullopt, 1, "wireguard", tokyoName, "WireGuard")};
  face()->refresh();
  settle();
  // The tile found before the refresh is used on purpose: it has to follow the new row, which
  // looking it up again would not prove.
  EXPECT_EQ(recent->property("title").toString(), QString::fromStdString(tokyoName));
  EXPECT_EQ(QmlScene::findBelow(recent, "corvane-server-tile-flag")->property("countryCode"), "JP");
}

// Every item named `name` below `item`, in tree order.
void collectNamed(QQuickItem *item, const QString &name, QList<QQuickItem *> &found) {
  // Goes down the visual tree and adds an item before its children. Hidden items are included, so
  // callers filter by visibility, and the list is added to without being cleared.
  if (item->objectName() == name) found.append(item);
  for (QQuickItem *child : item->childItems()) collectNamed(child, name, found);
}

// At 340 pixels the columns are narrow enough to wrap country names, in English and in Arabic.
TEST_F(ServerBrowserTest, NarrowColumnsBreakSubtitlesOnlyBetweenWords) {
  for (const char *language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    loadView("ServerSelectPage { anchors.fill: parent }", QSize(340, 1400), false, language);
    QList<QQuickItem *> subtitles;
    collectNamed(scene().root(), "corvane-server-tile-subtitle", subtitles);
    int names = 0;
    for (QQuickItem *subtitle : subtitles) {
      const QString text = subtitle->property("text").toString();
      // Tiles can hold a subtitle that is hidden or empty; those have no lines to judge.
      if (!subtitle->isVisible() || text.isEmpty()) continue;
      ++names;
      // A line per word at most: more lines means a word was cut.
      EXPECT_LE(subtitle->property("lineCount").toInt(), text.count(' ') + 1) << text.toStdString();
      // Shortened text could still keep within the allowed number of lines, so it is ruled out
      // separately.
      EXPECT_FALSE(subtitle->property("truncated").toBool()) << text.toStdString();
    }
    // Without a minimum the loop would also pass on a page that shows no subtitles.
    EXPECT_GE(names, 5) << "every location tile names its country";
  }
}

// The country or protocol under a name starts where the name does, in either direction.
TEST_F(ServerBrowserTest, EveryTileSubtitleStartsAtItsTitlesEdge) {
  // Adds a recent row, so that both kinds of tile are measured.
  home::HomePageTestSeam::of(page()).selection().recentConnections = {
      *home::RecentConnection::create(101, "de-fra-1", 1, "wireguard", "Frankfurt 1", "WireGuard")};
  face()->refresh();
  for (const char *language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    // Compared as a string view, because comparing the plain pointers would not compare the
    // letters.
    const bool rtl = std::string_view(language) == "ar";
    loadView("ServerSelectPage { anchors.fill: parent }", QSize(600, 1400), false, language);
    QList<QQuickItem *> subtitles;
    collectNamed(scene().root(), "corvane-server-tile-subtitle", subtitles);
    int checked = 0;
    for (QQuickItem *subtitle : subtitles) {
      if (!subtitle->isVisible() || subtitle->property("text").toString().isEmpty()) continue;
      // Searched from the subtitle's parent, so that the title belongs to the same tile; the name
      // repeats on every tile.
      QQuickItem *title = QmlScene::findBelow(subtitle->parentItem(), "corvane-server-tile-title");
      ASSERT_NE(title, nullptr);
      // Both edges are taken in scene coordinates, since the two items need not share a parent.
      // The height does not matter and is left at zero.
      const QRectF a = subtitle->mapRectToScene(QRectF(0, 0, subtitle->width(), 0));
      const QRectF b = title->mapRectToScene(QRectF(0, 0, title->width(), 0));
      // Compares the right edges in Arabic and the left ones in English, because that is where
      // reading starts. The far edges may differ with the widths, and one pixel is allowed for
      // rounding.
      EXPECT_NEAR(rtl ? a.right() : a.left(), rtl ? b.right() : b.left(), 1.0)
          << subtitle->property("text").toString().toStdString();
      ++checked;
    }
    // One recent row and five locations make six.
    EXPECT_GE(checked, 6) << "the recent row and every location";
  }
  home::HomePageTestSeam::of(page()).selection().recentConnections.clear();
  face()->refresh();
}

// The search text and its placeholder start beside the magnifier, at the reading direction's
// start: a right alignment mirrored with the layout once put them at the far side in Arabic.
TEST_F(ServerBrowserTest, TheSearchTextStartsBesideItsIconInEitherDirection) {
  for (const char *language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    const bool rtl = std::string_view(language) == "ar";
    loadView("ServerSelectPage { anchors.fill: parent }", QSize(600, 1400), false, language);
    QQuickItem *field = find("corvane-server-search");
    ASSERT_NE(field, nullptr);
    // The typed text and the placeholder are separate items, so one could be aligned correctly
    // without the other.
    for (const char *part : {"corvane-search-input", "corvane-search-placeholder"}) {
      QQuickItem *item = field->findChild<QQuickItem *>(part);
      ASSERT_NE(item, nullptr) << part;
      // The effective alignment is read because mirroring flips the declared one: a declared right
      // alignment takes effect as left in a mirrored layout.
      EXPECT_EQ(item->property("effectiveHorizontalAlignment").toInt(),
                rtl ? Qt::AlignRight : Qt::AlignLeft)
          << part;
    }
  }
}

TEST_F(ServerBrowserTest, ToggleOpensWithoutSelectingAndARowTapSelectsOpensAndCloses) {
  load();
  // The ids are read before anything is tapped and stay usable across the reloads below, unlike
  // the items.
  const QString frankfurt = locationIdOf("Frankfurt");
  const QString exact = firstExactIdOf("Frankfurt");
  ASSERT_FALSE(frankfurt.isEmpty());
  QQuickItem *row = find("corvane-location-" + frankfurt);
  // The pill counts the exact servers below the location, two for each in this catalogue.
  EXPECT_EQ(QmlScene::findBelow(row, "corvane-exact-server-toggle-label")->property("text"),
            "2 locations");
  EXPECT_FALSE(shown("corvane-exact-server-" + exact));

  // A tap on the row selects the location; the page closes after every selection.
  click("corvane-location-" + frankfurt);
  EXPECT_EQ(face()->selectedServerId(), frankfurt);
  EXPECT_FALSE(face()->showServerList()) << "a selection closes the page";

  // The tap closed the page and changed the selection. Going back to Auto closes it too, so the
  // list is opened after that.
  face()->selectAuto();
  face()->openServerList();
  settle();
  load();
  // The pill opens the list and leaves the selection alone.
  row = find("corvane-location-" + frankfurt);
  // Every tile names its pill the same, so the search starts at this row.
  QQuickItem *toggle = QmlScene::findBelow(row, "corvane-exact-server-toggle");
  ASSERT_NE(toggle, nullptr);
  // Measured while the list is closed and used for both clicks, which relies on the pill staying
  // where it is when the exact servers open below it.
  const QPointF centre = toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2));
  QTest::mouseClick(&scene().window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  settle();
  EXPECT_TRUE(shown("corvane-exact-server-" + exact));
  EXPECT_EQ(face()->selectedServerId(), "auto");
  EXPECT_TRUE(face()->showServerList());

  // The pill closes it again; exact servers are drawn dense.
  EXPECT_TRUE(find("corvane-exact-server-" + exact)->property("dense").toBool());
  // The location row keeps its normal height class while its exact servers are dense.
  EXPECT_FALSE(row->property("dense").toBool());
  QTest::mouseClick(&scene().window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  settle();
  // Closing is animated, so the row may still be visible right after the click.
  EXPECT_TRUE(settlesInto([&] { return !shown("corvane-exact-server-" + exact); }));

  // A selected exact server keeps its location open and carries the check.
  face()->selectServer(exact);
  settle();
  EXPECT_EQ(face()->selectedServerId(), exact);
  // The pill had closed this location just before, so it is the selection that opens it again.
  EXPECT_TRUE(shown("corvane-exact-server-" + exact));
  EXPECT_TRUE(find("corvane-exact-server-" + exact)->property("selected").toBool());
  EXPECT_TRUE(isShown(
      QmlScene::findBelow(find("corvane-exact-server-" + exact), "corvane-server-tile-check")));
  // Choosing an exact server marks that server alone; its location is open but not selected.
  EXPECT_FALSE(row->property("selected").toBool());
}

TEST_F(ServerBrowserTest, RevealClearsTheFiltersAndOpensTheSelectedServersLocation) {
  const QString exact = firstExactIdOf("Frankfurt");
  face()->selectServer(exact);
  // Selecting closed the list, so it has to be opened again before the page is loaded.
  face()->openServerList();
  settle();
  load();
  type("tokyo");
  // The selected server must be hidden by the search first, or revealing it would prove nothing.
  ASSERT_FALSE(shown("corvane-exact-server-" + exact));
  QQuickItem *browser = find("corvane-server-browser");
  QMetaObject::invokeMethod(browser, "revealSelectedServer");
  settle();
  EXPECT_EQ(face()->searchText(), "");
  // Clearing the face's search is not enough: the field the user sees must be emptied as well.
  EXPECT_EQ(text("corvane-server-search"), "");
  EXPECT_TRUE(browser->property("revealHighlight").toBool());
  // Opening the location takes a moment, so the row is waited for and not expected at once.
  EXPECT_TRUE(settlesInto([&] { return shown("corvane-exact-server-" + exact); }));

  // The automatic location is never revealed.
  face()->selectAuto();
  face()->openServerList();
  settle();
  load();
  type("tokyo");
  // Loading the page replaced the earlier browser item, so the old pointer cannot be used.
  browser = find("corvane-server-browser");
  QMetaObject::invokeMethod(browser, "revealSelectedServer");
  settle();
  // With Auto selected the call must leave the page alone, the typed search included.
  EXPECT_EQ(face()->searchText(), "tokyo");
  EXPECT_FALSE(browser->property("revealHighlight").toBool());
}

TEST_F(ServerBrowserTest, EmptyListStatesNameTheCatalogueState) {
  struct Case {
    const char *status;
    bool spinner;
    QString text;
    bool retry;
  };
  // The spinner belongs to loading and the retry button to a failed load; a catalogue that is
  // ready but empty shows neither.
  for (const Case &c :
       {Case{"loading", true, QString::fromUtf8("Preparing your server list\u2026"), false},
        Case{"unavailable", false, QString::fromUtf8("Couldn\u2019t load servers"), true},
        Case{"ready", false, "No locations available", false}}) {
    SCOPED_TRACE(c.status);
    // The status is written into the QML, so no failing or slow request has to be staged.
    loadView(QByteArray("EmptyServerList { width: parent.width; status: \"") + c.status + "\" }",
             {400, 300});
    EXPECT_EQ(shown("corvane-server-catalog-progress"), c.spinner);
    EXPECT_EQ(text("corvane-empty-server-list-text"), c.text);
    EXPECT_EQ(shown("corvane-server-list-retry"), c.retry);
  }
}

// The list's "Try again" stands out from the panel in either theme, as the strip's does; it
// once drew in the system's text colour, near-black on the dark panel.
TEST_F(ServerBrowserTest, TheListsRetryStandsOutOnItsPanelInEitherTheme) {
  // Relative luminance as used for contrast ratios: each sRGB channel is made linear, then the
  // three are weighted. Black gives 0 and white gives 1, as the weights add up to 1.
  const auto luminance = [](QRgb c) {
    const auto linear = [](int v) {
      const double s = v / 255.0;
      return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
  };
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    loadView(
        "Rectangle { anchors.fill: parent; color: Theme.surface\n"
        "  EmptyServerList { width: parent.width; status: \"unavailable\" } }",
        {400, 300}, dark);
    QQuickItem *retry = find("corvane-server-list-retry");
    ASSERT_NE(retry, nullptr);
    ASSERT_TRUE(retry->isVisible());
    const QImage picture =
        scene().grab().copy(retry->mapRectToScene(retry->boundingRect()).toAlignedRect());
    // The corner pixel serves as the panel's colour, which holds as long as the button draws
    // nothing in its corner.
    const double panel = luminance(picture.pixel(0, 0));
    double best = 1;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        const double ink = luminance(picture.pixel(x, y));
        // The lighter luminance goes on top, so the ratio is at least 1 and works for light text
        // as well as dark. White on black gives 1.05 / 0.05 = 21. The best pixel counts, because
        // the edges of letters are blended with the panel.
        best = std::max(best, (std::max(ink, panel) + 0.05) / (std::min(ink, panel) + 0.05));
      }
    }
    EXPECT_GE(best, 3.0) << "the text's contrast with its panel";
  }
}

TEST_F(ServerBrowserTest, AutoTileSelectsTheAutomaticLocation) {
  // Another location is selected first, so that the tap on Auto has something to change.
  face()->selectServer(locationIdOf("Tokyo"));
  face()->openServerList();
  settle();
  load();
  EXPECT_FALSE(find("corvane-auto-location")->property("selected").toBool());
  click("corvane-auto-location");
  EXPECT_EQ(face()->selectedServerId(), "auto");
  EXPECT_FALSE(face()->showServerList());
}

TEST_F(ServerBrowserTest, BackButtonClosesThePage) {
  load();
  click("corvane-server-select-back");
  EXPECT_FALSE(face()->showServerList());
}

// A catalogue of 500 locations of ten servers each, served and applied for one scope; the demo
// catalogue is back after it.
class LargeCatalogue {
 public:
  // Switches the catalogue on construction. The settling is passed in because the fixture's own
  // method is protected and this class is not part of the fixture.
  explicit LargeCatalogue(std::function<void()> settle) : settle_(std::move(settle)) {
    serve(api::testing::generatedSummary(api::testing::RegionForm::references).dump());
  }
  // Runs when an assertion leaves the test early too, so the tests after it find the demo
  // catalogue again.
  ~LargeCatalogue() { serve(api::demo::demoAccessSummary().dump()); }

 private:
  // Replaces the backend's answer, has the application fetch it and waits for the rows to change.
  // The change is noticed by the row count alone, so the new catalogue must give a different
  // number of rows than the current one, as 5 and 500 do.
  void serve(const std::string &body) {
    app::testing::AppFixture &app = testing::AppScene::instance().application;
    app.backend.on("GET", app::testing::kAccessSummary, FakeResponse::json(200, body));
    // Taken before the retry, since afterwards the new rows could already be in place.
    const int before = app.app->face()->locations()->count();
    app.app->face()->retry();
    app.waitUntil([&] { return app.app->face()->locations()->count() != before; },
                  std::chrono::milliseconds(0), std::chrono::seconds(20));
    settle_();
  }
  // Kept for the destructor, which settles too. It refers to the running test, so this object must
  // not outlive it.
  std::function<void()> settle_;
};

// With hundreds of locations the list builds only the rows in view, on the desktop page and in
// the compact page that scrolls; scrolled to the end it shows the last location, the selected
// exact server's location is open when reached, and a search then its clearing gives back every
// section.
TEST_F(ServerBrowserTest, AListOfHundredsOfLocationsShowsEveryRowWhenScrolledTo) {
  struct Case {
    const char *name;
    QByteArray view;
    const char *scroller;
  };
  const Case cases[] = {
      {"desktop page", "ServerSelectPage { anchors.fill: parent }", "corvane-server-list"},

      {"compact page",
       "Flickable { objectName: \"page-scroll\"; anchors.fill: parent; contentWidth: width;"
       " contentHeight: selectPage.implicitHeight;"
       " ServerSelectPage { id: selectPage; width: parent.width; compact: true } }",
       "corvane-server-list"},
  };
  // Declared ahead of the loop so that it covers both cases and gives the demo catalogue back when
  // the test ends.
  const LargeCatalogue large([this] { settle(); });
  home::FaceListModel *rows = face()->locations();
  const int count = rows->count();
  ASSERT_GE(count, 500);
  // The last row is read from the model, because the page has not built an item for it yet.
  const QVariantMap last = rows->get(count - 1);
  const QString lastId = last.value("location").toMap().value("id").toString();
  const QString lastExact = last.value("servers").toList().value(0).toMap().value("id").toString();
  ASSERT_FALSE(lastExact.isEmpty());
  // The expected headings come from the model as a set, so a group that covers many rows counts
  // once and the order does not matter.
  QSet<QString> sections;
  for (int i = 0; i < count; ++i) {
    const QString name = rows->get(i).value("groupName").toString();
    if (!name.isEmpty()) sections.insert(name);
  }
  // With a single section the comparison could succeed without scrolling.
  ASSERT_GT(sections.size(), 1);

  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The second case would otherwise start with the exact server that the first one selected.
    face()->selectAuto();
    face()->openServerList();
    settle();
    loadView(c.view, {420, 860});
    EXPECT_EQ(text("corvane-server-browser-count"), QString::number(count));
    QList<QQuickItem *> built;
    collectNamed(scene().root(), "corvane-location-" + lastId, built);
    EXPECT_TRUE(built.isEmpty()) << "the last row is not built before it is scrolled to";

    QQuickItem *scroller = find(c.scroller);
    ASSERT_NE(scroller, nullptr);
    // Walks the list a view at a time, noting every section heading it shows, until the end.
    const auto walk = [&] {
      QSet<QString> headed;
      // A list view's content need not begin at 0, so the top is its origin.
      scroller->setProperty("contentY", scroller->property("originY"));
      scene().settle();
      // The limit ends the walk even if the end of the content keeps moving away.
      for (int step = 0; step < 1000; ++step) {
        QList<QQuickItem *> headings;
        collectNamed(scene().root(), "corvane-server-section-heading", headings);
        for (QQuickItem *heading : headings) {
          if (isShown(heading)) headed.insert(heading->property("text").toString());
        }
        // Read again at every step, because a list view estimates its content height from the rows
        // built so far. With an origin of 0, a content of 36000 and a view of 800, the last
        // position is 35200.
        const double y = scroller->property("contentY").toDouble();
        const double end = scroller->property("contentHeight").toDouble() +
                           scroller->property("originY").toDouble() - scroller->height();
        // Half a pixel of slack, since positions are fractions and may not meet the end exactly.
        if (y >= end - 0.5) break;
        // Moves by exactly one view, so no stretch of the list is skipped, and stops at the end.
        scroller->setProperty("contentY", std::min(end, y + scroller->height()));
        scene().settle();
      }
      return headed;
    };
    EXPECT_EQ(walk(), sections) << "every section is headed once scrolled to";
    EXPECT_TRUE(shown("corvane-location-" + lastId));

    // The last location's exact server, chosen elsewhere, opens its row when it comes into view.
    face()->selectServer(lastExact);
    face()->openServerList();
    settle();
    loadView(c.view, {420, 860});
    // The walk captures this variable by reference, so assigning the new item is enough to make it
    // scroll the reloaded page.
    scroller = find(c.scroller);
    walk();
    EXPECT_TRUE(settlesInto([&] { return shown("corvane-exact-server-" + lastExact); }));

    // A search and its clearing rebuild the rows, after which the walk must find the same sections
    // as before.
    type("ber");
    EXPECT_LT(text("corvane-server-browser-count").toInt(), count);
    type("");
    EXPECT_EQ(text("corvane-server-browser-count"), QString::number(count));
    EXPECT_EQ(walk(), sections) << "after a search and its clearing";
  }
  // Done while the large catalogue is still served, so that the selection does not point to a
  // server that is about to disappear.
  face()->selectAuto();
}

// Every state the page draws in every theme, language and width, without a QML warning
// (pictures on request).
TEST_F(ServerBrowserTest, DrawsEveryThemeLanguageAndWidthWithoutWarnings) {
  home::HomePageTestSeam::of(page()).selection().recentConnections = {
      *home::RecentConnection::create(101, "de-fra-1", 1, "wireguard", "Frankfurt 1", "WireGuard")};
  // An exact server brings the open location and the check into the pictures.
  face()->selectServer(firstExactIdOf("Frankfurt"));
  face()->openServerList();
  face()->refresh();
  const QByteArray view = "ServerSelectPage { x: 16; y: 16; width: parent.width - 32 }";
  const QList<QSize> sizes{QSize(900, 1300), QSize(400, 1300)};
  // The search is set before each picture, so every variant is drawn with the same rows.
  drawEveryVariant("servers-selected-exact", view, sizes, [] { face()->setSearchText(""); });
  drawEveryVariant("servers-search", view, sizes, [] { face()->setSearchText("a"); });
  // The search text lives in the shared application, so it is cleared once the pictures are done.
  face()->setSearchText("");
}

}  // namespace
}  // namespace corvane::servers
