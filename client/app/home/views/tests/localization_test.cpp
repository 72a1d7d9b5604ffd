/*
 * Checks that choosing a language changes everything that depends on it: the text set, the writing
 * direction, the script fonts, the toolkit's own texts and live QML bindings. Most tests drive a
 * Localization object directly and read its texts by key; the binding test goes through the
 * instance that belongs to the scene's QML engine. The last test is about the theme instead, and
 * follows a timed blend from the light to the dark colours.
 */
#include "client/app/home/views/localization.h"

#include <gtest/gtest.h>
#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include "client/app/home/views/tests/qml_test_support.h"
#include "client/app/home/views/view_fonts.h"

namespace corvane::views {
namespace {

struct LanguageCase {
  // The tag is what the caller asks for, and language is the text set it must resolve to; the two
  // differ when the tag carries a region or script, or has no text set.
  const char *tag;
  const char *language;
  bool rightToLeft;
};

class LocalizationLanguageTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LocalizationLanguageTest, PicksTheTextSetOfTheTag) {
  Localization localization;
  localization.setLanguage(QString::fromUtf8(GetParam().tag));
  EXPECT_EQ(localization.language(), QString::fromUtf8(GetParam().language));
  EXPECT_EQ(localization.rightToLeft(), GetParam().rightToLeft);
}

// Both separators occur, as in "ar_EG" and "ru-RU", and "zh-Hans-CN" has a script between language
// and region; in each case only the language part remains.
INSTANTIATE_TEST_SUITE_P(
    Table, LocalizationLanguageTest,
    ::testing::Values(LanguageCase{"fr", "fr", false}, LanguageCase{"ar_EG", "ar", true},
                      LanguageCase{"zh-Hans-CN", "zh", false}, LanguageCase{"ru-RU", "ru", false},
                      // No text set: English, as the resolution gives.
                      LanguageCase{"de", "en", false}, LanguageCase{"", "en", false}));

// The script faces are left out of a start in a Latin-script language; a switch to a language
// set in them has them in before its texts are laid out, that is before the change is told.
TEST(LocalizationTest, ALanguageSetInTheScriptFacesHasThemBeforeItsTextsAreShown) {
  for (const char *code : {"en", "fr", "ru", "es", "tr"})
    EXPECT_FALSE(needsScriptFonts(code)) << code;
  const QString interface = registerViewFonts().interface;
  struct Case {
    const char *tag;
    // A pointer to member lets one loop body read the Arabic field for "ar" and the Chinese field
    // for "zh".
    QString ViewFonts::*face;
  };
  for (const Case &c : {Case{"ar", &ViewFonts::arabic}, Case{"zh", &ViewFonts::chinese}}) {
    EXPECT_TRUE(needsScriptFonts(c.tag)) << c.tag;
    Localization localization;
    bool told = false;
    // The handler is connected before the switch and does its checks while the signal is being
    // delivered, so a font registered only after the signal would fail here.
    QObject::connect(&localization, &Localization::languageChanged, [&] {
      told = true;
      const QString face = registerViewFonts().*c.face;
      EXPECT_FALSE(face.isEmpty()) << c.tag;
      // The face must be a substitute of the interface family, because texts ask for that family
      // and reach the script's glyphs through the substitution.
      EXPECT_TRUE(QFont::substitutes(interface).contains(face, Qt::CaseInsensitive)) << c.tag;
    });
    localization.setLanguage(QString::fromLatin1(c.tag));
    // Without this a signal that never came would pass, since the checks inside the handler would
    // not have run.
    EXPECT_TRUE(told) << c.tag;
  }
}

TEST(LocalizationTest, StartsInEnglishWithEveryPlainTextAsAProperty) {
  Localization localization;
  EXPECT_EQ(localization.language(), "en");
  LocalizedTexts &texts = *localization.l10n();
  EXPECT_EQ(texts.value("speedTest").toString(), "Speed test");
  EXPECT_EQ(texts.value("measuringLatency").toString(), QString::fromUtf8("Measuring latency…"));
  // Keys that are C++ keywords are read without their underscore.
  EXPECT_EQ(texts.value("and").toString(), " and ");
  EXPECT_FALSE(texts.contains("and_"));
}

TEST(LocalizationTest, FormatsTextsWithArguments) {
  Localization localization;
  LocalizedTexts &texts = *localization.l10n();
  // Arguments may be numbers or ready-made strings, as this line and the next show.
  EXPECT_EQ(texts.format("ms", {25}), "25 ms");
  EXPECT_EQ(texts.format("mbps", {QStringLiteral("940")}), "940 Mbps");
  // Only the presence of a text is checked, so its wording can change without touching this test.
  EXPECT_EQ(texts.format("protocolTestProgress", {3, 7}).isEmpty(), false);
  // A wrong key or argument count gives nothing rather than a half-built sentence.
  EXPECT_EQ(texts.format("ms", {}), "");
  EXPECT_EQ(texts.format("noSuchKey", {1}), "");
}

TEST(LocalizationTest, ASwitchSignalsOnceAndTheSameLanguageNotAtAll) {
  Localization localization;
  QSignalSpy changed(&localization, &Localization::languageChanged);
  localization.setLanguage("es");
  // "es-MX" resolves to "es", which is already set, so the count stays at 1.
  localization.setLanguage("es-MX");
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(localization.l10n()->value("speedTest").toString(),
            QString::fromUtf8(localization.l10n()->texts().speedTest().data()));
  // The comparison above would also hold if the texts had stayed English, so this one shows that
  // they changed.
  EXPECT_NE(localization.l10n()->value("speedTest").toString(), "Speed test");
}

TEST(LocalizationTest, QmlBindingsFollowALanguageSwitch) {
  testing::QmlScene scene;
  ASSERT_TRUE(scene.load(R"(
import QtQuick
import Corvane.Views
Item {
    Text { objectName: "title"; text: CorvaneLocalization.l10n.speedTest }
    Text { objectName: "unit"; text: CorvaneLocalization.l10n.format("ms", [12]) }
    property bool mirrored: CorvaneLocalization.rightToLeft
}
)")) << scene.errors().join("\n").toStdString();
  EXPECT_EQ(scene.find("title")->property("text").toString(), "Speed test");
  // The bindings read the instance of this engine; switching a separately built Localization would
  // leave the scene as it was.
  Localization *localization = Localization::of(scene.engine());
  ASSERT_NE(localization, nullptr);
  localization->setLanguage("fr");
  scene.settle();
  EXPECT_EQ(scene.find("title")->property("text").toString(),
            QString::fromUtf8(localization->l10n()->texts().speedTest().data()));
  // The binding calls a method with arguments rather than reading a property, and must be
  // evaluated again all the same.
  EXPECT_EQ(scene.find("unit")->property("text").toString(),
            localization->l10n()->format("ms", {12}));
  localization->setLanguage("ar");
  scene.settle();
  EXPECT_TRUE(scene.root()->property("mirrored").toBool());
  EXPECT_TRUE(scene.errors().isEmpty()) << scene.errors().join("\n").toStdString();
}

// The toolkit's own texts (its standard controls) and the application's text direction follow
// the interface language.
TEST(LocalizationTest, ToolkitTextsAndTextDirectionFollowTheLanguage) {
  struct Case {
    const char *preference;
    const char *language;
    Qt::LayoutDirection direction;
    bool translated;
  };
  // One object goes through all the rows, so each also has to undo the one before: "fr" must turn
  // the direction back from right to left, and "en", placed last, must remove the Chinese toolkit
  // texts.
  Localization localization;
  for (const Case &c :
       {Case{"ar", "ar", Qt::RightToLeft, true}, Case{"fr", "fr", Qt::LeftToRight, true},
        Case{"zh", "zh", Qt::LeftToRight, true}, Case{"en", "en", Qt::LeftToRight, false}}) {
    localization.setPreference(QString::fromUtf8(c.preference));
    EXPECT_EQ(localization.language(), c.language);
    EXPECT_EQ(localization.preference(), c.preference);
    EXPECT_EQ(QGuiApplication::layoutDirection(), c.direction) << c.preference;
    // translate returns the source text when no translation is installed, so in English "Cancel"
    // comes back unchanged.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel") != "Cancel", c.translated)
        << c.preference;
  }
  // "system" resolves the device's languages to one of the seven; it stays the choice.
  localization.setPreference(QStringLiteral("system"));
  EXPECT_EQ(localization.preference(), "system");
  // Which language results depends on the machine, so only its presence can be checked.
  EXPECT_FALSE(localization.language().isEmpty());
}

TEST(ThemeTest, ASwitchBlendsOverItsDurationAndEndsOnTheNewColours) {
  testing::QmlScene scene;
  ASSERT_TRUE(scene.load(R"(
import QtQuick
import Corvane.Views
Item {
    property color page: Theme.pageBackground
    property real darkness: Theme.darkness
    function toDark() { Theme.switchDuration = 200; Theme.dark = true }
    function reset() { Theme.switchDuration = 0; Theme.dark = false }
}
)")) << scene.errors().join("\n").toStdString();
  // With a duration of 0 the theme goes to light at once, which gives the blend below a known
  // start whatever the theme was before.
  QMetaObject::invokeMethod(scene.root(), "reset");
  QMetaObject::invokeMethod(scene.root(), "toDark");
  // The switch does not jump: the colours start from the old theme and blend over.
  EXPECT_DOUBLE_EQ(scene.root()->property("darkness").toDouble(), 0.0);
  EXPECT_EQ(scene.root()->property("page").value<QColor>(), QColor("#EAF3F8"));
  // The blend takes 200 ms and the wait allows 3000 ms for slow machines. The comparison with 1.0
  // is exact, so the blend has to land on its end value and not just near it.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return scene.root()->property("darkness").toDouble() == 1.0; }, 3000));
  EXPECT_EQ(scene.root()->property("page").value<QColor>(), QColor("#080C1E"));
  // Puts the theme back to light with no blend time.
  QMetaObject::invokeMethod(scene.root(), "reset");
}

}  // namespace
}  // namespace corvane::views
