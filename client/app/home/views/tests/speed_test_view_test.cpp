/*
 * Loads the speed test page as real QML around a model and a fake speed service, then finds items
 * by name and compares their texts, sizes, colours and positions with what is expected. Expected
 * texts come from the localization tables or are spelled out in English, and measured figures are
 * read back from the model. The fixture holds a service, a model and a scene, and its load() has
 * to run before its lookup helpers are of use. Layout tests build a fresh scene for each width
 * instead, sharing the fixture's model. The last test uses no fixture, so that the page has to
 * supply a model itself.
 */
#include <gtest/gtest.h>
#include <QPointer>
#include <QQmlEngine>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

#include "client/app/home/speed_test/speed_test_model.h"
#include "client/app/home/speed_test/testing/speed_test_fixture.h"
#include "client/app/home/views/localization.h"
#include "client/app/home/views/tests/qml_test_support.h"
#include "client/l10n/app_localizations_delegate.h"

namespace corvane::views {
namespace {

using namespace std::chrono_literals;
using speed_test::HttpSpeedTestRunner;
using speed_test::SpeedTestModel;
using speed_test::testing::FakeResponse;
using speed_test::testing::FakeSpeedService;
using speed_test::testing::spinUntil;
using testing::QmlScene;

// The size is passed along because a string_view need not end in a null character. Decoding as
// UTF-8 keeps the Arabic and accented texts intact.
QString q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The view is the root object itself, so the properties given to load() land on it and
// scene.root() can change or read them later.
constexpr const char *kPage = R"(
import QtQuick
import Corvane.Views
SpeedTestView {}
)";

class SpeedTestViewTest : public ::testing::Test {
 protected:
  // Loads the page around the model, in the language and at the width given.
  void load(const char *language, int width, const QString &connectionState = "disconnected") {
    // Set before the page loads, so its first bindings already resolve in this language. The same
    // code then picks the table that the tests compare against.
    Localization::of(scene.engine())->setLanguage(QString::fromLatin1(language));
    texts = l10n::lookupAppLocalizations(l10n::Locale(language));
    // The model is a member of the fixture, so the QML engine must never delete it as garbage once
    // it has been handed to the page.
    QQmlEngine::setObjectOwnership(&model, QQmlEngine::CppOwnership);
    ASSERT_TRUE(scene.load(
        kPage, {{"speedTest", QVariant::fromValue(&model)}, {"connectionState", connectionState}},
        QSize(width, 1400)))
        << scene.errors().join("\n").toStdString();
  }

  // An absent item yields a marker text instead of a null dereference, so a renamed item shows up
  // as a readable mismatch.
  QString text(const char *key) {
    QQuickItem *item = scene.find(QString::fromLatin1(key));
    return item != nullptr ? item->property("text").toString() : QStringLiteral("<missing>");
  }

  // The name "value" repeats in the cards, so the card is found first and the search then stays
  // below it.
  QString cardValue(const char *card) {
    QQuickItem *item = scene.find(QStringLiteral("corvane-speed-test-result-") + card);
    QQuickItem *value = item != nullptr ? QmlScene::findBelow(item, "value") : nullptr;
    return value != nullptr ? value->property("text").toString() : QStringLiteral("<missing>");
  }

  // Belongs at the end of a test, as it only sees the warnings gathered up to the call.
  void expectNoWarnings() {
    EXPECT_TRUE(scene.errors().isEmpty()) << scene.errors().join("\n").toStdString();
  }

  // The order of these members matters. The model takes its endpoint from the service, so the
  // service is built first. Destruction runs in reverse: the scene and its bindings go before the
  // model they read, and the model goes before the service it talks to.
  FakeSpeedService service;
  SpeedTestModel model{std::make_shared<HttpSpeedTestRunner>(service.endpoint())};
  QmlScene scene;
  // Null until load() has run.
  std::unique_ptr<l10n::AppLocalizations> texts;
};

class SpeedTestViewLanguageTest : public SpeedTestViewTest,
                                  public ::testing::WithParamInterface<const char *> {};

TEST_P(SpeedTestViewLanguageTest, IdlePageShowsItsTextsInTheActiveLanguage) {
  load(GetParam(), 1000);
  EXPECT_EQ(text("corvane-speed-test-title"), q(texts->speedTest()));
  EXPECT_EQ(text("corvane-speed-test-subtitle"), q(texts->checkTheThroughputOfYourVpn()));
  EXPECT_EQ(text("corvane-speed-test-route"), q(texts->connectVpnFirstForVpnSpeed()));
  EXPECT_EQ(text("corvane-speed-test-status-label"), q(texts->readyToTest()));
  EXPECT_EQ(text("corvane-speed-test-phase-word"), q(texts->download()));
  EXPECT_EQ(text("corvane-speed-test-reading"), "0");
  EXPECT_EQ(text("corvane-speed-test-unit"), "Mbps");
  EXPECT_EQ(text("corvane-speed-test-action"), q(texts->startTest()));
  EXPECT_EQ(text("corvane-speed-test-note"), q(texts->mvpTestTargetResultsMeasureThe("Test Edge")));
  EXPECT_FALSE(testing::isShown(scene.find("corvane-speed-test-error")));
  const bool rightToLeft = texts->textDirection() == l10n::TextDirection::rightToLeft;
  for (const char *card : {"ping", "jitter", "download", "upload"}) {
    EXPECT_EQ(cardValue(card), QString::fromUtf8("—")) << card;
    // The dash has no direction of its own; it must still start where the label starts.
    QQuickItem *item = scene.find(QStringLiteral("corvane-speed-test-result-") + card);
    ASSERT_NE(item, nullptr) << card;
    for (const char *part : {"label", "value"}) {
      QQuickItem *text = QmlScene::findBelow(item, part);
      ASSERT_NE(text, nullptr) << card << " " << part;
      EXPECT_EQ(text->property("effectiveHorizontalAlignment").toInt(),
                rightToLeft ? Qt::AlignRight : Qt::AlignLeft)
          << card << " " << part;
    }
  }
  // These labels are only looked for among all visible texts, so the check says nothing of where
  // they stand.
  const QStringList shown = scene.visibleTexts();
  for (std::string_view label : {texts->networkSpeedTest(), texts->aboutThisTest(), texts->ping(),
                                 texts->jitter(), texts->upload()}) {
    EXPECT_TRUE(shown.contains(q(label))) << label;
  }
  // Arabic mirrors the page: the status sits at the left of the header's title.
  const qreal statusX = scene.find("corvane-speed-test-status")->mapToScene({0, 0}).x();
  const qreal routeX = scene.find("corvane-speed-test-route")->mapToScene({0, 0}).x();
  // One comparison serves both directions: in English the status must not be left of the route
  // hint, in Arabic it must be.
  EXPECT_EQ(statusX < routeX, texts->textDirection() == l10n::TextDirection::rightToLeft);
  expectNoWarnings();
}

INSTANTIATE_TEST_SUITE_P(Languages, SpeedTestViewLanguageTest, ::testing::Values("en", "fr", "ar"));

TEST_F(SpeedTestViewTest, RouteHintSaysWhetherTheVpnCarriesTheTest) {
  load("en", 1000, "connected");
  EXPECT_EQ(text("corvane-speed-test-route"), "Testing active VPN route");
  EXPECT_TRUE(scene.find("corvane-speed-test-action")->isEnabled());
  EXPECT_EQ(scene.find("corvane-speed-test-route")->property("color").value<QColor>().rgba(),
            0xFF10B981u);
  // Changed on the live page rather than by loading again, so this also proves that the hint
  // follows the property. Any text read before settle() could still be the old one.
  scene.root()->setProperty("connectionState", "reconnecting");
  scene.settle();
  EXPECT_EQ(text("corvane-speed-test-route"), "Connect VPN first for VPN speed");
  // Testing the plain route is allowed too.
  EXPECT_TRUE(scene.find("corvane-speed-test-action")->isEnabled());
}

TEST_F(SpeedTestViewTest, WideAndNarrowLayoutsSizeTheGaugeAndTheGrid) {
  struct Case {
    int width;
    double gauge;
    int columns;
    bool compact;
    int headerColumns;
  };
  // Neither the gauge nor the compact flag simply grows with the width. The widest page has the
  // smaller gauge, 210 against 320, and its cards are compact in four columns. At 700 two columns
  // hold full cards, and at 400 the two columns are compact again while the header folds into one.
  for (const Case &c :
       {Case{1200, 210, 4, true, 2}, Case{700, 320, 2, false, 2}, Case{400, 320, 2, true, 1}}) {
    // A new scene for each width, so no layout state carries over from the case before.
    QmlScene sized;
    Localization::of(sized.engine());
    ASSERT_TRUE(
        sized.load(kPage, {{"speedTest", QVariant::fromValue(&model)}}, QSize(c.width, 1400)))
        << sized.errors().join("\n").toStdString();
    EXPECT_DOUBLE_EQ(sized.find("corvane-speed-test-gauge")->width(), c.gauge) << c.width;
    QQuickItem *grid = sized.find("corvane-speed-test-results");
    EXPECT_EQ(grid->property("columns").toInt(), c.columns) << c.width;
    EXPECT_EQ(sized.find("corvane-speed-test-result-ping")->property("compact").toBool(), c.compact)
        << c.width;
    // The header's grid is reached as the parent of the status item, so wrapping the status in
    // another item breaks this check.
    QQuickItem *status = sized.find("corvane-speed-test-status");
    EXPECT_EQ(status->parentItem()->property("columns").toInt(), c.headerColumns) << c.width;
    // Only the 1200 case really tests this cap, as the other pages are narrower than 1040
    // themselves.
    EXPECT_LE(sized.find("corvane-speed-test-panel")->width(), 1040);
    EXPECT_TRUE(sized.errors().isEmpty()) << sized.errors().join("\n").toStdString();
  }
}

// The narrowest window leaves the page about 306 wide: the gauge shrinks to what the panel
// holds, centred in it with its hub and the button.
TEST_F(SpeedTestViewTest, NarrowGaugeStaysInsideItsPanelAndCentred) {
  for (const int width : {306, 360}) {
    QmlScene sized;
    Localization::of(sized.engine());
    ASSERT_TRUE(sized.load(kPage, {{"speedTest", QVariant::fromValue(&model)}}, QSize(width, 1400)))
        << sized.errors().join("\n").toStdString();
    QQuickItem *panel = sized.find("corvane-speed-test-panel");
    // Both rectangles are taken to scene coordinates, as the items may have different parents.
    const QRectF panelAt = panel->mapRectToScene(panel->boundingRect());
    for (const char *name : {"corvane-speed-test-gauge", "corvane-speed-test-action"}) {
      QQuickItem *item = sized.find(name);
      const QRectF at = item->mapRectToScene(item->boundingRect());
      EXPECT_GE(at.left(), panelAt.left()) << width << " " << name;
      EXPECT_LE(at.right(), panelAt.right()) << width << " " << name;
      EXPECT_NEAR(at.center().x(), panelAt.center().x(), 1) << width << " " << name;
    }
    // Gives 266 at 306 and 320 at 360. The latter is already the full size seen at 400, so the
    // gauge shrinks only below 360.
    EXPECT_DOUBLE_EQ(sized.find("corvane-speed-test-gauge")->width(), width - 40) << width;
  }
}

// The needle at rest points to the lower left; it keeps clear of the phase icon and word under
// it, wide and narrow, in languages whose word is long or short.
TEST_F(SpeedTestViewTest, TheRestingNeedleKeepsClearOfThePhaseLine) {
  for (const char *language : {"en", "ar", "zh"}) {
    for (const int width : {1100, 420}) {
      QmlScene sized;
      Localization::of(sized.engine())->setLanguage(QString::fromLatin1(language));
      ASSERT_TRUE(
          sized.load(kPage, {{"speedTest", QVariant::fromValue(&model)}}, QSize(width, 1400)))
          << sized.errors().join("\n").toStdString();
      QQuickItem *bar = sized.find("corvane-speed-test-needle-bar");
      QQuickItem *phase = sized.find("corvane-speed-test-phase");
      ASSERT_TRUE(bar && phase);
      const QRectF line = phase->mapRectToScene(phase->boundingRect());
      // Points along the bar's middle, from its inner end to its outer end.
      for (int step = 0; step <= 20; ++step) {
        // Step 0 is the bottom edge of the bar and step 20 its top edge, in the bar's own
        // coordinates. Mapping to the scene applies the needle's rotation.
        const QPointF at =
            bar->mapToScene(QPointF(bar->width() / 2, bar->height() * (20 - step) / 20.0));
        // Distance from the point to the rectangle along one axis, zero within its span. With a
        // line from 100 to 200, x = 90 gives 10 and x = 150 gives 0.
        const double dx = std::max({line.left() - at.x(), 0.0, at.x() - line.right()});
        const double dy = std::max({line.top() - at.y(), 0.0, at.y() - line.bottom()});
        // A point inside the phase line has distance 0 and fails. The distance is measured from
        // the bar's middle, so half the bar's thickness counts towards the 4.
        EXPECT_GE(std::hypot(dx, dy), 4) << language << " " << width << " step " << step;
      }
    }
  }
}

TEST_F(SpeedTestViewTest, TheButtonStartsAndStopsATestAndTheFailureIsShown) {
  service.download = FakeResponse::text(200, std::string(2048, 'x'), "application/octet-stream");
  // Holds the download open after its headers, so the run is still in that phase when the second
  // click comes to stop it.
  service.download.stallAfterHeaders = 120s;
  load("en", 1000);
  QQuickItem *action = scene.find("corvane-speed-test-action");
  // The centre is worked out anew at each click, since the button's label changes between clicks
  // and its size may too.
  auto click = [&] {
    const QPointF centre = action->mapToScene(QPointF(action->width() / 2, action->height() / 2));
    QTest::mouseClick(&scene.window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    scene.settle();
  };

  click();
  EXPECT_EQ(model.phase(), SpeedTestModel::Phase::Ping);
  EXPECT_EQ(text("corvane-speed-test-action"), "Stop test");
  EXPECT_EQ(text("corvane-speed-test-status-label"), QString::fromUtf8("Measuring latency…"));
  EXPECT_EQ(text("corvane-speed-test-unit"), "ms");
  EXPECT_EQ(scene.find("corvane-speed-test-status-dot")->property("color").value<QColor>().rgba(),
            0xFFF59E0Bu);
  // Without this wait the next click could stop the run while latency is still being measured.
  ASSERT_TRUE(spinUntil([&] { return model.phase() == SpeedTestModel::Phase::Download; }));

  click();
  EXPECT_EQ(model.phase(), SpeedTestModel::Phase::Cancelled);
  EXPECT_EQ(text("corvane-speed-test-status-label"), "Test stopped");
  EXPECT_EQ(text("corvane-speed-test-phase-word"), "Stopped");
  EXPECT_EQ(text("corvane-speed-test-reading"), "0");
  EXPECT_EQ(text("corvane-speed-test-action"), "Start test");

  // Replaced only now, so the first run got past its latency phase and the next one meets a server
  // error there.
  service.probe = [](int) { return FakeResponse::text(500, "", "text/plain"); };
  click();
  ASSERT_TRUE(spinUntil([&] { return model.phase() == SpeedTestModel::Phase::Failed; }));
  // The settle() inside click() ran before the failure arrived, so the page needs another one to
  // show it.
  scene.settle();
  EXPECT_EQ(text("corvane-speed-test-status-label"), "Test failed");
  EXPECT_EQ(text("corvane-speed-test-phase-word"), "Failed");
  EXPECT_EQ(text("corvane-speed-test-action"), "Try again");
  EXPECT_TRUE(testing::isShown(scene.find("corvane-speed-test-error")));
  EXPECT_EQ(text("corvane-speed-test-error"),
            "Speed test failed. Check your internet connection and try again.");
  EXPECT_EQ(scene.find("corvane-speed-test-status-dot")->property("color").value<QColor>().rgba(),
            0xFFF43F5Eu);
  expectNoWarnings();
}

TEST_F(SpeedTestViewTest, ACompletedRunFillsTheCards) {
  load("en", 1000);
  model.start();
  ASSERT_TRUE(spinUntil([&] { return !model.running(); }, 20s));
  // The wait ends however the run ends, so a failed or cancelled run has to be ruled out here.
  ASSERT_EQ(model.phase(), SpeedTestModel::Phase::Done);
  scene.settle();
  // Measured figures differ from run to run, so the page is held to the model's values, written
  // the way QString::number writes them.
  EXPECT_EQ(cardValue("ping"), QString::number(model.latencyMs()) + " ms");
  EXPECT_EQ(cardValue("jitter"), QString::number(model.jitterMs()) + " ms");
  EXPECT_EQ(cardValue("download"), QString::number(model.downloadMbps()) + " Mbps");
  // The gauge keeps the upload figure and names it as the upload, not the download.
  EXPECT_EQ(text("corvane-speed-test-phase-word"), q(texts->upload()));
  EXPECT_EQ(cardValue("upload"), QString::number(model.uploadMbps()) + " Mbps");
  EXPECT_EQ(text("corvane-speed-test-action"), "Test again");
  EXPECT_EQ(text("corvane-speed-test-status-label"), "Test complete");
  EXPECT_EQ(text("corvane-speed-test-reading"), QString::number(model.uploadMbps()));
  // The dial sweeps 270 degrees around the upright: fraction 0 gives -135, 0.5 gives 0 and 1 gives
  // 135. The comparison below is almost exact, so the needle must have come to rest by then.
  const double expectedRotation = SpeedTestModel::gaugeFractionFor(model.uploadMbps()) * 270 - 135;
  EXPECT_DOUBLE_EQ(scene.find("corvane-speed-test-needle")->rotation(), expectedRotation);
  EXPECT_FALSE(scene.grab().isNull());
  expectNoWarnings();
}

TEST(SpeedTestViewOwnModelTest, ThePageMakesItsOwnIdleTestWhenGivenNone) {
  QmlScene scene;
  ASSERT_TRUE(scene.load(kPage)) << scene.errors().join("\n").toStdString();
  auto *model = scene.root()->property("speedTest").value<SpeedTestModel *>();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->phase(), SpeedTestModel::Phase::Idle);
  EXPECT_EQ(model->endpointLabel(), "Cloudflare Edge");
  // The lower end of the dial, 0 * 270 - 135, as nothing has been measured.
  EXPECT_DOUBLE_EQ(scene.find("corvane-speed-test-needle")->rotation(), -135);
  EXPECT_TRUE(scene.errors().isEmpty()) << scene.errors().join("\n").toStdString();

  // The page's own test goes with the page, which is what cancels a run on leaving it.
  QPointer<SpeedTestModel> owned = model;
  // The QPointer turns null by itself when the model is deleted, which must have happened by the
  // time this returns. The raw model pointer must not be used after it.
  scene.destroyRoot();
  EXPECT_TRUE(owned.isNull());
}

}  // namespace
}  // namespace corvane::views
