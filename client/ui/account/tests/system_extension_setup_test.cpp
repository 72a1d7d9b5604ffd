// The system-extension setup walkthrough through the whole application: the composition root
// over a scripted platform and the demo control plane, the real window offscreen, items found
// by name and pressed as a user does. Hidden on this Windows build; shown only when the
// platform setting says the engines are system extensions to approve.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QUrl>

#include <stdexcept>

#include "client/app/api/testing/demo_backend/demo_server.h"
#include "client/app/home/screen_faces/system_extension_setup_face.h"
#include "client/ui/testing/app_window_fixture.h"
#include "client/vpn_platform/vpn_platform_errors.h"

namespace corvane::app {
namespace {

using namespace std::chrono_literals;

// Followed by an engine name and, for parts of a row, a suffix:
// corvane-system-extension-row-wireguard-enable is the button in the WireGuard row.
const QString kRow = QStringLiteral("corvane-system-extension-row-");

// Drives the walkthrough with approvals the test answers by hand. Call launch first, then
// holdApprovals before the press whose answer is to be timed; answerApproval dereferences the
// gate, so one must already be in place.
class SystemExtensionSetupTest : public ui::testing::AppWindowTest {
 protected:
  std::vector<QUrl> opened;
  // Read at each openUrl call, not at launch, so a test can switch it while the window is running.
  bool openSucceeds = true;

  // `required`: the platform setting; `approved`: the engines it reports approved.
  void launch(bool required, std::vector<std::string> approved = {}) {
    api::demo::serveDemo(backend);
    AppEnvironment env = environment();
    env.systemExtensions.approvalRequired = required;
    env.systemExtensions.approved = std::move(approved);
    env.openUrl = [this](const QUrl &url) {
      opened.push_back(url);
      return openSucceeds;
    };
    startWindow(std::move(env), QSize(1280, 820));
  }

  void TearDown() override {
    // A gate can still be in place here, since answerApproval leaves a fresh one behind.
    // Completing it lets a request that still waits go on before the base fixture tears down.
    if (platform->extensionGate) platform->extensionGate->complete();
    AppWindowTest::TearDown();
  }

  home::SystemExtensionSetupFace &setup() { return app->systemExtensionSetup(); }

  bool hidesItem(const QString &name) {
    // Looks the item up again at each poll, so no pointer is kept while the view changes.
    return waitUntil([&] { return !shown(item(name)); }, 0ms, 5s);
  }
  void press(const QString &name) {
    QQuickItem *button = item(name);
    ASSERT_TRUE(shown(button)) << name.toStdString();
    ASSERT_TRUE(button->isEnabled()) << name.toStdString();
    // Emits clicked directly, without a mouse event, which would work on a hidden or disabled
    // button too; the two assertions above rule that out. When they fail they leave only this
    // helper, and the calling test goes on.
    QMetaObject::invokeMethod(button, "clicked");
  }
  // The state each row shows, in step order.
  QStringList rowStates() {
    QStringList states;
    for (const char *engine : {"singbox", "xray", "wireguard", "openvpn"}) {
      QQuickItem *row = item(kRow + engine);
      // An absent row still takes its place in the list, so the other states keep their index.
      states << (row ? row->property("state_").toString() : QStringLiteral("missing"));
    }
    return states;
  }
  void holdApprovals() { platform->extensionGate.emplace(); }
  void answerApproval(std::exception_ptr failure = nullptr) {
    api::AsyncCompleter<> gate = *platform->extensionGate;
    // The new gate goes in before the old one is completed, so whatever the completion sets off,
    // and the next request, meets a gate that is still closed. Without it the next request would
    // find one already answered.
    platform->extensionGate.emplace();
    if (failure)
      gate.completeError(failure);
    else
      gate.complete();
  }
  // Pictures of the walkthrough as it stands, when a folder is named for them.
  void picture(const QString &name) {
    AppWindowTest::picture(
        {"CORVANE_SCREENSHOT_DIR", {"en", "ar", "zh"}, QSize(1280, 820), QSize(420, 860), 350ms},
        "system-extension-" + name);
  }
};

TEST_F(SystemExtensionSetupTest, NeverShownOnThisPlatformEvenWhenAskedToOpen) {
  launch(false, {"singbox"});
  EXPECT_FALSE(face().systemExtensionSetupVisible());
  setup().open();
  // A condition that never holds turns this into a plain 200 ms wait, which gives an overlay
  // opened by mistake time to appear.
  waitUntil([] { return false; }, 0ms, 200ms);
  EXPECT_FALSE(face().systemExtensionSetupVisible());
  EXPECT_FALSE(shown(item("corvane-system-extension-overlay")));
  // Stricter than not being shown: the item must not exist.
  EXPECT_EQ(item("corvane-system-extension-setup"), nullptr);
  // The platform's start-up report is not taken where the platform needs no approval.
  EXPECT_TRUE(setup().enabledEngines().isEmpty());
  EXPECT_TRUE(platform->activatedExtensions.empty());
}

TEST_F(SystemExtensionSetupTest, OpensAtTheFirstUnapprovedStepAndApprovesStrictlyInOrder) {
  // An engine the walkthrough does not know is not counted.
  launch(true, {"xray", "singbox", "unknown"});
  ASSERT_TRUE(showsItem("corvane-system-extension-setup"));
  EXPECT_TRUE(face().systemExtensionSetupVisible());
  // The number is the zero-based index of the current step, here wireguard, and the last part says
  // whether a request is pending.
  EXPECT_EQ(setup().viewIdentity(), "system-extension-checklist-2-false");
  // The card inside an 18 margin, at most 900 by 660.
  QQuickItem *card = item("corvane-system-extension-overlay-panel");
  ASSERT_NE(card, nullptr);
  // From 1280 by 820, margins of 18 on each side leave 1244 by 784, which the limits cut to 900 by
  // 660.
  EXPECT_TRUE(waitUntil([&] { return card->width() == 900 && card->height() == 660; }, 0ms, 10s))
      << card->width() << "x" << card->height();
  window->resize(420, 560);
  // Now the margins decide: 420 - 36 = 384 and 560 - 36 = 524.
  EXPECT_TRUE(waitUntil([&] { return card->width() == 384 && card->height() == 524; }, 0ms, 10s))
      << card->width() << "x" << card->height();
  window->resize(1280, 820);
  // Steps keep their own order although the platform reported xray before singbox.
  EXPECT_EQ(rowStates(), (QStringList{"enabled", "enabled", "current", "locked"}));
  EXPECT_EQ(textOf(kRow + "singbox-detail"), "CorvaneVPN Tunnel is enabled");
  EXPECT_EQ(textOf(kRow + "wireguard-detail"), "CorvaneVPN WireGuard");
  EXPECT_EQ(textOf(kRow + "openvpn-detail"), "Available after the previous permission");
  EXPECT_EQ(textOf("corvane-system-extension-instruction-title"), "Your next action");
  EXPECT_EQ(textOf("corvane-system-extension-instruction-body"),
            "Click “Enable WireGuard” below. macOS will show one standard permission dialog.");
  EXPECT_TRUE(shown(item("corvane-system-extension-guide")));
  EXPECT_TRUE(shown(item("corvane-system-extension-footer-note")));
  // Only the current step has its button.
  EXPECT_TRUE(shown(item(kRow + "wireguard-enable")));
  EXPECT_FALSE(shown(item(kRow + "openvpn-enable")));
  EXPECT_FALSE(shown(item(kRow + "singbox-enable")));
  picture("current");

  // Without a gate the approval could complete at once and the waiting state would be missed.
  holdApprovals();
  press(kRow + "wireguard-enable");
  ASSERT_TRUE(waitUntil([&] { return rowStates()[2] == "waiting"; }, 0ms, 10s));
  EXPECT_EQ(setup().viewIdentity(), "system-extension-checklist-2-true");
  EXPECT_EQ(platform->activatedExtensions, (std::vector<std::string>{"wireguard"}));
  EXPECT_FALSE(shown(item(kRow + "wireguard-enable")));
  EXPECT_TRUE(shown(item(kRow + "wireguard-waiting")));
  EXPECT_EQ(textOf(kRow + "wireguard-detail"), "Waiting for you in System Settings");
  EXPECT_EQ(textOf("corvane-system-extension-instruction-title"),
            "Finish WireGuard in System Settings");
  EXPECT_EQ(textOf("corvane-system-extension-instruction-body"),
            "In the macOS dialog choose “Open System Settings”, turn on “CorvaneVPN WireGuard”, "
            "then return to CorvaneVPN. The next request is paused.");
  EXPECT_FALSE(shown(item("corvane-system-extension-footer-note")));
  press("corvane-system-extension-settings-again");
  EXPECT_TRUE(waitUntil([&] { return platform->extensionSettingsOpened == 1; }, 0ms, 10s));
  // A second request while one is pending goes nowhere.
  setup().requestCurrentPermission();
  // The count is still the one from the button press, so the call above reached no platform.
  EXPECT_EQ(platform->activatedExtensions.size(), 1u);
  picture("waiting");

  // The message of the exception is what the instruction shows as its body once the step is
  // current again.
  answerApproval(std::make_exception_ptr(platform::UnsupportedOperationError(
      "System extension activation is unavailable on this platform.")));
  ASSERT_TRUE(waitUntil([&] { return rowStates()[2] == "current"; }, 0ms, 10s));
  EXPECT_EQ(textOf("corvane-system-extension-instruction-title"),
            "Permission could not be enabled");
  EXPECT_EQ(textOf("corvane-system-extension-instruction-body"),
            "System extension activation is unavailable on this platform.");
  EXPECT_TRUE(item("corvane-system-extension-instruction")->property("isError").toBool());
  EXPECT_FALSE(setup().enabledEngines().contains("wireguard"));
  picture("failed");

  // Trying again clears the failure while the request is pending.
  press(kRow + "wireguard-enable");
  ASSERT_TRUE(waitUntil([&] { return rowStates()[2] == "waiting"; }, 0ms, 10s));
  EXPECT_FALSE(item("corvane-system-extension-instruction")->property("isError").toBool());
  answerApproval();
  ASSERT_TRUE(waitUntil([&] { return rowStates()[3] == "current"; }, 0ms, 10s));
  EXPECT_EQ(rowStates(), (QStringList{"enabled", "enabled", "enabled", "current"}));
  EXPECT_EQ(setup().enabledEngines(), (QStringList{"singbox", "xray", "wireguard"}));

  // The last approval switches to the completion view at once, without the setup guide.
  press(kRow + "openvpn-enable");
  // No holdApprovals is needed for this press, because the previous answer left a closed gate
  // behind.
  answerApproval();
  ASSERT_TRUE(showsItem("corvane-system-extension-complete"));
  EXPECT_EQ(setup().viewIdentity(), "system-extension-complete");
  EXPECT_FALSE(shown(item("corvane-system-extension-checklist")));
  EXPECT_FALSE(shown(item("corvane-system-extension-guide")));
  EXPECT_EQ(setup().enabledEngines(), (QStringList{"singbox", "xray", "wireguard", "openvpn"}));
  // WireGuard appears twice, once for the refused request and once for the retry. The engines
  // approved at launch are never requested.
  EXPECT_EQ(platform->activatedExtensions,
            (std::vector<std::string>{"wireguard", "wireguard", "openvpn"}));
  picture("complete");

  press("corvane-system-extension-continue");
  ASSERT_TRUE(hidesItem("corvane-system-extension-overlay"));
  EXPECT_FALSE(face().systemExtensionSetupVisible());
  // Reopened with every engine approved: the completion view straight away.
  setup().open();
  ASSERT_TRUE(showsItem("corvane-system-extension-complete"));
  EXPECT_FALSE(shown(item("corvane-system-extension-guide")));
}

TEST_F(SystemExtensionSetupTest, ClosingDropsAPendingAnswerAndEachCloseButtonCloses) {
  launch(true);
  ASSERT_TRUE(showsItem("corvane-system-extension-setup"));
  EXPECT_EQ(rowStates(), (QStringList{"current", "locked", "locked", "locked"}));
  // The first step's label is the localised "Automatic".
  EXPECT_EQ(textOf("corvane-system-extension-instruction-body"),
            "Click “Enable Automatic” below. macOS will show one standard permission dialog.");

  holdApprovals();
  press(kRow + "singbox-enable");
  ASSERT_TRUE(waitUntil([&] { return rowStates()[0] == "waiting"; }, 0ms, 10s));
  press("corvane-system-extension-finish-later");
  ASSERT_TRUE(hidesItem("corvane-system-extension-overlay"));
  // The request outlives the overlay, so its approval arrives when nobody waits for it. The pause
  // after it lets a late update show itself before the list is checked.
  answerApproval();
  waitUntil([] { return false; }, 0ms, 100ms);
  EXPECT_TRUE(setup().enabledEngines().isEmpty()) << "the answer came after the close";

  setup().open();
  ASSERT_TRUE(showsItem("corvane-system-extension-setup"));
  // Reopening starts at the first step again, since the dropped approval was not recorded.
  EXPECT_EQ(rowStates(), (QStringList{"current", "locked", "locked", "locked"}));
  press("corvane-system-extension-close");
  ASSERT_TRUE(hidesItem("corvane-system-extension-overlay"));
}

TEST_F(SystemExtensionSetupTest, TheSetupGuideOpensTheWebsitesGuideOrSaysItCouldNot) {
  launch(true, {"singbox"});
  ASSERT_TRUE(showsItem("corvane-system-extension-setup"));
  press("corvane-system-extension-guide");
  // Asserted, as the lines below index the first entry.
  ASSERT_EQ(opened.size(), 1u);
  // Scheme and path are fixed here while the host stays free to differ.
  EXPECT_EQ(opened[0].scheme(), "https");
  EXPECT_EQ(opened[0].path(), "/help/platforms/pl-02");
  EXPECT_FALSE(shown(item("corvane-notice")));

  openSucceeds = false;
  press("corvane-system-extension-guide");
  // On the window's notice line, above the overlay.
  ASSERT_TRUE(showsItem("corvane-notice"));
  EXPECT_EQ(textOf("corvane-notice-text"), "Could not open the setup guide.");
  // The failed attempt must leave the walkthrough open.
  EXPECT_TRUE(face().systemExtensionSetupVisible());
}

}  // namespace
}  // namespace corvane::app
