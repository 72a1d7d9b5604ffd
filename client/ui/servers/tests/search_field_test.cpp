// The location list's plain search field beside the toolkit's text field it stands in for,
// set up as the list set it up: the same pixels empty, typed in and focused, in both
// directions and themes.
#include <gtest/gtest.h>
#include <QAccessible>
#include <QByteArray>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include <string>

#include "client/app/home/views/tests/qml_test_support.h"

namespace corvane::servers {
namespace {

using views::testing::QmlScene;
using views::testing::worstChannelDifference;

// One side of the scene: the field set up as the list sets up its own, in a frame.
QByteArray side(const char *type, const char *name, int y) {
  // The name fills the frame, the id and the object name: "old" gives old-frame, oldField and old.
  // Everything but the type is the same for both sides, so a differing pixel comes from the field
  // itself. The padding is 18 + 16 = 34 at the reading start and 14 at the end, swapped when
  // mirrored. The first arg() call fills %1 and %2 together, which leaves %3 for the position.
  return QStringLiteral(R"(
    Rectangle {
        objectName: "%2-frame"
        x: 0; y: %3; width: 300; height: 70
        color: Theme.pageBackground
        %1 {
            id: %2Field
            objectName: "%2"
            x: 10; y: 10; width: 280
            placeholderText: "Search location"
            placeholderTextColor: Theme.mutedText
            color: Theme.bodyText
            font: Theme.bodyLarge
            leftPadding: LayoutMirroring.enabled ? 14 : 18 + 16
            rightPadding: LayoutMirroring.enabled ? 18 + 16 : 14
            topPadding: 13
            bottomPadding: 13
            horizontalAlignment: LayoutMirroring.enabled ? Text.AlignRight : Text.AlignLeft
            background: Rectangle {
                radius: 14
                color: Theme.fieldFill
                border.width: %2Field.activeFocus ? 1.5 : 1
                border.color: %2Field.activeFocus ? Theme.primary : Theme.fieldOutline
            }
        }
    }
)")
      .arg(type, name)
      .arg(y)
      .toUtf8();
}

// The frames are 70 high at 0 and 80, so they end at 70 and 150 and do not overlap in a scene 160
// high. The theme is bound to the root's dark property and mirroring is passed down to the
// children, so the two root properties set the look of both fields.
QByteArray fieldScene() {
  return QByteArray(R"(
import QtQuick
import QtQuick.Controls.Basic
import Corvane.Views
import Corvane.Servers
Item {
    property bool dark: false
    property bool rtl: false
    Component.onCompleted: { Theme.switchDuration = 0; Theme.dark = Qt.binding(() => dark) }
    LayoutMirroring.enabled: rtl
    LayoutMirroring.childrenInherit: true
)") + side("TextField", "old", 0) +
         side("ServerSearchField", "new", 80) + "}\n";
}

// The toolkit's field is the reference, drawn in the same scene, so no stored pictures are needed
// and a change of theme or font affects both sides alike.
TEST(ServerSearchFieldTest, LooksAsTheToolkitsTextFieldEmptyTypedInAndFocused) {
  struct Case {
    bool dark;
    bool rtl;
  };
  for (const Case c : {Case{false, false}, Case{true, true}, Case{false, true}}) {
    const std::string where = std::string(c.dark ? "dark" : "light") + (c.rtl ? " rtl" : " ltr");
    // Each case gets its own scene and engine, so focus, text and theme start afresh.
    QmlScene scene;
    // Lets the engine find the QML modules built into the program's resources.
    scene.engine().addImportPath(QStringLiteral("qrc:/qt/qml"));
    ASSERT_TRUE(scene.load(fieldScene(), {{"dark", c.dark}, {"rtl", c.rtl}}, {300, 160}))
        << scene.errors().join("\n").toStdString();
    QTest::qWait(400);  // past the theme's blend
    QQuickItem *fields[] = {scene.find("old"), scene.find("new")};
    ASSERT_NE(fields[1], nullptr);
    // The frames have a fixed height, so a field of another height is reported here by its size
    // and not just as differing pixels.
    EXPECT_EQ(fields[1]->height(), fields[0]->height()) << where;
    // Grabs the whole scene and cuts out the item's rectangle, rounded outwards to whole pixels.
    const auto picture = [&](const char *name) {
      QQuickItem *item = scene.find(name);
      return scene.grab().copy(item->mapRectToScene(item->boundingRect()).toAlignedRect());
    };
    // Zero leaves no tolerance: one colour channel of one pixel off by one fails the step.
    const auto same = [&](const std::string &step) {
      EXPECT_EQ(worstChannelDifference(picture("old-frame"), picture("new-frame")), 0)
          << where << " " << step;
    };
    // Each field focused in turn, its cursor held still (it would blink).
    const auto sameFocused = [&](const std::string &step) {
      // One field at a time can have the focus, so the pictures are taken in turn and compared
      // afterwards.
      QImage pictures[2];
      for (int side = 0; side < 2; ++side) {
        fields[side]->forceActiveFocus(Qt::TabFocusReason);
        // Must follow the focus, because a field that gains the focus turns its cursor on.
        fields[side]->setProperty("cursorVisible", false);
        pictures[side] = picture(side == 0 ? "old-frame" : "new-frame");
        // Given up again so that the next unfocused comparison sees the thin border on both
        // fields.
        fields[side]->setFocus(false);
      }
      EXPECT_EQ(worstChannelDifference(pictures[0], pictures[1]), 0) << where << " " << step;
    };
    same("empty");
    sameFocused("empty and focused");
    for (QQuickItem *field : fields) field->setProperty("text", "Frankfurt am Main, Germany");
    same("typed in");
    sameFocused("typed in and focused");
    // The text has 280 - 34 - 14 = 232 pixels of room, under 4 for each of the 60 letters, so this
    // compares how both fields clip and scroll.
    for (QQuickItem *field : fields) field->setProperty("text", QString(60, QChar('W')));
    same("longer than the field");
    for (QQuickItem *field : fields) {
      field->setProperty("text", "Frankfurt");
      // The field's own select() is a QML function; the text field's takes ints.
      if (!QMetaObject::invokeMethod(field, "select", Q_ARG(QVariant, 2), Q_ARG(QVariant, 6))) {
        // invokeMethod returns false when no overload takes these argument types, and the int call
        // then runs. Selecting from 2 to 6 marks "ankf" in "Frankfurt".
        QMetaObject::invokeMethod(field, "select", Q_ARG(int, 2), Q_ARG(int, 6));
      }
    }
    same("part selected");
    sameFocused("part selected and focused");
    EXPECT_TRUE(scene.errors().isEmpty()) << scene.errors().join("\n").toStdString();
  }
}

// Assistive technology finds an editable text described by its placeholder, as it found the
// toolkit's field, and reads what is typed in.
TEST(ServerSearchFieldTest, AssistiveTechnologyReadsItAsTheToolkitsTextField) {
  QmlScene scene;
  scene.engine().addImportPath(QStringLiteral("qrc:/qt/qml"));
  ASSERT_TRUE(scene.load(fieldScene(), {}, {300, 160})) << scene.errors().join("\n").toStdString();
  // Accessibility is switched for the whole process, so it is turned off again at the end of the
  // test.
  QAccessible::setActive(true);
  // The new field wraps its editing item, and that inner item is the one compared; the toolkit's
  // field is queried directly.
  QQuickItem *input = scene.find("new")->findChild<QQuickItem *>("corvane-search-input");
  ASSERT_NE(input, nullptr);
  QAccessibleInterface *oldAccess = QAccessible::queryAccessibleInterface(scene.find("old"));
  QAccessibleInterface *newAccess = QAccessible::queryAccessibleInterface(input);
  ASSERT_NE(oldAccess, nullptr);
  ASSERT_NE(newAccess, nullptr);
  EXPECT_EQ(newAccess->role(), QAccessible::EditableText);
  EXPECT_EQ(newAccess->role(), oldAccess->role());
  // Checked against the literal text first: two empty descriptions would also be equal to each
  // other.
  EXPECT_EQ(newAccess->text(QAccessible::Description).toStdString(), "Search location");
  EXPECT_EQ(newAccess->text(QAccessible::Description), oldAccess->text(QAccessible::Description));
  EXPECT_EQ(newAccess->text(QAccessible::Name), oldAccess->text(QAccessible::Name));
  // Set on the outer field, so the new one has to pass its text on to the inner item before the
  // value can be read there.
  for (const char *name : {"old", "new"}) scene.find(name)->setProperty("text", "Frankfurt");
  EXPECT_EQ(newAccess->text(QAccessible::Value).toStdString(), "Frankfurt");
  EXPECT_EQ(newAccess->text(QAccessible::Value), oldAccess->text(QAccessible::Value));
  QAccessible::setActive(false);
}

}  // namespace
}  // namespace corvane::servers
