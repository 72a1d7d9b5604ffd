// The protocol picker over the real application: opened by the controller's prompt, a tapped
// row only pending until applied, and closing without applying keeping the protocol.
#include <optional>

#include "client/app/api/testing/task_runner.h"
#include "client/ui/servers/tests/app_scene.h"

namespace corvane::servers {
namespace {

using testing::AppSceneTest;

// Every test starts with the automatic location, the protocol "auto", the sheet loaded and the
// picker open. Taps go through the QML sheet and results are read back from the face, so a test
// covers both directions. The application is shared by the whole program, hence the reset before
// and the closing after each test.
class ProtocolPickerTest : public AppSceneTest {
 protected:
  void SetUp() override {
    // An earlier test may have applied another protocol (the apply test ends on option 1), and
    // that choice would still be in force here.
    face()->selectAuto();
    face()->selectProtocol("auto");
    settle();
    // The apply test taps option 1, the second one, so a single option would not do.
    ASSERT_GT(face()->protocolOptions()->count(), 1) << "the automatic location offers protocols";
    loadView("ProtocolPickerSheet { anchors.fill: parent }", {900, 1000});
    // The probe holds the request that opened the picker, which lets a test ask whether applying
    // has completed it.
    opened.emplace(face()->showProtocolPicker());
    settle();
  }
  void TearDown() override {
    // Closing and settling come before the probe is dropped, so that no open picker is left to the
    // next test.
    face()->closeProtocolPicker();
    settle();
    opened.reset();
  }

  QString optionLabel(int row) const {
    return face()->protocolOptions()->get(row).value("label").toString();
  }
  QString optionKey(int row) const {
    return face()->protocolOptions()->get(row).value("key").toString();
  }

  // Optional so that one test can open the picker several times, with a new probe for each
  // opening.
  std::optional<api::testing::TaskProbe<void>> opened;
};

TEST_F(ProtocolPickerTest, OpensWithAutoChosenAndEveryOptionOfTheLocation) {
  ASSERT_TRUE(shown("corvane-protocol-picker"));
  EXPECT_TRUE(find("corvane-protocol-auto")->property("selected").toBool());
  EXPECT_TRUE(views::testing::isShown(views::testing::QmlScene::findBelow(
      find("corvane-protocol-auto"), "corvane-protocol-recommended")));
  // Auto is not among the face's options: the sheet adds its own row for it. With 2 options the
  // count therefore reads "3 protocols".
  const int options = face()->protocolOptions()->count();
  for (int i = 0; i < options; ++i) {
    SCOPED_TRACE(optionLabel(i).toStdString());
    QQuickItem *row = find("corvane-protocol-" + optionLabel(i));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->property("selected").toBool());
    // Ranks start at one, so row 0 shows "1".
    EXPECT_EQ(row->property("rankText").toString(), QString::number(i + 1));
  }
  EXPECT_EQ(text("corvane-protocol-count"), QStringLiteral("%1 protocols").arg(options + 1));
  EXPECT_EQ(text("corvane-protocol-choice"), "Auto");
  EXPECT_FALSE(shown("corvane-protocols-not-loaded"));
}

TEST_F(ProtocolPickerTest, ATappedRowWaitsForApplyAndApplyingSelectsAndCloses) {
  const QString label = optionLabel(1);
  click("corvane-protocol-" + label);
  EXPECT_TRUE(find("corvane-protocol-" + label)->property("selected").toBool());
  EXPECT_FALSE(find("corvane-protocol-auto")->property("selected").toBool());
  EXPECT_EQ(text("corvane-protocol-choice"), label);
  EXPECT_EQ(face()->selectedProtocolKey(), "auto") << "nothing changes before applying";
  EXPECT_TRUE(face()->protocolPickerOpen());

  click("corvane-protocol-apply");
  settle();
  EXPECT_FALSE(face()->protocolPickerOpen());
  EXPECT_TRUE(opened->done());
  // The sheet names its rows by label while the face stores the key, so the two are looked up
  // separately for row 1.
  EXPECT_EQ(face()->selectedProtocolKey(), optionKey(1));
  EXPECT_FALSE(shown("corvane-protocol-picker"));
}

TEST_F(ProtocolPickerTest, ClosingWithoutApplyingKeepsTheProtocol) {
  struct Case {
    const char *name;
    const char *control;
    bool closes;
  };
  // With lifecycle support a tap outside must leave the picker open; without it the tap closes the
  // picker like the close button does.
  const bool lifecycle = face()->capabilities().value("supportsLifecycle").toBool();
  for (const Case &c : {Case{"close button", "corvane-protocol-picker-close", true},
                        Case{"tap outside", "corvane-protocol-picker-barrier", !lifecycle}}) {
    SCOPED_TRACE(c.name);
    // The first case closes the picker, so the second has to open it again.
    if (!face()->protocolPickerOpen()) {
      opened.emplace(face()->showProtocolPicker());
      settle();
    }
    // A row is left pending first, so that closing has a choice to discard; the key must still be
    // "auto" afterwards.
    click("corvane-protocol-" + optionLabel(0));
    QQuickItem *control = find(c.control);
    ASSERT_NE(control, nullptr);
    // Outside the sheet: the barrier's top edge.
    const QPointF point =
        std::string(c.control) == "corvane-protocol-picker-barrier"
            ? control->mapToScene(QPointF(control->width() / 2, 10))
            : control->mapToScene(QPointF(control->width() / 2, control->height() / 2));
    QTest::mouseClick(&scene().window(), Qt::LeftButton, Qt::NoModifier, point.toPoint());
    settle();
    EXPECT_EQ(face()->protocolPickerOpen(), !c.closes);
    EXPECT_EQ(face()->selectedProtocolKey(), "auto");
  }
}

// Every theme, language and width, without a QML warning (pictures on request).
TEST_F(ProtocolPickerTest, DrawsEveryThemeLanguageAndWidthWithoutWarnings) {
  // WIDE reads true at 900 pixels and false at 400, so both layouts of the sheet are drawn.
  drawEveryVariant("picker", "ProtocolPickerSheet { anchors.fill: parent; desktopLayout: WIDE }",
                   {QSize(900, 900), QSize(400, 860)});
}

}  // namespace
}  // namespace corvane::servers
