// The settings page's account section and its hidden local reset, driven through the window
// against the fake backend: sign-out, deletion with its confirmation, the unlock gesture and
// the reset, each checked in the backend's requests, the stores and after a restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QSignalSpy>

#include "client/app/api/testing/fake_backend.h"
#include "client/l10n/app_localizations_delegate.h"
#include "client/ui/settings/tests/settings_app_fixture.h"

namespace corvane::settings {
namespace {

using api::testing::FakeResponse;
using api::testing::RecordedRequest;
using home::HomePageFace;
using testing::waitFor;

// Drives the settings page by item name and compares three views of the result: the requests the
// fake backend recorded, what the window and its face show, and what the preference file holds.
// SetUp scripts the account routes first, because signIn and every later step depend on their
// answers. Each test ends with launch(), which rebuilds the application over the same folders, so
// the last checks see only what was persisted.
constexpr const char *kLogin = "/api/v1/auth/login";
constexpr const char *kLogout = "/api/v1/auth/logout";
constexpr const char *kMe = "/api/v1/me";
constexpr const char *kPassword = "correct horse 9";

// The size is passed along because a string_view need not end in a null character.
QString text(std::string_view value) {
  return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

class SettingsAccountTest : public testing::SettingsAppTest {
 protected:
  // The base SetUp has already launched the application as a guest when these routes are added, so
  // they have to be in place before signIn, not before the launch.
  void SetUp() override {
    testing::SettingsAppTest::SetUp();
    backend.on("POST", kLogin,
               FakeResponse::json(200, R"({"data":{"token":"acct-1","user":{"id":5}}})"));
    backend.on("POST", "/api/v1/devices/register",
               FakeResponse::json(200, R"({"device":{"id":"d1","credential":{"token":"dev-1"}}})"));
    backend.on("GET", kMe, FakeResponse::json(200, R"({"data":{"user":{"id":5}}})"));
    backend.on("POST", kLogout, FakeResponse::json(204, ""));
    // Deletion checks the account's password.
    backend.onRequest("DELETE", kMe, [](const RecordedRequest &request) {
      // Exceptions are off: a malformed body parses to a discarded value, fails is_object() and
      // gets the 403 instead of throwing inside the handler.
      const api::Json body = api::Json::parse(request.body, nullptr, false);
      // The comparison is exact, so a password sent with its surrounding blanks would be refused.
      // The 204 is therefore also proof that the dialog trimmed it.
      if (body.is_object() && body.value("password", "") == kPassword)
        return FakeResponse::json(204, "");
      return FakeResponse::json(403, R"({"message":"The password is not correct."})");
    });
  }

  QObject &account() { return *face().account(); }
  const l10n::AppLocalizations &english() { return l10n::englishStrings(); }
  // An absent item reads as empty text, just like an item whose text is empty; use shown() where
  // the difference matters.
  QString textOf(const QString &name) {
    QObject *item = window->find(name);
    return item ? item->property("text").toString() : QString();
  }
  // Signs in through the panel's face, as its form does.
  void signIn() {
    // The method is looked up by name at run time, so the argument types and their order must
    // match its signature. A mismatch compiles and shows up only as the wait below running out.
    QMetaObject::invokeMethod(&account(), "submit", Q_ARG(QString, "login"),
                              Q_ARG(QString, "user@example.com"), Q_ARG(QString, kPassword),
                              Q_ARG(QString, ""), Q_ARG(bool, false));
    ASSERT_TRUE(waitFor([&] { return face().signedIn(); }));
  }
  // True only when all four buttons agree: the two of the given state are visible and the two of
  // the other are not. A half-updated row is false for both values of signedIn, which makes this
  // usable as a wait condition.
  bool accountButtons(bool signedIn) {
    return shown("corvane-settings-sign-out") == signedIn &&
           shown("corvane-settings-delete-account") == signedIn &&
           shown("corvane-settings-sign-in") == !signedIn &&
           shown("corvane-settings-create-account") == !signedIn;
  }
};

TEST_F(SettingsAccountTest, SignOutFromTheRowEndsTheSessionForGood) {
  EXPECT_TRUE(accountButtons(false));
  signIn();
  EXPECT_TRUE(waitFor([&] { return accountButtons(true); }));
  EXPECT_EQ(window->find("corvane-settings-account")->property("subtitle").toString(), "");
  picture("settings-signed-in");

  ASSERT_TRUE(window->tap("corvane-settings-sign-out"));
  ASSERT_TRUE(waitFor([&] { return !face().signedIn(); }));
  EXPECT_TRUE(accountButtons(false));
  const auto logouts = backend.requests("POST", kLogout);
  ASSERT_EQ(logouts.size(), 1u);
  // The logout must carry the account's own token from the login answer. "guest-1" or "dev-1" here
  // would mean the session had been swapped before the request was built.
  EXPECT_EQ(logouts[0].header("Authorization"), "Bearer acct-1");

  launch();
  EXPECT_FALSE(face().signedIn());
  EXPECT_TRUE(accountButtons(false));
}

TEST_F(SettingsAccountTest, DeleteAccountAsksForThePasswordAndKeepsTheDialogOnARefusal) {
  signIn();
  ASSERT_TRUE(waitFor([&] { return accountButtons(true); }));
  QSignalSpy notices(&face(), &HomePageFace::message);
  ASSERT_TRUE(window->tap("corvane-settings-delete-account"));
  ASSERT_TRUE(waitFor([&] { return shown("corvane-delete-account-dialog"); }));

  // Blanks never reach the backend.
  ASSERT_TRUE(window->type("corvane-delete-account-password", "   "));
  ASSERT_TRUE(window->tap("corvane-delete-account-confirm"));
  // Read without a wait, so the blank check has to answer within the tap itself.
  EXPECT_EQ(textOf("corvane-delete-account-error"), text(english().enterCurrentPassword()));
  EXPECT_TRUE(backend.requests("DELETE", kMe).empty());

  // A refusal stays in the dialog, which can be used again.
  ASSERT_TRUE(window->type("corvane-delete-account-password", "wrong"));
  ASSERT_TRUE(window->tap("corvane-delete-account-confirm"));
  ASSERT_TRUE(waitFor(
      [&] { return textOf("corvane-delete-account-error") == "The password is not correct."; }));
  EXPECT_TRUE(shown("corvane-delete-account-dialog"));
  // The button has to be usable again after the refusal, since the next attempt goes through the
  // same open dialog.
  EXPECT_TRUE(window->find("corvane-delete-account-confirm")->property("enabled").toBool());
  EXPECT_TRUE(face().signedIn());
  picture("delete-account-dialog-refused");

  // The password is sent without its surrounding blanks, the reason trimmed.
  ASSERT_TRUE(window->type("corvane-delete-account-password", QString(" %1 ").arg(kPassword)));
  // Only the ends are trimmed: the line break inside the reason must reach the backend unchanged.
  ASSERT_TRUE(window->type("corvane-delete-account-reason", "  Moving to another\nprovider "));
  // Recorded requests accumulate, so bootstraps made earlier must not count. With n recorded here,
  // the wait further down passes only at n + 1 or more.
  const std::size_t bootstraps = backend.requests("POST", app::testing::kGuestBootstrap).size();
  ASSERT_TRUE(window->tap("corvane-delete-account-confirm"));
  ASSERT_TRUE(waitFor([&] { return !shown("corvane-delete-account-dialog"); }));
  EXPECT_FALSE(face().signedIn());
  EXPECT_TRUE(accountButtons(false));
  const auto deletions = backend.requests("DELETE", kMe);
  // One refused and one accepted attempt make two; the blank one added none.
  ASSERT_EQ(deletions.size(), 2u);
  const api::Json body = api::Json::parse(deletions.back().body);
  EXPECT_EQ(body.value("password", ""), kPassword);
  EXPECT_EQ(body.value("reason", ""), "Moving to another\nprovider");
  EXPECT_EQ(deletions.back().header("Authorization"), "Bearer acct-1");
  ASSERT_TRUE(waitFor([&] { return notices.count() > 0; }));
  EXPECT_EQ(notices.last().at(0).toString(), text(english().accountDeletedCorvanevpnIsBackIn()));
  // Back in guest mode with a new guest identity.
  EXPECT_TRUE(waitFor(
      [&] { return backend.requests("POST", app::testing::kGuestBootstrap).size() > bootstraps; }));

  // Opened again, the dialog holds nothing of the last one.
  signIn();
  ASSERT_TRUE(waitFor([&] { return accountButtons(true); }));
  ASSERT_TRUE(window->tap("corvane-settings-delete-account"));
  ASSERT_TRUE(waitFor([&] { return shown("corvane-delete-account-dialog"); }));
  EXPECT_EQ(textOf("corvane-delete-account-password"), "");
  EXPECT_EQ(textOf("corvane-delete-account-reason"), "");
  EXPECT_FALSE(shown("corvane-delete-account-error"));
  ASSERT_TRUE(window->tap("corvane-delete-account-cancel"));
  EXPECT_TRUE(waitFor([&] { return !shown("corvane-delete-account-dialog"); }));
  EXPECT_TRUE(face().signedIn());

  // The second sign-in was kept by cancelling, so it must survive the restart; the earlier
  // deletion must not spoil the new session.
  launch();
  EXPECT_TRUE(face().signedIn());
}

TEST_F(SettingsAccountTest, TheTitleUnlocksTheLocalResetWhichClearsEverythingOnce) {
  const l10n::AppLocalizations &t = english();
  // Something to clear: a setting, the theme and an account.
  ASSERT_TRUE(window->flip("corvane-telemetry"));
  ASSERT_TRUE(window->tap("corvane-theme-dark"));
  signIn();
  // stored() reads the file anew on each call, so this waits until the flipped switch has reached
  // the disk and the reset really has something to clear.
  ASSERT_TRUE(waitFor([&] { return stored().getBool("corvanevpn.telemetry_enabled") == false; }));

  QSignalSpy notices(&face(), &HomePageFace::message);
  const auto tapTitle = [&](int times) {
    for (int i = 0; i < times; ++i) ASSERT_TRUE(window->tap("corvane-settings-title"));
  };
  // The countdown: nothing for the first taps, then 5 down to 1, then the unlock.
  tapTitle(1);
  EXPECT_EQ(notices.count(), 0);
  // Seven taps in all: the first is silent, taps two to six announce 5, 4, 3, 2 and 1, and the
  // seventh unlocks. That gives six notices, compared in order.
  QStringList expected;
  for (const char *left : {"5", "4", "3", "2", "1"})
    expected << text(t.moreTapsToUnlockResetTools(left));
  expected << text(t.hiddenResetToolsUnlocked());
  EXPECT_FALSE(shown("corvane-settings-hidden-reset"));
  tapTitle(6);
  QStringList seen;
  for (const QList<QVariant> &notice : notices) seen << notice.at(0).toString();
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(shown("corvane-settings-hidden-reset"));
  tapTitle(1);
  // The eighth tap, with the tools already open, must add no notice.
  EXPECT_EQ(notices.count(), expected.size());
  picture("settings-hidden-reset", true);

  // Declining changes nothing.
  ASSERT_TRUE(window->tap("corvane-settings-clear-local-data"));
  ASSERT_TRUE(waitFor([&] { return shown("corvane-clear-local-data-dialog"); }));
  picture("clear-local-data-dialog");
  ASSERT_TRUE(window->tap("corvane-clear-local-data-cancel"));
  ASSERT_TRUE(waitFor([&] { return !shown("corvane-clear-local-data-dialog"); }));
  EXPECT_TRUE(face().signedIn());

  // A store that cannot be written: the error is the notice and the tools stay.
  const std::filesystem::path file = folder.path().toStdString() + "/preferences.json";
  const std::filesystem::path aside = file.string() + ".aside";
  std::filesystem::rename(file, aside);
  // A folder now holds the file's name, so the store cannot write there. The inner folder keeps it
  // from being empty, so a plain remove fails as well.
  std::filesystem::create_directories(file / "blocked");
  notices.clear();
  ASSERT_TRUE(window->tap("corvane-settings-clear-local-data"));
  ASSERT_TRUE(window->tap("corvane-clear-local-data-confirm"));
  ASSERT_TRUE(waitFor([&] { return notices.count() > 0; }));
  EXPECT_FALSE(notices.last().at(0).toString().isEmpty());
  // The wording of the error is left open; it only has to be present and differ from the success
  // notice.
  EXPECT_NE(notices.last().at(0).toString(), text(t.localAppDataClearedFreshGuest()));
  EXPECT_TRUE(shown("corvane-settings-hidden-reset"));
  EXPECT_TRUE(window->find("corvane-settings-clear-local-data")->property("enabled").toBool());
  // The folder has to go before the rename, which cannot put a file over it. The restored file
  // still holds the changed settings for the real reset to clear.
  std::filesystem::remove_all(file);
  std::filesystem::rename(aside, file);

  // Confirmed: the tools hide again and everything is at its start.
  notices.clear();
  ASSERT_TRUE(window->tap("corvane-settings-clear-local-data"));
  ASSERT_TRUE(window->tap("corvane-clear-local-data-confirm"));
  ASSERT_TRUE(waitFor([&] { return !shown("corvane-settings-hidden-reset"); }));
  // Any notice may match, not just the last, so others arriving around it do not matter.
  ASSERT_TRUE(waitFor([&] {
    for (const QList<QVariant> &notice : notices)
      if (notice.at(0).toString() == text(t.localAppDataClearedFreshGuest())) return true;
    return false;
  }));
  EXPECT_FALSE(face().signedIn());
  EXPECT_TRUE(checked("corvane-telemetry"));
  // A missing key becomes an empty string and passes, so the reset may either remove the theme or
  // store another one.
  EXPECT_NE(stored().getString("corvanevpn.theme_mode").value_or(""), "dark");
  EXPECT_NE(stored().getBool("corvanevpn.telemetry_enabled"), false);
  // The full count again before the tools come back.
  tapTitle(6);
  // The eight earlier taps must no longer count: six fresh ones are not enough, the seventh
  // unlocks.
  EXPECT_FALSE(shown("corvane-settings-hidden-reset"));
  tapTitle(1);
  EXPECT_TRUE(shown("corvane-settings-hidden-reset"));

  // The tools were unlocked just before this restart, so finding them hidden afterwards shows that
  // the unlock is not persisted.
  launch();
  EXPECT_FALSE(face().signedIn());
  EXPECT_TRUE(checked("corvane-telemetry"));
  EXPECT_NE(face().themeMode(), "dark");
  EXPECT_FALSE(shown("corvane-settings-hidden-reset"));
}

}  // namespace
}  // namespace corvane::settings
