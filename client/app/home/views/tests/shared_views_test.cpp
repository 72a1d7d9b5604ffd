/*
 * Tests the shared QML views and their painters at three levels: properties read from a loaded
 * scene, pixels painted straight into an image, and pictures grabbed from a live window. Most
 * scene tests load inline QML, look items up by objectName, change or trigger something, let the
 * event loop settle and then read the result. Painter output is compared with a reference image,
 * allowing one step per colour channel where two rendering paths meet. The snapshot tests also
 * need frames to be drawn before their state can change, so they share a helper that renders until
 * a condition holds.
 */
#include <gtest/gtest.h>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QRawFont>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

#include "client/app/home/views/soft_shadow_painter.h"
#include "client/app/home/views/speed_gauge_painter.h"
#include "client/app/home/views/tests/qml_test_support.h"
#include "client/app/home/views/underlay_snapshot.h"
#include "client/app/home/views/view_fonts.h"

namespace corvane::views {
namespace {

using testing::QmlScene;
using testing::worstChannelDifference;

TEST(ThemeTest, SharedColoursFollowTheBrightness) {
  // The scene binds Theme.dark to a property of its own root, so C++ can switch the theme by
  // setting that property. The switch duration is zero because the colours are read straight after
  // the change, with no event loop run in between to advance an animation.
  QmlScene scene;
  ASSERT_TRUE(scene.load(R"(
import QtQuick
import Corvane.Views
Item {
    property bool dark: false
    Component.onCompleted: {
        Theme.switchDuration = 0
        Theme.dark = Qt.binding(() => dark)
    }
    property color muted: Theme.mutedText
    property color border: Theme.borderColor
    property color fill: Theme.mutedSurface
}
)")) << scene.errors().join("\n").toStdString();
  struct Expected {
    bool dark;
    QRgb muted, border, fill;
  };
  // Light comes first and dark second, so the second pass also proves that bindings made under the
  // light theme are evaluated again. The values include the alpha byte: each of these colours must
  // be fully opaque.
  for (const Expected &e : {Expected{false, 0xFF5E7388, 0xFFD8E5EE, 0xFFF4FAFD},
                            Expected{true, 0xFFAABBCD, 0xFF253547, 0xFF14202B}}) {
    scene.root()->setProperty("dark", e.dark);
    EXPECT_EQ(scene.root()->property("muted").value<QColor>().rgba(), e.muted) << e.dark;
    EXPECT_EQ(scene.root()->property("border").value<QColor>().rgba(), e.border) << e.dark;
    EXPECT_EQ(scene.root()->property("fill").value<QColor>().rgba(), e.fill) << e.dark;
  }
}

TEST(ThemeTest, WithAlphaKeepsTheHueOfAColourAndOfItsText) {
  QmlScene scene;
  ASSERT_TRUE(scene.load(R"(
import QtQuick
import Corvane.Views
Item {
    property color fromText: Theme.withAlpha("#0F8B7F", 0.45)
    property color fromColour: Theme.withAlpha(Theme.red, 0.25)
    property color fromShortText: Theme.withAlpha("#fff", 0.5)
}
)")) << scene.errors().join("\n").toStdString();
  struct Case {
    const char *property;
    QRgb rgb;
    double alpha;
  };
  // The three inputs are a six-digit text, a colour value and a three-digit text; the short form
  // doubles each digit, so #fff must give FFFFFF.
  for (const Case &c : {Case{"fromText", 0x0F8B7F, 0.45}, Case{"fromColour", 0xEF4444, 0.25},
                        Case{"fromShortText", 0xFFFFFF, 0.5}}) {
    const QColor colour = scene.root()->property(c.property).value<QColor>();
    // rgb() reports an opaque alpha byte whatever the colour's real alpha is, so the mask removes
    // it before the comparison with a plain six-digit value.
    EXPECT_EQ(colour.rgb() & 0xFFFFFF, c.rgb) << c.property;
    // The tolerance leaves room for alpha stored in steps of 1/255, about 0.004.
    EXPECT_NEAR(colour.alphaF(), c.alpha, 0.01) << c.property;
  }
}

TEST(SharedViewsTest, EveryViewBuildsWithoutWarningsInBothThemes) {
  for (bool dark : {false, true}) {
    QmlScene scene;
    // The literal is cut in two so that the theme can be written into the QML text itself.
    // Starting with a QByteArray makes each + join strings rather than add pointers.
    ASSERT_TRUE(scene.load(QByteArray(R"(
import QtQuick
import Corvane.Views
Column {
    Component.onCompleted: Theme.dark = )") +
                           (dark ? "true" : "false") + R"(
    spacing: 8
    Panel {
        objectName: "panel"
        width: 300
        insets: 12
        Text { objectName: "panel-child"; text: "Inside"; textFormat: Text.PlainText; height: 40 }
    }
    StatusBadge { objectName: "badge"; label: "Online"; background: "#10B981"; foreground: "white" }
    CountryFlagBadge { objectName: "flag-gb"; countryCode: "DE"; flagEmoji: "\u{1F1EC}\u{1F1E7}"; height: 20 }
    CountryFlagBadge { objectName: "flag-none"; countryCode: "Automatic"; height: 20 }
    CorvaneBrandMark { objectName: "mark"; size: 34; radius: 12; shadows: [{ blur: 10, offsetY: 3 }] }
    SpeedGaugePainter { width: 210; height: 210; value: 0.4 }
    Icon { name: "speed" }
}
)")) << scene.errors().join("\n").toStdString();
    // The grab comes before the check of errors(), so warnings raised while settling and painting
    // are counted along with those from loading.
    const QImage image = scene.grab();
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(scene.errors().isEmpty()) << scene.errors().join("\n").toStdString();

    QQuickItem *panel = scene.find("panel");
    QQuickItem *child = scene.find("panel-child");
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(child, nullptr);
    // The insets apply on both sides: 300 - 24 leaves the child 276 wide, and its height of 40
    // makes the panel 64 high.
    EXPECT_DOUBLE_EQ(child->width(), 300 - 2 * 12);
    EXPECT_DOUBLE_EQ(panel->height(), 40 + 2 * 12);

    QQuickItem *badge = scene.find("badge");
    // A radius of half the height gives the badge fully round ends.
    EXPECT_DOUBLE_EQ(badge->height() / 2, badge->property("radius").toDouble());

    QQuickItem *flag = scene.find("flag-gb");
    // The badge is given the code DE together with another country's emoji, and the emoji wins.
    EXPECT_EQ(flag->property("resolvedCode").toString(), "GB");
    // The width follows from the height by a fixed ratio: 20 * 1.38 = 27.6.
    EXPECT_DOUBLE_EQ(flag->width(), 20 * 1.38);
    // A word that is not a country code resolves to an empty code rather than to its first
    // letters.
    EXPECT_EQ(scene.find("flag-none")->property("resolvedCode").toString(), "");

    QQuickItem *mark = scene.find("mark");
    EXPECT_DOUBLE_EQ(mark->width(), 34);
  }
}

TEST(SharedViewsTest, FlagBadgeShowsTheFlagImageElseTheCodeElseThePlaceholder) {
  struct Case {
    const char *country;
    const char *emoji;
    bool image, code, placeholder;
  };
  // Each row expects exactly one of the three parts to show. The second row covers spaces and
  // lower case around a valid code, and the third an emoji with no code at all.
  for (const Case &c :
       {Case{"GB", "", true, false, false}, Case{" fr ", "", true, false, false},
        Case{"", "\U0001F1E9\U0001F1EA", true, false, false},
        // Well formed, but no country: the set has no image for it.
        Case{"QQ", "", false, true, false}, Case{"Automatic", "", false, false, true}}) {
    QmlScene scene;
    ASSERT_TRUE(scene.load(QByteArray(R"(
import QtQuick
import Corvane.Views
CountryFlagBadge { height: 40; countryCode: ")") +
                           c.country + R"("; flagEmoji: ")" + c.emoji +
                           R"(" }
)")) << scene.errors().join("\n").toStdString();
    // isShown() also looks at the ancestors and at opacity, so a part hidden through its container
    // counts as hidden too.
    EXPECT_EQ(testing::isShown(scene.find("corvane-flag-image")), c.image) << c.country;
    EXPECT_EQ(testing::isShown(scene.find("corvane-flag-code")), c.code) << c.country;
    EXPECT_EQ(testing::isShown(scene.find("corvane-flag-placeholder")), c.placeholder) << c.country;
    EXPECT_TRUE(scene.errors().isEmpty()) << scene.errors().join("\n").toStdString();
  }
}

TEST(SharedViewsTest, FontsOfEveryScriptAndIconVariantAreLoaded) {
  QmlScene scene;  // loads the interface fonts
  const ViewFonts &fonts = registerScriptFonts();
  EXPECT_EQ(fonts.interface, "Plus Jakarta Sans");
  EXPECT_EQ(fonts.icons, "Material Icons");
  EXPECT_EQ(fonts.iconsRounded, "Material Icons Round");
  EXPECT_EQ(fonts.iconsOutlined, "Material Icons Outlined");
  EXPECT_EQ(fonts.arabic, "Noto Sans Arabic");
  // Only the start of the family name is fixed here, so a regional variant of the font passes as
  // well.
  EXPECT_TRUE(fonts.chinese.startsWith("Noto Sans CJK")) << fonts.chinese.toStdString();
  // Every weight of the typeface is its own face, with the Latin Extended letters beside it.
  for (const int weight : {400, 500, 600, 700, 800}) {
    QFont font(fonts.interface);
    font.setWeight(static_cast<QFont::Weight>(weight));
    // A QFont holds only a request, which Qt may answer with another family. The raw font is the
    // face really chosen, so its name and weight reveal a missing file that the request would
    // hide.
    const QRawFont face = QRawFont::fromFont(font);
    EXPECT_EQ(face.familyName(), fonts.interface) << weight;
    EXPECT_EQ(face.weight(), weight);
    EXPECT_TRUE(QFontMetrics(font).inFont(QChar(0x011F))) << weight;  // g with breve
  }
  for (const QString &family : {fonts.icons, fonts.iconsRounded, fonts.iconsOutlined}) {
    const QRawFont face = QRawFont::fromFont(QFont(family));
    EXPECT_TRUE(face.isValid()) << family.toStdString();
    // A valid face is not enough, because a substitute font is valid too; the name must match as
    // well.
    EXPECT_EQ(face.familyName(), family);
  }
  // Arabic and Chinese text set in the interface typeface finds glyphs through its fallbacks.
  for (const QString &text : {QStringLiteral("\u0627\u0644\u0639\u0631\u0628\u064A\u0629"),
                              QStringLiteral("\u7B80\u4F53\u4E2D\u6587")}) {
    const QStringList substitutes = QFont::substitutes(fonts.interface);
    bool covered = false;
    for (const QString &family : substitutes) {
      // Only the first character is looked up, as a sample for its script. One fallback family
      // that has it is enough.
      covered = covered || QFontMetrics(QFont(family)).inFont(text.at(0));
    }
    EXPECT_TRUE(covered) << text.toStdString();
  }
}

TEST(SharedViewsTest, RemoteFocusableOutlinesWhileFocusedAndActivatesByKeyAndTap) {
  QmlScene scene;
  ASSERT_TRUE(scene.load(R"(
import QtQuick
import Corvane.Views
Item {
    property int activations: 0
    RemoteFocusable {
        objectName: "target"
        borderRadius: 8
        onActivate: parent.activations += 1
        Rectangle { width: 80; height: 30; color: "#eee" }
    }
}
)")) << scene.errors().join("\n").toStdString();
  QQuickItem *target = scene.find("target");
  ASSERT_NE(target, nullptr);
  EXPECT_FALSE(target->property("focused").toBool());
  // Key events sent to the window go to the item with active focus, so the target must hold it
  // before the key press below.
  target->forceActiveFocus();
  scene.settle();
  EXPECT_TRUE(target->property("focused").toBool());

  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Only the press is sent, with no release, so the activation has to come from the press itself.
  QCoreApplication::sendEvent(&scene.window(), &press);
  // The point (20, 10) lies inside the 80 by 30 rectangle at the window's origin. Together with
  // the key press this makes the two activations expected below.
  QTest::mouseClick(&scene.window(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
  scene.settle();
  EXPECT_EQ(scene.root()->property("activations").toInt(), 2);

  target->setFocus(false);
  scene.settle();
  EXPECT_FALSE(target->property("focused").toBool());
}

// The gauge's drawn colour at an angle measured clockwise from the positive x axis.
QColor gaugePixel(const QImage &image, double degrees) {
  // The radius is shortened by the painter's own inset so that the sample lands on the arc's
  // stroke and not on the image's edge.
  const double radius = image.width() / 2.0 - SpeedGaugePainter::kEdgeInset;
  const double radians = degrees * M_PI / 180;
  const int x = static_cast<int>(std::lround(image.width() / 2.0 + radius * std::cos(radians)));
  // Image rows grow downwards, so adding the sine turns the angle clockwise. In a 220 pixel image,
  // 270 degrees gives cosine 0 and sine -1, which is the point straight above the centre (110,
  // 110).
  const int y = static_cast<int>(std::lround(image.height() / 2.0 + radius * std::sin(radians)));
  return image.pixelColor(x, y);
}

QImage paintedGauge(double value) {
  QImage image(220, 220, QImage::Format_ARGB32_Premultiplied);
  // Starting from full transparency lets the tests tell from alpha alone whether a pixel was
  // painted.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  SpeedGaugePainter::paintGauge(painter, image.size(), value);
  return image;
}

bool isFilled(const QColor &pixel) {
  // The unfilled track is painted too, but fainter, so a test for any alpha above zero would take
  // it for the filled arc.
  return pixel.alpha() > 200;
}

TEST(SpeedGaugePainterTest, FillsTheArcByValueClampedToItsRange) {
  // The fractions below fit an arc that starts at 135 degrees and sweeps 270: 135 + 270 / 2 = 270
  // for the top, and 135 + 270 * 5 / 6 = 360, the same as 0 degrees, for the right side.
  struct Case {
    double value;
    bool top;     // 270 degrees: reached at one half
    bool right;   // 0 degrees: reached at five sixths
    bool bottom;  // 90 degrees: the gap, never drawn
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Finite values outside the range are clamped, so 2.5 looks like 1 and -1 like 0. Infinity is
  // not clamped to full: like NaN, it leaves the arc empty.
  for (const Case &c :
       {Case{0, false, false, false}, Case{0.5, true, false, false}, Case{1, true, true, false},
        Case{2.5, true, true, false}, Case{-1, false, false, false}, Case{nan, false, false, false},
        Case{inf, false, false, false}}) {
    const QImage image = paintedGauge(c.value);
    EXPECT_EQ(isFilled(gaugePixel(image, 270)), c.top) << c.value;
    EXPECT_EQ(isFilled(gaugePixel(image, 0)), c.right) << c.value;
    EXPECT_EQ(gaugePixel(image, 90).alpha(), 0) << c.value;
    // The track is drawn whatever the value.
    EXPECT_GT(gaugePixel(image, 200).alpha(), 0) << c.value;
  }
}

TEST(SpeedGaugePainterTest, ColourRunsFromIndigoAtTheLeftToGreenAtTheRight) {
  // A full gauge is needed so that both sampled sides lie on the filled arc. Comparing channels
  // within one pixel checks the direction of the gradient without fixing its exact colours.
  const QImage image = paintedGauge(1);
  const QColor left = gaugePixel(image, 180);
  const QColor right = gaugePixel(image, 0);
  EXPECT_GT(left.blue(), left.green());
  EXPECT_GT(right.green(), right.blue());
}

TEST(SpeedGaugePainterTest, TinyAreasDrawNothingAndValueChangesRedraw) {
  QImage image(30, 30, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is compared.
    QPainter painter(&image);
    SpeedGaugePainter::paintGauge(painter, image.size(), 0.7);
  }
  EXPECT_EQ(image, [] {
    QImage blank(30, 30, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    return blank;
  }());

  SpeedGaugePainter gauge;
  QSignalSpy changed(&gauge, &SpeedGaugePainter::valueChanged);
  gauge.setValue(0.3);
  gauge.setValue(0.3);
  gauge.setValue(std::numeric_limits<double>::quiet_NaN());
  gauge.setValue(std::numeric_limits<double>::quiet_NaN());
  // Three of the four calls signal a change. The repeated 0.3 is dropped, but NaN is unequal even
  // to itself, so setting it a second time counts as a change again.
  EXPECT_EQ(changed.count(), 3);
}

// The shadow as drawn on screen matches the same shadow painted whole: a card far larger than
// its corners (shown in stretched slices), one barely larger, one too small to stretch, and a
// circle; then a resize and a colour change are drawn anew, and a shadow painted before is
// drawn again from its kept image, also at another size that stretches it.
TEST(SoftShadowPainterTest, DrawsWhatTheWholeShadowPaintsAtEverySize) {
  QmlScene scene;
  ASSERT_TRUE(scene.load(R"(
import QtQuick
import Corvane.Views
Rectangle {
    color: "white"
    SoftShadowPainter { objectName: "shadow"; x: 10; y: 10 }
}
)",
                         {}, {900, 700}))
      << scene.errors().join("\n").toStdString();
  QQuickItem *shadow = scene.find("shadow");
  ASSERT_NE(shadow, nullptr);
  struct Case {
    const char *name;
    double width, height, radius, blur, offsetY;
    QColor color;
  };
  // The order of the cases matters, because one item is reused and each case starts from what the
  // previous one left. The same corners are stretched, squeezed and stretched again: a width of 90
  // is less than two corners of 47, while 2 * 47 + 3 = 97 leaves three pixels between them. The
  // first case returns near the end, after other shadows have been drawn.
  for (const Case &c : {
           Case{"large card", 700, 500, 24, 22, 10, QColor(0, 0, 0, 40)},
           Case{"the large card resized", 820, 300, 24, 22, 10, QColor(0, 0, 0, 40)},
           Case{"then narrower than its corners", 90, 300, 24, 22, 10, QColor(0, 0, 0, 40)},
           Case{"then stretched again", 400, 160, 24, 22, 10, QColor(0, 0, 0, 40)},
           Case{"just past its corners", 2 * 47 + 3, 2 * 57 + 3, 24, 22, 10, QColor(0, 0, 0, 90)},
           Case{"small card", 80, 60, 20, 18, 10, QColor(20, 40, 200, 120)},
           Case{"circle", 120, 120, 36, 24, 14, QColor(34, 197, 94, 56)},
           Case{"no offset, no radius", 300, 200, 0, 12, 0, QColor(0, 0, 0, 200)},
           Case{"large card again", 700, 500, 24, 22, 10, QColor(0, 0, 0, 40)},
           Case{"large card, a shade darker", 700, 500, 24, 22, 10, QColor(0, 0, 0, 41)},
       }) {
    shadow->setSize(QSizeF(c.width, c.height));
    shadow->setProperty("radius", c.radius);
    shadow->setProperty("blur", c.blur);
    shadow->setProperty("offsetY", c.offsetY);
    shadow->setProperty("color", c.color);
    scene.settle();
    const QImage shown = scene.grab().convertToFormat(QImage::Format_ARGB32);

    // Painted whole on its own layer, as the item drew it before, then laid on the page.
    QImage layer(static_cast<int>(std::ceil(c.width)), static_cast<int>(std::ceil(c.height)),
                 QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
      QPainter painter(&layer);
      SoftShadowPainter::paintShadow(painter, QSizeF(c.width, c.height), c.color, c.radius, c.blur,
                                     c.offsetY);
    }
    QImage expected(scene.window().size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::white);
    // The offset repeats the item's x and y in the scene; the two pictures line up only while both
    // stay the same.
    QPainter(&expected).drawImage(10, 10, layer);
    expected = expected.convertToFormat(QImage::Format_ARGB32);
    // The position of the worst pixel is kept along with the difference, so that a failure tells
    // where to look, for example at a corner or at a seam between slices.
    int worst = 0;
    QPoint where;
    for (int y = 0; y < expected.height(); ++y) {
      for (int x = 0; x < expected.width(); ++x) {
        const QColor a = shown.pixelColor(x, y);
        const QColor b = expected.pixelColor(x, y);
        const int off = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                  std::abs(a.blue() - b.blue())});
        if (off > worst) {
          worst = off;
          where = QPoint(x, y);
        }
      }
    }
    // One step per channel is allowed for rounding, as the two pictures are blended in different
    // ways.
    EXPECT_LE(worst, 1) << c.name << ": at " << where.x() << "," << where.y();
    // Something was drawn at all: the card's middle is darker than the page.
    EXPECT_LT(
        shown.pixelColor(10 + static_cast<int>(c.width / 2), 10 + static_cast<int>(c.height / 2))
            .lightness(),
        255)
        << c.name;
  }
}

// Renders frames until `done` holds or `frames` have been drawn.
bool renderUntil(QmlScene &scene, int frames, const std::function<bool()> &done) {
  // The spy is created before the first update so that no swap is missed. Frames drawn while the
  // scene settles count towards the limit too.
  QSignalSpy swapped(&scene.window(), &QQuickWindow::frameSwapped);
  while (!done() && swapped.count() < frames) {
    scene.window().update();
    // The wait is needed because update() only asks for a frame. If none arrives within two
    // seconds the loop gives up, so a window that has stopped drawing cannot hang the test.
    if (!swapped.wait(2000)) break;
    scene.settle();
  }
  // The condition is asked once more, since the last permitted frame may have fulfilled it.
  return done();
}

// Siblings paint in order, so the gradient and the disc lie beneath the snapshot and the last
// rectangle above it. The fractional positions are deliberate test input: the snapshot starts at
// 40.5 + 20.5 = 61 across but at 30.25 + 20.5 = 50.75 down, between two pixel rows.
constexpr char kUnderlayScene[] = R"(
import QtQuick
import Corvane.Views
Item {
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "#F4F7FB" }
            GradientStop { position: 1; color: "#1E293B" }
        }
    }
    Item {
        objectName: "box"
        x: 40.5; y: 30.25; width: 300; height: 300
        Rectangle { objectName: "disc"; x: 30; y: 40; width: 160; height: 160; radius: 80; color: "#8022C55E" }
        UnderlaySnapshot { objectName: "snapshot"; x: 20.5; y: 20.5; width: 200; height: 200 }
        Rectangle { x: 100; y: 100; width: 60; height: 60; radius: 12; color: "#CC2040A0" }
    }
}
)";

// The picture shows exactly what the layers beneath it paint, and is drawn in their place; a
// move, a resize of the window and a retake after a change beneath each take it again.
TEST(UnderlaySnapshotTest, ShowsWhatLiesBeneathAndTakesItAgainAfterAChange) {
  QmlScene scene;
  ASSERT_TRUE(scene.load(kUnderlayScene, {}, {420, 380}))
      << scene.errors().join("\n").toStdString();
  QQuickItem *snapshot = scene.find("snapshot");
  QQuickItem *box = scene.find("box");
  QQuickItem *disc = scene.find("disc");
  ASSERT_TRUE(snapshot && box && disc);
  const auto ready = [&] { return snapshot->property("ready").toBool(); };
  // Hiding the snapshot makes the window paint the layers themselves, which gives the reference
  // picture. It also drops the snapshot's picture, so callers must grab what they want to compare
  // first and wait for readiness again afterwards.
  const auto plainGrab = [&] {
    snapshot->setVisible(false);
    const QImage plain = scene.grab();
    EXPECT_FALSE(ready()) << "a hidden snapshot keeps its picture";
    snapshot->setVisible(true);
    return plain;
  };
  ASSERT_TRUE(renderUntil(scene, 20, ready));
  const QImage first = scene.grab();
  EXPECT_LE(worstChannelDifference(first, plainGrab()), 1);

  // Drawn in place of what it covers: a change it was not told of stays out of the picture.
  ASSERT_TRUE(renderUntil(scene, 20, ready));
  // The disc lies wholly within the snapshot's area, so hiding it must leave the window unchanged
  // for as long as the old picture is drawn over that place.
  disc->setVisible(false);
  EXPECT_LE(worstChannelDifference(scene.grab(), first), 1);
  disc->setVisible(true);

  struct Change {
    const char *name;
    std::function<void()> apply;
  };
  // The changes add up: the box stays moved while the window is resized, and both still hold for
  // the retake.
  for (const Change &change : {
           Change{"moved", [&] { box->setX(box->x() + 37.25); }},
           Change{"window resized", [&] { scene.window().resize(460, 400); }},
           Change{"retaken after a change beneath",
                  [&] {
                    disc->setProperty("color", QColor(200, 60, 40, 160));
                    QMetaObject::invokeMethod(snapshot, "retake");
                  }},
       }) {
    // The reference grab of the previous round has dropped the picture, so a new one must be there
    // before its replacement can be observed.
    ASSERT_TRUE(renderUntil(scene, 20, ready)) << change.name;
    QSignalSpy readiness(snapshot, SIGNAL(readyChanged()));
    change.apply();
    // Two signals are required, one for losing the old picture and one for gaining the new.
    // Checking readiness alone could succeed at once with the picture from before the change.
    ASSERT_TRUE(renderUntil(scene, 20, [&] { return readiness.count() >= 2 && ready(); }))
        << change.name;
    const QImage shown = scene.grab();
    EXPECT_LE(worstChannelDifference(shown, plainGrab()), 1) << change.name;
  }
}

// Where what lies beneath cannot be taken as one flat picture, the snapshot shows nothing and
// the window paints as it would without it.
TEST(UnderlaySnapshotTest, ShowsNothingWhereItCannotBeSureWhatLiesBeneath) {
  struct Case {
    const char *name;
    const char *beneath;  // in place of the disc
    const char *parent;   // the snapshot's parent
  };
  // Each case breaks one condition in an otherwise plain scene; the first leaves the layer beneath
  // empty, so that only the parent is at issue.
  for (const Case &c : {
           Case{"an ancestor that paints itself", "Item {}", "Rectangle { color: \"#336699\"; "},
           Case{"a translucent layer", "Rectangle { width: 90; height: 90; opacity: 0.5 }",
                "Item { "},
           Case{"a turned layer", "Rectangle { width: 90; height: 90; rotation: 30 }", "Item { "},
           Case{"content reaching past its item",
                "Item { width: 10; height: 10; Rectangle { x: 40; y: 40; width: 90; height: 90 } }",
                "Item { "},
       }) {
    // The parent's text opens a brace that the template closes, so a new case must leave its own
    // brace open.
    const QString qml = QString::fromLatin1(R"(
import QtQuick
import Corvane.Views
Item {
    Rectangle { anchors.fill: parent; color: "#F4F7FB" }
    %1
        x: 40; y: 30; width: 300; height: 300
        %2
        UnderlaySnapshot { objectName: "snapshot"; x: 20; y: 20; width: 200; height: 200 }
    }
}
)")
                            .arg(QLatin1String(c.parent), QLatin1String(c.beneath));
    QmlScene scene;
    ASSERT_TRUE(scene.load(qml.toUtf8(), {}, {420, 380})) << c.name;
    QQuickItem *snapshot = scene.find("snapshot");
    ASSERT_NE(snapshot, nullptr);
    // The condition must stay false through all the frames requested here, which gives a wrongly
    // taken picture time to appear.
    EXPECT_FALSE(renderUntil(scene, 6, [&] { return snapshot->property("ready").toBool(); }))
        << c.name;
  }
}

}  // namespace
}  // namespace corvane::views
