// The plain switch, scroll bar and button beside the toolkit's controls they stand in for (as
// the app drew them before), in one scene: the same pixels and the same answers to the
// pointer, the keyboard and assistive technology.
#include <gtest/gtest.h>
#include <QAccessible>
#include <QDebug>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

#include <string>

#include "client/app/home/views/tests/qml_test_support.h"

namespace corvane::views {
namespace {

using testing::QmlScene;
using testing::worstChannelDifference;

// Cuts the named item's area out of a picture of the window; an unknown name gives a null image.
// The item's rectangle is mapped to the scene and widened to whole units, then used directly as
// pixels, so the picture must have one pixel per scene unit.
QImage areaOf(QmlScene &scene, const QImage &frame, const QString &name) {
  QQuickItem *item = scene.find(name);
  if (item == nullptr) return {};
  return frame.copy(item->mapRectToScene(item->boundingRect()).toAlignedRect());
}

// Sends the key as a keyboard user would: focus is given with the Tab reason, which makes a
// control show its focus ring, and the window passes the key on to the focused item. The item
// keeps the focus afterwards, so callers drop it themselves.
void pressKey(QmlScene &scene, QQuickItem *item, Qt::Key key) {
  item->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(&scene.window(), key);
  scene.settle();
}

// Each side sits in a frame of its own, mirrored with the scene, so both pictures are taken
// of the same area relative to the control.
constexpr char kSwitchScene[] = R"(
import QtQuick
import QtQuick.Controls.Basic
import Corvane.Views
Item {
    id: scene
    property bool dark: false
    property bool rtl: false
    property int oldToggles: 0
    property int newToggles: 0
    Component.onCompleted: { Theme.switchDuration = 0; Theme.dark = Qt.binding(() => dark) }
    LayoutMirroring.enabled: rtl
    LayoutMirroring.childrenInherit: true
    Rectangle {
        objectName: "old-frame"
        x: 10; y: 10; width: 80; height: 50
        color: Theme.pageBackground
        Switch {
            id: old
            objectName: "old"
            anchors.centerIn: parent
            padding: 4
            implicitWidth: indicator.implicitWidth + leftPadding + rightPadding
            implicitHeight: indicator.implicitHeight + topPadding + bottomPadding
            indicator: SwitchTrack {
                x: old.leftPadding + (old.availableWidth - width) / 2
                y: old.topPadding + (old.availableHeight - height) / 2
                checked: old.checked
                mirrored: old.mirrored
                focusRing: old.visualFocus
                opacity: old.enabled ? 1 : 0.5
            }
            contentItem: Item {}
            onToggled: scene.oldToggles += 1
        }
    }
    Rectangle {
        objectName: "new-frame"
        x: 110; y: 10; width: 80; height: 50
        color: Theme.pageBackground
        CorvaneSwitch {
            objectName: "new"
            anchors.centerIn: parent
            onToggled: scene.newToggles += 1
        }
    }
}
)";

// Puts both switches in the same state, pictures the frame around each and compares the two. The
// frames are equal in size and colour, so a difference in the switch's size or place shows up as
// well as one in its drawing.
TEST(PlainControlsTest, TheSwitchLooksAsTheControlsSwitchInEveryStateAndDirection) {
  struct Case {
    bool on;
    bool dark;
    bool rtl;
    bool keyboardFocus;
    bool enabled;
  };
  // Seven of the thirty-two combinations, chosen so that each flag occurs both set and unset. A
  // new flag in Case needs a value in each of these rows.
  for (const Case c :
       {Case{false, false, false, false, true}, Case{true, false, false, false, true},
        Case{true, true, true, false, true}, Case{false, true, true, true, true},
        Case{true, false, false, true, true}, Case{true, true, false, false, false},
        Case{false, false, true, false, false}}) {
    const std::string name = std::string(c.on ? "on" : "off") + (c.dark ? " dark" : " light") +
                             (c.rtl ? " rtl" : " ltr") + (c.keyboardFocus ? " focused" : "") +
                             (c.enabled ? "" : " disabled");
    // A new scene for each row keeps checked states, focus and running animations from reaching
    // the next one.
    QmlScene scene;
    ASSERT_TRUE(scene.load(kSwitchScene, {{"dark", c.dark}, {"rtl", c.rtl}}, {200, 80}))
        << scene.errors().join("\n").toStdString();
    QImage pictures[2];
    int side = 0;
    // The old switch is pictured before the new one takes the focus. A window has one active focus
    // item, so the two rings could not be shown in a single picture.
    for (const char *control : {"old", "new"}) {
      QQuickItem *item = scene.find(control);
      ASSERT_NE(item, nullptr) << name;
      item->setProperty("checked", c.on);
      item->setEnabled(c.enabled);
      if (c.keyboardFocus) item->forceActiveFocus(Qt::TabFocusReason);
      QTest::qWait(300);  // past the knob's slide
      pictures[side++] = areaOf(scene, scene.grab(), QStringLiteral("%1-frame").arg(control));
    }
    // The bound is 0: there is no tolerance for rounding or antialiasing.
    EXPECT_EQ(worstChannelDifference(pictures[0], pictures[1]), 0) << name;
    EXPECT_TRUE(scene.errors().isEmpty()) << scene.errors().join("\n").toStdString();
  }
}

// Applies each gesture to the toolkit's switch and then to the plain one, and compares them after
// each step. The steps build on each other: both start off, the tap turns them on, the drag turns
// them off, and the later flips carry on from there, so a step cannot be moved or removed on its
// own.
TEST(PlainControlsTest, TheSwitchFlipsAsTheControlsSwitchByTapDragKeyAndAccessibleAction) {
  for (const bool rtl : {false, true}) {
    QmlScene scene;
    ASSERT_TRUE(scene.load(kSwitchScene, {{"rtl", rtl}}, {200, 80}))
        << scene.errors().join("\n").toStdString();
    QQuickItem *old = scene.find("old");
    QQuickItem *plain = scene.find("new");
    // Compares the number of reported toggles as well as the state, since a switch that flips
    // without a signal, or signals twice, would still agree in its state.
    const auto both = [&](const std::string &step) {
      EXPECT_EQ(plain->property("checked").toBool(), old->property("checked").toBool())
          << step << (rtl ? " rtl" : " ltr");
      EXPECT_EQ(scene.root()->property("newToggles").toInt(),
                scene.root()->property("oldToggles").toInt())
          << step << (rtl ? " rtl" : " ltr");
    };
    const auto centre = [](QQuickItem *item) {
      return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    };
    for (QQuickItem *item : {old, plain}) {
      QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, centre(item));
      scene.settle();
      // A tap focuses without the ring.
      EXPECT_TRUE(item->hasActiveFocus());
      EXPECT_FALSE(item->property("visualFocus").toBool());
      // Focus is dropped so that the other switch and the next step start without it.
      item->setFocus(false);
    }
    both("tap");
    // Agreement alone would also hold if neither switch had reacted, so the state itself is
    // checked here and after the drag.
    EXPECT_TRUE(plain->property("checked").toBool());

    // A drag to the start edge turns it off; released outside, it still counts.
    for (QQuickItem *item : {old, plain}) {
      const QPoint from = centre(item);
      // The start edge is on the left in left-to-right layouts and on the right when mirrored,
      // hence the sign.
      const QPoint to = from + QPoint(rtl ? 40 : -40, 0);
      QTest::mousePress(&scene.window(), Qt::LeftButton, {}, from);
      // The pointer travels in eight moves of 5 pixels, so the switch sees a gradual drag and not
      // one jump of 40.
      for (int step = 1; step <= 8; ++step) {
        QTest::mouseMove(&scene.window(), from + (to - from) * step / 8);
      }
      QTest::mouseRelease(&scene.window(), Qt::LeftButton, {}, to);
      scene.settle();
      item->setFocus(false);
    }
    both("drag to the start");
    EXPECT_FALSE(plain->property("checked").toBool());

    // A press that leaves the switch without a sideways drag still flips it on release.
    for (QQuickItem *item : {old, plain}) {
      const QPoint from = centre(item);
      QTest::mousePress(&scene.window(), Qt::LeftButton, {}, from);
      // The move is straight down, so nothing in it can be taken for a drag of the knob.
      QTest::mouseMove(&scene.window(), from + QPoint(0, 30));
      QTest::mouseRelease(&scene.window(), Qt::LeftButton, {}, from + QPoint(0, 30));
      scene.settle();
      item->setFocus(false);
    }
    both("press and leave");

    for (QQuickItem *item : {old, plain}) {
      pressKey(scene, item, Qt::Key_Space);
      // The ring appears here, unlike after the tap, because the focus came with the Tab reason.
      EXPECT_TRUE(item->property("visualFocus").toBool());
      item->setFocus(false);
    }
    both("space");
    // Return and Enter flip it as they press the app's other plain buttons.
    pressKey(scene, plain, Qt::Key_Return);
    pressKey(scene, plain, Qt::Key_Enter);
    // Only the plain switch got these two keys, so its count is ahead by two while its state is
    // back where it was.
    EXPECT_EQ(scene.root()->property("newToggles").toInt(),
              scene.root()->property("oldToggles").toInt() + 2);
    // Two presses bring the toolkit's switch level in its count and leave its state unchanged, so
    // both enter the next part alike.
    pressKey(scene, old, Qt::Key_Space);
    pressKey(scene, old, Qt::Key_Space);
    plain->setFocus(false);
    old->setFocus(false);

    // Assistive technology sees the same kind of control and state, and its toggle action
    // flips both.
    QAccessible::setActive(true);
    QAccessibleInterface *oldAccess = QAccessible::queryAccessibleInterface(old);
    QAccessibleInterface *newAccess = QAccessible::queryAccessibleInterface(plain);
    ASSERT_NE(oldAccess, nullptr);
    ASSERT_NE(newAccess, nullptr);
    EXPECT_EQ(newAccess->role(), oldAccess->role());
    // Compared with the toolkit's values and not with constants, so the plain switch has to report
    // whatever the toolkit reports.
    EXPECT_EQ(newAccess->state().checkable, oldAccess->state().checkable);
    EXPECT_EQ(newAccess->state().checked, oldAccess->state().checked);
    EXPECT_EQ(newAccess->state().focusable, oldAccess->state().focusable);
    // Both pointers are used in the loop below, so a missing action interface must end the test
    // here.
    ASSERT_NE(oldAccess->actionInterface(), nullptr);
    ASSERT_NE(newAccess->actionInterface(), nullptr);
    // Each action flips both; the plain one also reports it as a flip by the user (the
    // toolkit's did not), so a row that saves what the user asks hears of it.
    for (const QString &action :
         {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
      // State and count are read again for each action, because the first action flips the switch
      // and the second flips it back.
      const int newToggles = scene.root()->property("newToggles").toInt();
      const bool wasChecked = plain->property("checked").toBool();
      for (QAccessibleInterface *access : {oldAccess, newAccess}) {
        access->actionInterface()->doAction(action);
      }
      scene.settle();
      EXPECT_EQ(plain->property("checked").toBool(), !wasChecked) << action.toStdString();
      EXPECT_EQ(old->property("checked").toBool(), !wasChecked) << action.toStdString();
      EXPECT_EQ(newAccess->state().checked, oldAccess->state().checked);
      // Exactly one report for each action: a second one would make a listener handle the same
      // flip twice.
      EXPECT_EQ(scene.root()->property("newToggles").toInt(), newToggles + 1);
    }
    EXPECT_TRUE(scene.errors().isEmpty()) << scene.errors().join("\n").toStdString();
  }
}

// Two equal lists, 190 pixels apart, each showing 300 of 1200 pixels, so contentY runs from 0 to
// 900. StopAtBounds keeps a drag from overshooting, which would leave contentY dependent on when
// it is read.
constexpr char kScrollScene[] = R"(
import QtQuick
import QtQuick.Controls.Basic
import Corvane.Views
Item {
    property bool rtl: false
    LayoutMirroring.enabled: rtl
    LayoutMirroring.childrenInherit: true
    Flickable {
        objectName: "old"
        x: 10; y: 10; width: 150; height: 300
        contentHeight: 1200
        boundsBehavior: Flickable.StopAtBounds
        Rectangle { width: 150; height: 1200; color: "#f4faff" }
        ScrollBar.vertical: ScrollBar {}
    }
    Flickable {
        id: plain
        objectName: "new"
        x: 200; y: 10; width: 150; height: 300
        contentHeight: 1200
        boundsBehavior: Flickable.StopAtBounds
        Rectangle { width: 150; height: 1200; color: "#f4faff" }
        CorvaneScrollBar { objectName: "new-bar"; flickable: plain }
    }
}
)";

// Gives both lists the same hover, press, drag and track click, and compares their pictures and
// scroll positions. The pointer positions for both come from the plain bar's handle, so the
// toolkit's handle has to lie in the same place for its half to work.
TEST(PlainControlsTest, TheScrollBarLooksAndDragsAsTheControlsScrollBar) {
  // Both show on hover only where the platform asks for hover effects, as a desktop does.
  QStyleHints *hints = QGuiApplication::styleHints();
  const bool hoverEffects = hints->useHoverEffects();
  hints->setUseHoverEffects(true);
  // The hint belongs to the whole application. The guard puts it back on every way out, including
  // a failed ASSERT, which returns from the test early.
  const auto restore = qScopeGuard([&] { hints->setUseHoverEffects(hoverEffects); });
  for (const bool rtl : {false, true}) {
    const std::string where = rtl ? "rtl" : "ltr";
    QmlScene scene;
    ASSERT_TRUE(scene.load(kScrollScene, {{"rtl", rtl}}, {360, 320}))
        << scene.errors().join("\n").toStdString();
    QQuickItem *flicks[] = {scene.find("old"), scene.find("new")};
    QQuickItem *bar = scene.find("new-bar");
    ASSERT_NE(bar, nullptr);
    // Items declared inside a Flickable become children of its moving content. The bar has to be a
    // child of the Flickable itself, or it would scroll away with the page.
    EXPECT_EQ(bar->parentItem(), flicks[1]);
    QQuickItem *handle = scene.find("corvane-scroll-bar-handle");
    ASSERT_NE(handle, nullptr);
    // The same point on either bar: the handle's middle, and a point on the track below it.
    const auto onBar = [&](QQuickItem *flick, QPointF inNew) {
      return flick->mapToScene(inNew).toPoint();
    };
    // The handle's place is read at each call, so the result follows the plain list as it scrolls.
    const auto handleMiddle = [&](QQuickItem *flick) {
      return onBar(flick, bar->mapToItem(flicks[1], QPointF(bar->width() / 2,
                                                            handle->y() + handle->height() / 2)));
    };
    // A start at 300 of 1200 puts the handle about a quarter of the way down, with room below it
    // for the drag and for the click on the track.
    for (QQuickItem *flick : flicks) flick->setProperty("contentY", 300);
    scene.settle();

    // Shown while the pointer is on it, darker while held.
    for (const bool held : {false, true}) {
      QImage pictures[2];
      for (int side = 0; side < 2; ++side) {
        const QPoint at = handleMiddle(flicks[side]);
        QTest::mouseMove(&scene.window(), at);
        // Press and release happen at the same point, so holding the handle changes its colour
        // without scrolling the list.
        if (held) QTest::mousePress(&scene.window(), Qt::LeftButton, {}, at);
        QTest::qWait(50);
        pictures[side] = areaOf(scene, scene.grab(), side == 0 ? "old" : "new");
        if (held) QTest::mouseRelease(&scene.window(), Qt::LeftButton, {}, at);
        // This point is in the gap between the lists, which end at x 160 and start at x 200, and
        // below both, so neither bar is hovered while the other is pictured.
        QTest::mouseMove(&scene.window(), QPoint(180, 315));
        QTest::qWait(800);  // past the fade
      }
      EXPECT_EQ(worstChannelDifference(pictures[0], pictures[1]), 0)
          << where << (held ? " held" : " hovered");
      EXPECT_LT(worstChannelDifference(pictures[1], areaOf(scene, scene.grab(), "new")), 255)
          << where;
    }
    // Faded out again, both draw the content alone.
    EXPECT_EQ(worstChannelDifference(areaOf(scene, scene.grab(), "old"),
                                     areaOf(scene, scene.grab(), "new")),
              0)
        << where;

    // A drag of the handle, then a press on the track below it, scroll both the same.
    for (QQuickItem *flick : flicks) {
      // The toolkit's list is dragged first, while the plain handle still stands where both
      // started; in the opposite order this point would already have moved.
      const QPoint from = handleMiddle(flick);
      QTest::mousePress(&scene.window(), Qt::LeftButton, {}, from);
      // Six moves of 10 pixels add up to the 60 at which the button is released.
      for (int step = 1; step <= 6; ++step) {
        QTest::mouseMove(&scene.window(), from + QPoint(0, 10 * step));
      }
      QTest::mouseRelease(&scene.window(), Qt::LeftButton, {}, from + QPoint(0, 60));
      scene.settle();
    }
    // Shows that the drag scrolled at all; two lists left at 300 would satisfy the comparison that
    // follows.
    EXPECT_NE(flicks[1]->property("contentY").toDouble(), 300) << where;
    EXPECT_DOUBLE_EQ(flicks[1]->property("contentY").toDouble(),
                     flicks[0]->property("contentY").toDouble())
        << where;
    for (QQuickItem *flick : flicks) {
      // 280 of the list's 300 pixels is close to the bottom, below the handle even after the drag.
      const QPoint below = onBar(flick, bar->mapToItem(flicks[1], QPointF(bar->width() / 2, 280)));
      QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, below);
      scene.settle();
    }
    // Both lists were level before the click, so equal positions now mean equal steps for a press
    // on the track.
    EXPECT_DOUBLE_EQ(flicks[1]->property("contentY").toDouble(),
                     flicks[0]->property("contentY").toDouble())
        << where;
    EXPECT_TRUE(scene.errors().isEmpty()) << scene.errors().join("\n").toStdString();
  }
}

// The flat text button of the location list, and a button with its own face and text, as
// the failure page draws its two.
constexpr char kButtonScene[] = R"(
import QtQuick
import QtQuick.Controls.Basic
import Corvane.Views
Item {
    id: scene
    property bool dark: false
    property bool rtl: false
    property int oldClicks: 0
    property int newClicks: 0
    Component.onCompleted: { Theme.switchDuration = 0; Theme.dark = Qt.binding(() => dark) }
    LayoutMirroring.enabled: rtl
    LayoutMirroring.childrenInherit: true
    component Frame: Rectangle { width: 180; height: 70; color: Theme.pageBackground }
    // The failure page's outlined button: its own text and face.
    component FaceText: Text {
        textFormat: Text.PlainText; text: parent.text; font: parent.font
        color: Theme.primary
        horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    component Face: Rectangle {
        radius: 16
        color: parent.down ? Theme.withAlpha(Theme.primary, 0.08) : "transparent"
        border.width: 1; border.color: Theme.withAlpha(Theme.primary, 0.6)
    }
    Frame {
        objectName: "old-flat-frame"; x: 0; y: 0
        Button {
            objectName: "old-flat"; anchors.centerIn: parent
            flat: true; text: "Try again"; font: Theme.labelLarge
            palette.buttonText: Theme.primary
            onClicked: scene.oldClicks += 1
        }
    }
    Frame {
        objectName: "new-flat-frame"; x: 200; y: 0
        PlainButton {
            objectName: "new-flat"; anchors.centerIn: parent
            flat: true; text: "Try again"; font: Theme.labelLarge
            downTextColor: Theme.primary
            onClicked: scene.newClicks += 1
        }
    }
    Frame {
        objectName: "old-faced-frame"; x: 0; y: 80
        Button {
            objectName: "old-faced"; anchors.centerIn: parent; width: 150; height: 52
            text: "Cancel"
            font.family: Theme.fontFamily; font.pixelSize: 16; font.weight: Font.DemiBold
            onClicked: scene.oldClicks += 1
            contentItem: FaceText {}
            background: Face {}
        }
    }
    Frame {
        objectName: "new-faced-frame"; x: 200; y: 80
        PlainButton {
            objectName: "new-faced"; anchors.centerIn: parent; width: 150; height: 52
            text: "Cancel"
            font.family: Theme.fontFamily; font.pixelSize: 16; font.weight: Font.DemiBold
            onClicked: scene.newClicks += 1
            contentItem: FaceText {}
            background: Face {}
        }
    }
}
)";

// Compares the two buttons at rest, held down and focused from the keyboard, first with their
// built-in look and then with a face and text supplied by the scene. Clicks are counted along the
// way, so each press in the loop matters to the totals checked after it.
TEST(PlainControlsTest, TheButtonLooksAndClicksAsTheControlsButton) {
  struct Case {
    bool dark;
    bool rtl;
  };
  // Two rows are enough to show each theme and each direction once.
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    const std::string where = std::string(c.dark ? "dark" : "light") + (c.rtl ? " rtl" : " ltr");
    QmlScene scene;
    ASSERT_TRUE(scene.load(kButtonScene, {{"dark", c.dark}, {"rtl", c.rtl}}, {400, 160}))
        << scene.errors().join("\n").toStdString();
    QTest::qWait(400);  // past the theme's blend
    for (const QString kind : {"flat", "faced"}) {
      QQuickItem *old = scene.find("old-" + kind);
      QQuickItem *plain = scene.find("new-" + kind);
      ASSERT_NE(plain, nullptr);
      // The buttons are centred in their frames, so a difference in size would also move the text
      // and edges in the pictures; checked first, it names the cause.
      EXPECT_EQ(plain->width(), old->width()) << where;
      EXPECT_EQ(plain->height(), old->height()) << where;
      // Grabs the window anew at each call, so it shows the state at that moment.
      const auto picture = [&](const char *side) {
        return areaOf(scene, scene.grab(), QStringLiteral("%1-%2-frame").arg(side, kind));
      };
      for (QQuickItem *i : {old, plain}) {
        QQuickItem *ci = i->property("contentItem").value<QQuickItem *>();
        qWarning() << i->position() << ci->position() << ci->size() << ci->mapToScene(QPointF())
                   << ci->property("color") << ci->property("renderType") << ci->property("text");
      }
      picture("old").save("/tmp/pk-old-" + kind + ".png");
      picture("new").save("/tmp/pk-new-" + kind + ".png");
      EXPECT_EQ(worstChannelDifference(picture("old"), picture("new")), 0)
          << where << " " << kind.toStdString();
      // Held down, and focused from the keyboard.
      QImage held[2];
      int side = 0;
      for (QQuickItem *item : {old, plain}) {
        const QPoint centre =
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mousePress(&scene.window(), Qt::LeftButton, {}, centre);
        // The picture has to be taken between press and release, while the button is still down.
        held[side++] = areaOf(scene, scene.grab(),
                              QStringLiteral("%1-%2-frame").arg(item == old ? "old" : "new", kind));
        // The release is over the button and so completes a click, the first of two that each
        // button gets in this round.
        QTest::mouseRelease(&scene.window(), Qt::LeftButton, {}, centre);
        scene.settle();
        // Focus gained from the pointer must not bring up the ring; the key press below must.
        EXPECT_FALSE(item->property("visualFocus").toBool());
        item->setFocus(false);
      }
      EXPECT_EQ(worstChannelDifference(held[0], held[1]), 0)
          << where << " held " << kind.toStdString();
      QImage focused[2];
      side = 0;
      for (QQuickItem *item : {old, plain}) {
        // Space also clicks the button, which is its second click of the round. The picture is
        // taken after the key is up again, so it shows the focus ring without the pressed face.
        pressKey(scene, item, Qt::Key_Space);
        EXPECT_TRUE(item->property("visualFocus").toBool());
        focused[side++] =
            areaOf(scene, scene.grab(),
                   QStringLiteral("%1-%2-frame").arg(item == old ? "old" : "new", kind));
        // Drops the focus so that the ring does not remain for later pictures.
        item->setFocus(false);
      }
      EXPECT_EQ(worstChannelDifference(focused[0], focused[1]), 0)
          << where << " focused " << kind.toStdString();
      EXPECT_EQ(scene.root()->property("newClicks").toInt(),
                scene.root()->property("oldClicks").toInt())
          << where;
    }
    // Two kinds of button, each clicked once by pointer and once by Space, make 4. Equal counts
    // alone would also accept buttons that never clicked.
    EXPECT_EQ(scene.root()->property("newClicks").toInt(), 4);

    QAccessible::setActive(true);
    QAccessibleInterface *oldAccess = QAccessible::queryAccessibleInterface(scene.find("old-flat"));
    QAccessibleInterface *newAccess = QAccessible::queryAccessibleInterface(scene.find("new-flat"));
    ASSERT_NE(newAccess, nullptr);
    EXPECT_EQ(newAccess->role(), oldAccess->role());
    // The button's text has to serve as its accessible name, since the scene sets no other.
    EXPECT_EQ(newAccess->text(QAccessible::Name), "Try again");
    newAccess->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The press action must arrive as an ordinary click, which raises the count from 4 to 5. Only
    // the plain button is pressed, so the two counts differ from here on.
    EXPECT_EQ(scene.root()->property("newClicks").toInt(), 5);
    EXPECT_TRUE(scene.errors().isEmpty()) << scene.errors().join("\n").toStdString();
  }
}

}  // namespace
}  // namespace corvane::views
