// The help destination and the sign-in panel through the whole application: the composition
// root over the demo control plane on 127.0.0.1, the real window offscreen, items found by
// name and driven as a user does.
#include <gtest/gtest.h>
#include <QColor>

#include <QDirIterator>
#include <QFile>
#include <QQuickItem>
#include <QTest>
#include <QUrl>

#include <future>

#include "client/app/api/testing/demo_backend/demo_server.h"
#include "client/l10n/app_localizations_delegate.h"
#include "client/ui/testing/app_window_fixture.h"

namespace corvane::app {
namespace {

using api::testing::FakeResponse;
using api::testing::RecordedRequest;
using namespace std::chrono_literals;

// These paths both install answers on the backend and count what it received, so they must match
// what the application requests or the checks for "nothing was sent" would prove nothing.
constexpr const char *kReports = "/api/v1/issue-reports";
constexpr const char *kLogin = "/api/v1/auth/login";
constexpr const char *kRegister = "/api/v1/auth/register";
// Password of the account that SetUp adds. The deletion step also uses it as a wrong password,
// because it belongs to a different account there.
constexpr const char *kPassword = "correct horse 9";

// Takes a pointer to one of the message functions and calls it on the English texts, so
// expectations follow the translations instead of repeating them. The table is looked up once and
// kept for later calls.
QString english(std::string_view (l10n::AppLocalizations::*text)() const) {
  static const auto texts = l10n::lookupAppLocalizations(l10n::Locale("en"));
  return QString::fromStdString(std::string(((*texts).*text)()));
}

// SetUp runs before each test, so every test begins with a new demo control plane, a new window
// and one known account. The helpers reach items by object name, and renaming an item in QML
// breaks them.
class HelpAccountAppTest : public ui::testing::AppWindowTest {
 protected:
  // Addresses the application asked to open, in order. The openUrl function given in SetUp fills
  // it, so no browser is started and tests can count openings.
  std::vector<QUrl> opened;
  // Registration's password, strong by the panel's measure.
  static constexpr const char *kNewPassword = "Analytical1!";

  // Held here so that tests can pass requests on to it from their own handlers and read its
  // accounts and reports directly.
  std::shared_ptr<api::demo::DemoControlPlane> demo;

  void SetUp() override {
    // The demo control plane's own accounts and issue reports, with one account to sign in to.
    demo = api::demo::serveDemo(backend);
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // account.
    ASSERT_TRUE(demo->accounts.addAccount("Sam User", "user@example.com", kPassword));

    // Everything the application is to use differently must be set on env before startWindow,
    // which takes it over.
    AppEnvironment env = environment();
    env.helpCenterUri = backend.baseUrl("/help-center/mobile-help-center.en.json");
    // Returning true tells the application that the address was opened, so a notice about a failed
    // opening has to come from its own refusal.
    env.openUrl = [this](const QUrl &url) {
      opened.push_back(url);
      return true;
    };
    startWindow(std::move(env), QSize(1280, 900));
  }

  QObject &help() { return *face().help(); }
  QObject &account() { return *face().account(); }

  // Replaces the field's whole text through its property, without key events, so spaces arrive
  // exactly as given and an empty value clears the field. The assertion leaves only this helper;
  // the calling test goes on after a failure.
  void type(const QString &name, const QString &value) {
    QQuickItem *field = item(name);
    ASSERT_NE(field, nullptr) << name.toStdString();
    field->setProperty("text", value);
  }
  // Raises the button's signal directly instead of clicking at a position. A signal raised this
  // way would get through on a disabled button too, hence the check of isEnabled first. It does
  // not tell whether something covers the button.
  void press(const QString &name) {
    QQuickItem *button = item(name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    ASSERT_TRUE(button->isEnabled()) << name.toStdString();
    QMetaObject::invokeMethod(button, "clicked");
  }
  // Pictures of what the test drove, when a folder is named for them.
  void picture(const QString &name) {
    // The base class's name is needed: this one-argument function hides the inherited one, and an
    // unqualified call would not compile.
    AppWindowTest::picture(
        {"CORVANE_SCREENSHOT_DIR", {"en", "ar", "zh"}, QSize(1280, 900), QSize(420, 900), 300ms},
        name);
  }
  // Whether any file the application wrote (preferences, secure store, diagnostics log)
  // contains the text.
  bool storedFilesMention(const std::string &text) {
    // Walks the test's folder with its subfolders and hidden files, and looks for the text's raw
    // bytes. It stops at the first file that holds them.
    QDirIterator files(folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      QFile file(files.next());
      if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.c_str())) return true;
    }
    return false;
  }
  void openHelp() {
    face().setNav(home::HomePageFace::Help);
    // The message separates the possible causes: the destination did not change, the articles did
    // not load, or the page was never built.
    ASSERT_TRUE(showsItem("corvane-help-articles"))
        << "nav " << face().nav() << " help " << help().property("status").toString().toStdString()
        << " page " << (item("corvane-page-help") != nullptr);
  }
};

// Goes from the search through an article and back, then to the legal links. The openings are
// counted throughout, so an address opened by an earlier step would show up in the later counts.
TEST_F(HelpAccountAppTest, SearchFindsAnArticleThatOpensAndTheLegalLinksOpenOnlyWebAddresses) {
  openHelp();
  EXPECT_EQ(textOf("corvane-help-articles-count"), "2");

  // The query as typed and the number of articles it should leave, compared as the text on screen.
  struct Case {
    const char *query;
    QString count;
  };
  // Capitals and surrounding spaces must not matter, a query without matches gives 0, and clearing
  // the field brings back both articles.
  for (const Case &c : {Case{"PROTOCOL", "1"}, Case{"  first ", "1"},
                        Case{"nothing-like-this", "0"}, Case{"", "2"}}) {
    type("corvane-help-search", c.query);
    EXPECT_TRUE(
        waitUntil([&] { return textOf("corvane-help-articles-count") == c.count; }, 0ms, 10s))
        << c.query << " shows " << textOf("corvane-help-articles-count").toStdString();
  }
  type("corvane-help-search", "nothing-like-this");
  EXPECT_TRUE(showsItem("corvane-help-empty"));

  type("corvane-help-search", "protocol");
  QVariantList found;
  // The tile's object name ends in the article's id, so the id is asked from the help object
  // itself. A return value can only come back from a direct call, not from a queued one.
  QMetaObject::invokeMethod(&help(), "matchingArticles", Qt::DirectConnection,
                            Q_RETURN_ARG(QVariantList, found), Q_ARG(QString, "protocol"),
                            Q_ARG(QString, QString()));
  // Fatal, because the next line reads the first element.
  ASSERT_EQ(found.size(), 1);
  const QString id = found[0].toMap().value("id").toString();
  ASSERT_TRUE(showsItem("corvane-help-article-" + id));
  // What a tap on the tile raises.
  QMetaObject::invokeMethod(item("corvane-help-article-" + id), "tapped");
  ASSERT_TRUE(showsItem("corvane-help-article-page"));
  EXPECT_EQ(textOf("corvane-help-article-title"), "Choosing a protocol");
  picture("help-article");
  press("corvane-help-article-back");
  ASSERT_TRUE(showsItem("corvane-help-articles"));

  press("corvane-help-legal-terms");
  // Exactly one opening so far: searching and reading the article opened nothing.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].scheme(), "https");
  EXPECT_TRUE(opened[0].path().endsWith("/terms-of-service"));

  struct Address {
    const char *text;
    bool opens;
  };
  // Only http and https addresses that name a host may open. The last case has the right scheme
  // but no host, so checking the scheme alone would not be enough.
  for (const Address &a :
       {Address{"https://corvanevpn.com/privacy-policy", true},
        Address{"http://127.0.0.1/page", true}, Address{"file:///etc/passwd", false},
        Address{"javascript:alert(1)", false}, Address{"smb://share/x", false},
        Address{"https://", false}}) {
    // Openings are counted as a difference because the list keeps growing. The terms link left 1
    // entry, so the first address takes it from 1 to 2, a difference of 1, while the file address
    // leaves it at 3, a difference of 0.
    const std::size_t before = opened.size();
    // Starts as the opposite of what is expected, so a call that never reaches the method fails
    // the comparison instead of passing by luck.
    bool result = !a.opens;
    QMetaObject::invokeMethod(&help(), "openLegalUrl", Qt::DirectConnection,
                              Q_RETURN_ARG(bool, result), Q_ARG(QString, a.text));
    EXPECT_EQ(result, a.opens) << a.text;
    EXPECT_EQ(opened.size() - before, a.opens ? 1u : 0u) << a.text;
  }
  EXPECT_TRUE(showsItem("corvane-notice"));
}

// A change of language updates the legal rows where they stand: rows built again inside the
// panel's layout while the window was being resized left the layout holding a deleted row.
TEST_F(HelpAccountAppTest, TheLegalRowsFollowTheLanguageInPlaceThroughWidthChanges) {
  openHelp();
  // Kept to compare identity: after each change the lookup must return this same item, not a new
  // one of the same name.
  QQuickItem *const terms = item("corvane-help-legal-terms");
  ASSERT_NE(terms, nullptr);
  // Inside this test the name hides the english function above; it holds the row's text before any
  // change of language.
  const QString english = textOf("corvane-help-legal-terms");
  // Two rounds of three languages and two widths make 12 resizes. The second round goes from
  // English to Arabic again, now on a panel that has already been through all the changes.
  for (int round = 0; round < 2; ++round) {
    for (const char *language : {"ar", "zh", "en"}) {
      for (const QSize size : {QSize(420, 900), QSize(1280, 900)}) {
        // No wait stands between the new language and the new size, so the layout has to take both
        // changes together.
        face().setLanguage(language);
        window->resize(size);
        waitUntil([] { return false; }, 0ms, 100ms);
        EXPECT_EQ(item("corvane-help-legal-terms"), terms) << language;
      }
    }
  }
  // Identity alone would also hold for a row that ignored the language, so the text must be seen
  // to change as well.
  face().setLanguage("ar");
  ASSERT_TRUE(waitUntil([&] { return textOf("corvane-help-legal-terms") != english; }, 0ms, 10s));
  EXPECT_EQ(item("corvane-help-legal-terms"), terms);
  face().setLanguage("en");
}

// Follows one form through local checks, a refused send and an accepted one. The order matters:
// the handler counts sends, so the inputs refused locally must never reach it.
TEST_F(HelpAccountAppTest, AnIssueReportIsCheckedSentAndAnsweredAndAFailedSendKeepsTheText) {
  // The first send meets a resting server; the next is the demo control plane's to answer.
  int sends = 0;
  backend.onRequest("POST", kReports, [this, &sends](const RecordedRequest &request) {
    // The first call finds sends at 0 and gets the 503; the second finds 1 and goes on to the
    // demo. The failed send never reaches the demo's reports, which is why the accepted one is
    // number 1.
    if (sends++ == 0) return FakeResponse::json(503, R"({"message":"Support is resting."})");
    return demo->issueReports.submit(request);
  });
  openHelp();
  press("corvane-help-search-report");
  ASSERT_TRUE(showsItem("corvane-issue-report-page"));
  // At its first open, wide: category and severity side by side, each box under its label.
  waitUntil([] { return false; }, 0ms, 200ms);
  QQuickItem *category = item("corvane-issue-report-category");
  QQuickItem *severity = item("corvane-issue-report-severity");
  QQuickItem *categoryBox = item("corvane-issue-report-category-box");
  QQuickItem *severityBox = item("corvane-issue-report-severity-box");
  ASSERT_TRUE(category && severity && categoryBox && severityBox);
  // The items may have different parents, so their rectangles are compared in scene coordinates.
  const QRectF categoryAt = category->mapRectToScene(category->boundingRect());
  const QRectF severityAt = severity->mapRectToScene(severity->boundingRect());
  EXPECT_DOUBLE_EQ(categoryAt.top(), severityAt.top());
  EXPECT_LT(categoryAt.right(), severityAt.left());
  // The box must end where the whole control ends, within 1 pixel, and begin less than 40 below
  // its top, which leaves room for the label and no stray gap.
  for (QQuickItem *select : {category, severity}) {
    QQuickItem *box = select == category ? categoryBox : severityBox;
    const QRectF boxAt = box->mapRectToScene(box->boundingRect());
    const QRectF selectAt = select->mapRectToScene(select->boundingRect());
    EXPECT_NEAR(boxAt.bottom(), selectAt.bottom(), 1) << select->objectName().toStdString();
    EXPECT_LT(boxAt.top() - selectAt.top(), 40) << select->objectName().toStdString();
  }
  // Each text field's box right under its label.
  for (const char *name : {"corvane-issue-report-email", "corvane-issue-report-subject",
                           "corvane-issue-report-description"}) {
    QQuickItem *field = item(name);
    QQuickItem *input = item(QString(name) + "-input");
    ASSERT_TRUE(field && input) << name;
    const QRectF fieldAt = field->mapRectToScene(field->boundingRect());
    const QRectF inputAt = input->mapRectToScene(input->boundingRect());
    // More than 10 pixels leaves space for the label above the input; less than 40 keeps the input
    // close to it.
    EXPECT_GT(inputAt.top() - fieldAt.top(), 10) << name;
    EXPECT_LT(inputAt.top() - fieldAt.top(), 40) << name;
  }
  picture("issue-report");

  // One refused input with the message function whose English text should appear.
  struct Check {
    const char *email;
    const char *description;
    std::string_view (l10n::AppLocalizations::*error)() const;
  };
  // The first two cases have a good description, so only the address can be at fault. The third
  // passes the address check with a@b; its description is 13 characters as typed but only 9
  // without the outer spaces, so it is too short.
  for (const Check &c :
       {Check{"", "The tunnel drops every minute.", &l10n::AppLocalizations::validReplyEmail},
        Check{"no-at-sign", "The tunnel drops every minute.",
              &l10n::AppLocalizations::validReplyEmail},
        Check{"a@b", "  123456789  ", &l10n::AppLocalizations::issueMinimumDescription}}) {
    type("corvane-issue-report-email-input", c.email);
    type("corvane-issue-report-description-input", c.description);
    press("corvane-issue-report-send");
    EXPECT_TRUE(showsItem("corvane-issue-report-error")) << c.email;
    EXPECT_EQ(textOf("corvane-issue-report-error"), english(c.error)) << c.email;
  }
  EXPECT_TRUE(backend.requests("POST", kReports).empty());

  const QString description = QStringLiteral("Connected, but no page loads. Token=abc");
  // The outer spaces are there on purpose: the form must keep them after a failure, while the
  // request must carry the address and subject without them.
  type("corvane-issue-report-email-input", "  me@example.com ");
  type("corvane-issue-report-subject-input", " No internet ");
  type("corvane-issue-report-description-input", description);
  press("corvane-issue-report-send");
  ASSERT_TRUE(waitUntil(
      [&] { return textOf("corvane-issue-report-error") == "Support is resting."; }, 10ms, 10s))
      << textOf("corvane-issue-report-error").toStdString();
  // The failure leaves the form open, editable, with everything typed.
  EXPECT_TRUE(shown(item("corvane-issue-report-page")));
  EXPECT_EQ(textOf("corvane-issue-report-description-input"), description);
  EXPECT_EQ(textOf("corvane-issue-report-email-input"), "  me@example.com ");
  EXPECT_TRUE(item("corvane-issue-report-send")->isEnabled());
  picture("issue-report-failed");

  // Nothing is typed again, so this send succeeds only if the form kept its contents.
  press("corvane-issue-report-send");
  // The server counts the report before its answer is back in the window, so the number is read
  // here and the notice is waited for separately.
  ASSERT_TRUE(waitUntil([&] { return demo->issueReports.count() == 1; }, 10ms, 10s));
  const QString id = QString::fromStdString(demo->issueReports.lastId());
  EXPECT_EQ(id, "CR-000001");
  ASSERT_TRUE(waitUntil([&] { return textOf("corvane-notice-text").contains(id); }, 10ms, 10s))
      << textOf("corvane-notice-text").toStdString();
  EXPECT_FALSE(shown(item("corvane-issue-report-page")));
  picture("issue-report-sent");

  const auto sent = backend.requests("POST", kReports);
  // One refused and one accepted send; the three inputs that failed the local checks added none.
  ASSERT_EQ(sent.size(), 2u);
  // With exceptions turned off, a malformed body yields a value that is not an object, and the
  // next assertion prints it.
  const api::Json body = api::Json::parse(sent.back().body, nullptr, false);
  ASSERT_TRUE(body.is_object()) << sent.back().body;
  EXPECT_EQ(body.value("email", ""), "me@example.com");
  EXPECT_EQ(body.value("subject", ""), "No internet");
  EXPECT_EQ(body.value("description", ""), description.toStdString()) << sent.back().body;
}

// The article and the report are full-window pages over the whole home page: a click where the
// sidebar was reaches nothing, the help page built again below keeps the report typed, and a
// send's confirmation closes the report over the article it was opened from.
TEST_F(HelpAccountAppTest, TheArticleAndTheReportArePagesOfTheWindowThatOutliveTheHelpPage) {
  // The send is answered only once the help page has been built again under it, however long a
  // loaded machine takes to build it (and at once should the test end first).
  std::promise<void> release;
  // The report is recorded first and the answer held back after that. A promise destroyed without
  // a value also makes its future ready, and wait_for does not throw for it, so an early end of
  // the test frees the handler too.
  backend.onRequest("POST", kReports,
                    [this, held = release.get_future().share()](const RecordedRequest &request) {
                      FakeResponse answer = demo->issueReports.submit(request);
                      held.wait_for(30s);
                      return answer;
                    });
  openHelp();
  QQuickItem *dashboardButton = item("corvane-nav-dashboard");
  ASSERT_TRUE(shown(dashboardButton));
  // Taken while the sidebar is still on screen, because the click at this point comes after a page
  // has covered it.
  const QPoint sidebarAt =
      dashboardButton
          ->mapToScene(QPointF(dashboardButton->width() / 2, dashboardButton->height() / 2))
          .toPoint();

  QVariantList found;
  QMetaObject::invokeMethod(&help(), "matchingArticles", Qt::DirectConnection,
                            Q_RETURN_ARG(QVariantList, found), Q_ARG(QString, "protocol"),
                            Q_ARG(QString, QString()));
  ASSERT_EQ(found.size(), 1);
  QMetaObject::invokeMethod(item("corvane-help-article-" + found[0].toMap().value("id").toString()),
                            "tapped");
  ASSERT_TRUE(showsItem("corvane-help-article-page"));
  // Opened from the article and not from the search, so closing the report must lead back to the
  // article.
  press("corvane-help-article-report");
  ASSERT_TRUE(showsItem("corvane-issue-report-page"));
  EXPECT_FALSE(shown(item("corvane-help-article-page")));
  EXPECT_FALSE(shown(item("corvane-sidebar")));

  const QString description = QStringLiteral("The tunnel drops every minute.");
  // The subject stays empty, and the report is still accepted.
  type("corvane-issue-report-email-input", "me@example.com");
  type("corvane-issue-report-description-input", description);
  // A real mouse click at a position, unlike press, which would raise the button's signal whatever
  // lay over it.
  QTest::mouseClick(window, Qt::LeftButton, {}, sidebarAt);
  waitUntil([] { return false; }, 0ms, 200ms);
  EXPECT_EQ(face().nav(), home::HomePageFace::Help);
  EXPECT_TRUE(shown(item("corvane-issue-report-page")));

  press("corvane-issue-report-send");
  // Waits until the send is under way; otherwise the change of destination could come before it
  // and prove nothing about a pending send.
  ASSERT_TRUE(waitUntil([this] { return help().property("reportSubmitting").toBool(); }));
  // The destination changes under the page while the send is under way, and comes back.
  face().setNav(home::HomePageFace::Dashboard);
  waitUntil([] { return false; }, 0ms, 200ms);
  EXPECT_TRUE(shown(item("corvane-issue-report-page")));
  EXPECT_EQ(textOf("corvane-issue-report-description-input"), description);
  face().setNav(home::HomePageFace::Help);
  release.set_value();

  // The count can reach 1 while the answer is still held, so the notice below is what shows that
  // the send has finished in the window.
  ASSERT_TRUE(waitUntil([&] { return demo->issueReports.count() == 1; }, 10ms, 10s));
  const QString id = QString::fromStdString(demo->issueReports.lastId());
  ASSERT_TRUE(waitUntil([&] { return textOf("corvane-notice-text").contains(id); }, 10ms, 10s))
      << textOf("corvane-notice-text").toStdString();
  EXPECT_TRUE(showsItem("corvane-help-article-page"));
  EXPECT_FALSE(shown(item("corvane-issue-report-page")));
  press("corvane-help-article-back");
  EXPECT_TRUE(showsItem("corvane-help-articles"));
  EXPECT_TRUE(shown(item("corvane-sidebar")));
}

// One account story told in order, each step resting on the state the last one left. Request
// counts are compared along the way to show which steps reached the server.
TEST_F(HelpAccountAppTest, SignInWrongThenRightRegisterSignOutAndDeleteTheAccount) {
  face().openAuthPanel("login");
  ASSERT_TRUE(showsItem("corvane-auth-panel"));
  picture("sign-in");

  press("corvane-auth-submit");
  EXPECT_TRUE(showsItem("corvane-auth-error"));
  EXPECT_EQ(textOf("corvane-auth-error-text"),
            english(&l10n::AppLocalizations::requiredFieldsMissing));
  // The empty form was stopped locally, so the two logins counted later are the wrong password and
  // the right one.
  EXPECT_TRUE(backend.requests("POST", kLogin).empty());

  type("corvane-auth-email-input", " user@example.com ");
  type("corvane-auth-password-input", "wrong password");
  press("corvane-auth-submit");
  ASSERT_TRUE(waitUntil(
      [&] { return textOf("corvane-auth-error-text") == "Invalid email or password."; }, 10ms, 10s))
      << textOf("corvane-auth-error-text").toStdString();
  EXPECT_FALSE(face().signedIn());
  EXPECT_EQ(textOf("corvane-auth-password-input"), "wrong password");
  // In dark the refusal sits on a dark tint in light ink, not a pastel box.
  face().setThemeMode("dark");
  ASSERT_TRUE(waitUntil(
      [&] {
        // Lightness runs from 0 to 1. The box must be below 0.3 and its text above 0.6 in the same
        // look, so a moment when only one has changed does not count.
        return item("corvane-auth-error")->property("color").value<QColor>().lightnessF() < 0.3 &&
               item("corvane-auth-error-text")->property("color").value<QColor>().lightnessF() >
                   0.6;
      },
      10ms, 10s))
      << item("corvane-auth-error")->property("color").value<QColor>().name().toStdString();
  face().setThemeMode("light");
  picture("sign-in-refused");

  // Noted before signing in, since the application may already have loaded the summary as a guest;
  // only a higher count afterwards proves a new fetch.
  const std::size_t catalogueLoads = backend.requests("GET", "/api/v1/access/summary").size();
  // Only the password is replaced; the address, spaces included, is still in its field from the
  // refused attempt.
  type("corvane-auth-password-input", kPassword);
  press("corvane-auth-submit");
  ASSERT_TRUE(
      waitUntil([&] { return face().signedIn() && !face().authPanelVisible(); }, 10ms, 10s));
  const auto logins = backend.requests("POST", kLogin);
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(api::Json::parse(logins.back().body).value("email", ""), "user@example.com");
  // The account's catalogue is fetched once signed in.
  EXPECT_TRUE(waitUntil(
      [&] { return backend.requests("GET", "/api/v1/access/summary").size() > catalogueLoads; },
      10ms, 10s));
  // Made for the account, it confirms the account's access.
  EXPECT_TRUE(waitUntil([&] { return face().accessStatusText() == "Account active"; }, 10ms, 10s))
      << face().accessStatusText().toStdString();

  QMetaObject::invokeMethod(&account(), "signOut");
  ASSERT_TRUE(waitUntil([&] { return !face().signedIn(); }, 10ms, 10s));

  face().openAuthPanel("register");
  ASSERT_TRUE(showsItem("corvane-auth-name"));
  type("corvane-auth-name-input", "  Ada Lovelace ");
  type("corvane-auth-email-input", "ada@example.com");
  type("corvane-auth-password-input", kNewPassword);
  EXPECT_FALSE(item("corvane-auth-submit")->isEnabled()) << "terms not accepted";
  // Setting the property from code is not a user's toggle, so the signal is raised separately.
  item("corvane-auth-terms")->setProperty("checked", true);
  QMetaObject::invokeMethod(item("corvane-auth-terms"), "toggled");
  EXPECT_EQ(textOf("corvane-auth-strength-label"), "Strong");
  picture("register");
  press("corvane-auth-submit");
  ASSERT_TRUE(
      waitUntil([&] { return face().signedIn() && !face().authPanelVisible(); }, 10ms, 10s));
  const auto registrations = backend.requests("POST", kRegister);
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_EQ(api::Json::parse(registrations[0].body).value("name", ""), "Ada Lovelace");

  EXPECT_TRUE(demo->accounts.account("ada@example.com").has_value());
  // The account's user is stored (so the scan below reads what the application wrote).
  EXPECT_TRUE(storedFilesMention("ada@example.com"));

  // Deletion asks for the account's own password: another one is refused and changes nothing.
  QMetaObject::invokeMethod(&account(), "deleteAccount", Q_ARG(QString, QString(kPassword)));
  ASSERT_TRUE(waitUntil(
      [&] { return account().property("accountError").toString() == "The password is incorrect."; },
      10ms, 10s))
      << account().property("accountError").toString().toStdString();
  EXPECT_TRUE(face().signedIn());
  EXPECT_TRUE(demo->accounts.account("ada@example.com").has_value());

  // Counted after the refusal, so the difference below covers only the accepted deletion, whatever
  // the refused attempt sent.
  const std::size_t refusedDeletes = backend.requests("DELETE", "/api/v1/me").size();
  QMetaObject::invokeMethod(&account(), "deleteAccount", Q_ARG(QString, QString(kNewPassword)));
  ASSERT_TRUE(waitUntil([&] { return !face().signedIn(); }, 10ms, 10s));
  EXPECT_EQ(backend.requests("DELETE", "/api/v1/me").size() - refusedDeletes, 1u);
  EXPECT_TRUE(account().property("accountError").toString().isEmpty());
  EXPECT_FALSE(demo->accounts.account("ada@example.com").has_value());
  // Nothing the application stores or logs holds a password typed in this test.
  for (const char *password : {"wrong password", kPassword, kNewPassword}) {
    // Covers the refused password, the seeded account's and the new account's.
    EXPECT_FALSE(storedFilesMention(password)) << password;
  }
}

// A window only 560 high: the panel keeps inside it and scrolls to its last button, in either
// mode, with the strength meter and an error line showing.
TEST_F(HelpAccountAppTest, TheSignInPanelScrollsToItsLastButtonInAShortWindow) {
  window->resize(QSize(1280, 560));
  for (const char *mode : {"login", "register"}) {
    face().openAuthPanel(mode);
    ASSERT_TRUE(showsItem("corvane-auth-panel")) << mode;
    // Input that both modes refuse, so the error line adds to the panel's height.
    type("corvane-auth-email-input", "not-an-address");
    type("corvane-auth-password-input", "short");
    if (std::string(mode) == "register") {
      // Registration asks for the terms before it sends anything.
      item("corvane-auth-terms")->setProperty("checked", true);
      QMetaObject::invokeMethod(item("corvane-auth-terms"), "toggled");
    }
    press("corvane-auth-submit");
    ASSERT_TRUE(showsItem("corvane-auth-error")) << mode;
    waitUntil([] { return false; }, 0ms, 200ms);

    QQuickItem *panel = item("corvane-auth-overlay-panel");
    QQuickItem *scroll = item("corvane-auth-scroll");
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(scroll, nullptr);
    // The window's 560 less 20 above and 20 below leaves the panel at most 520.
    EXPECT_LE(panel->height(), 560 - 2 * 20) << mode;
    const qreal contentHeight = scroll->property("contentHeight").toReal();
    // If everything fitted without scrolling, the checks on the buttons would pass without testing
    // the scroll.
    ASSERT_GT(contentHeight, scroll->height()) << mode << ": nothing to scroll";
    // The furthest scroll position is the content's height less the visible height: content of 700
    // in a view of 500 would stop at 200.
    scroll->setProperty("contentY", contentHeight - scroll->height());
    waitUntil([] { return false; }, 0ms, 100ms);

    for (const char *name : {"corvane-auth-submit", "corvane-auth-guest"}) {
      QQuickItem *button = item(name);
      ASSERT_NE(button, nullptr) << name;
      // In the panel's own coordinates 0 is its top edge and its height the bottom one, so a
      // button between them is not cut off.
      const QRectF inPanel = button->mapRectToItem(panel, button->boundingRect());
      EXPECT_GE(inPanel.top(), 0) << mode << " " << name;
      EXPECT_LE(inPanel.bottom(), panel->height()) << mode << " " << name;
    }
    face().dismissAuthPanel();
    // The panel must be gone before the next mode opens it, or the next round could find the old
    // one still showing.
    ASSERT_TRUE(waitUntil([&] { return !shown(item("corvane-auth-panel")); }, 0ms, 10s));
  }
}

// The legal links of the sign-in panel tell when a link cannot be opened.
TEST_F(HelpAccountAppTest, ALegalLinkThatCannotOpenFromTheSignInPanelShowsANotice) {
  face().openAuthPanel("register");
  ASSERT_TRUE(showsItem("corvane-auth-panel"));
  // The file scheme is refused, so this call opens nothing. The help page was never visited here,
  // so the notice must appear without it.
  QMetaObject::invokeMethod(&help(), "openLegalUrl", Q_ARG(QString, QStringLiteral("file:///x")));
  EXPECT_TRUE(showsItem("corvane-notice"));
  EXPECT_TRUE(textOf("corvane-notice-text").contains("file:///x"))
      << textOf("corvane-notice-text").toStdString();
}

}  // namespace
}  // namespace corvane::app
