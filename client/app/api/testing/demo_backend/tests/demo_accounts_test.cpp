// The demo control plane's accounts and issue reports, driven by the application's own API
// clients over HTTP on 127.0.0.1: the routes and shapes they send are the ones it answers.
#include <gtest/gtest.h>

#include <string>

#include "client/app/api/account/account_service.h"
#include "client/app/api/control_plane/tests/service_fixture.h"
#include "client/app/api/corvane_api_errors.h"
#include "client/app/api/issue_reports/issue_report_client.h"
#include "client/app/api/testing/demo_backend/demo_server.h"

namespace corvane::api {
namespace {

// GoogleTest builds a new fixture for each test, so every test starts with no accounts and with
// report numbers from the beginning. Calls go through the application's clients over HTTP, while
// the demo pointer shows what the control plane holds afterwards.
class DemoAccountsTest : public ::testing::Test, public testing::ServiceFixture {
 protected:
  // Initialised after the base classes, so the backend already exists when its routes are
  // scripted.
  std::shared_ptr<demo::DemoControlPlane> demo = demo::serveDemo(backend);

  // Builds a new service on each call. What must last between calls, such as the session token,
  // lies in the fixture's preferences and secure storage, which all these services and accounts()
  // share.
  AccountService accountService() {
    return AccountService(
        makeStore(), std::make_shared<AccountStore>(preferences, secure), makeApiClient(),
        AccountClientEnvironment{clock, random, [] { return std::string("CET"); }});
  }
  AccountStore accounts() { return AccountStore(preferences, secure); }

  // The backend's answer to a failed call: its status and its message.
  template <typename T>
  std::pair<int, std::string> refusal(QCoro::Task<T> task) {
    // Only CorvaneApiException counts as a refusal; any other exception leaves the helper and
    // fails the test.
    try {
      run(std::move(task));
    } catch (const CorvaneApiException &error) {
      // Parsing with exceptions turned off yields a discarded value for a body that is not JSON.
      // That is no object, so the message becomes empty and the status is still compared.
      const Json body = Json::parse(error.response().body, nullptr, false);
      return {error.statusCode(), body.is_object() ? body.value("message", "") : ""};
    }
    // Status 0 matches no expected refusal, so a call that wrongly succeeds shows up in the
    // comparison as "accepted".
    return {0, "accepted"};
  }
  // The field the backend's "errors" name first, with its text, in a refusal.
  template <typename T>
  std::pair<std::string, std::string> refusedField(QCoro::Task<T> task) {
    try {
      run(std::move(task));
    } catch (const CorvaneApiException &error) {
      const Json body = Json::parse(error.response().body, nullptr, false);
      if (body.is_object() && body.contains("errors") && body["errors"].is_object() &&
          !body["errors"].empty()) {
        // Each field maps to a list of texts, and the first one is taken: {"errors":{"email":["The
        // email has already been taken."]}} gives the pair of "email" and that text. With several
        // refused fields only one would be seen, so each case in the tests breaks a single field.
        const auto first = body["errors"].begin();
        return {first.key(), first.value().at(0).get<std::string>()};
      }
    }
    return {};
  }
};

TEST_F(DemoAccountsTest, RegisterSignInWrongThenRightSignOutAndDeleteWithItsPassword) {
  // The spaces and capitals are deliberate: the answer must hold the trimmed name and the trimmed,
  // lower-case email.
  const AuthSession registered = run(accountService().registerAccount(
      "Corvane windows device", " Ada@Example.com ", "  Ada Lovelace ", "Analytical1!"));
  EXPECT_FALSE(registered.token.empty());
  EXPECT_EQ(registered.user.value("email", ""), "ada@example.com");
  EXPECT_EQ(registered.user.value("name", ""), "Ada Lovelace");
  // The device was registered with a credential that identifies the account from now on.
  ASSERT_TRUE(accounts().registeredCredential().has_value());
  EXPECT_TRUE(accounts().registeredCredential()->expiry.has_value());
  // The identity must carry both the session token and the device credential from the
  // registration.
  EXPECT_EQ(run(makeService()->accessIdentity()),
            (CorvaneApiIdentity{registered.token, accounts().registeredCredential()->token}));
  run(accountService().logout());
  EXPECT_FALSE(demo->accounts.sessionAccount(registered.token).has_value());

  // Differs from the registered password only in its first letter, so this also checks that
  // passwords are compared with case.
  EXPECT_EQ(refusal(accountService().login("d", "ada@example.com", "analytical1!")),
            (std::pair<int, std::string>{401, "Invalid email or password."}));
  // An unknown address is refused in the same words.
  EXPECT_EQ(refusal(accountService().login("d", "nobody@example.com", "Analytical1!")),
            (std::pair<int, std::string>{401, "Invalid email or password."}));
  EXPECT_FALSE(accounts().authToken().has_value());

  // The email in other capitals still finds the account, and the sign-in must give a new token,
  // not the one revoked by the logout.
  const AuthSession session = run(accountService().login("d", "ADA@example.com", "Analytical1!"));
  EXPECT_NE(session.token, registered.token);
  EXPECT_EQ(accounts().authToken(), session.token);
  // /me answered with the account's user after the sign-in.
  EXPECT_EQ(accounts().user().value("email", ""), "ada@example.com");

  // A wrong password here is a 422, unlike the 401 of a failed login: the session itself is valid.
  EXPECT_EQ(refusal(accountService().deleteAccount("not it at all", std::nullopt)),
            (std::pair<int, std::string>{422, "The password is incorrect."}));
  EXPECT_TRUE(demo->accounts.account("ada@example.com").has_value());
  EXPECT_EQ(accounts().authToken(), session.token) << "a refused deletion keeps the session";

  run(accountService().deleteAccount("Analytical1!", std::string("leaving")));
  EXPECT_FALSE(demo->accounts.account("ada@example.com").has_value());
  EXPECT_FALSE(demo->accounts.sessionAccount(session.token).has_value());
  EXPECT_FALSE(accounts().authToken().has_value());
  // Once deleted, the account is refused with the same status as an address that never existed.
  EXPECT_EQ(refusal(accountService().login("d", "ada@example.com", "Analytical1!")).first, 401);
}

TEST_F(DemoAccountsTest, RegistrationRefusesMissingAndTakenFieldsInTheValidationShape) {
  // Put straight into the control plane's state, without a request, so no session is saved on the
  // device. The last case below needs this account to collide with.
  ASSERT_TRUE(demo->accounts.addAccount("Grace", "grace@example.com", "Compiler1952"));
  struct Case {
    const char *name;
    const char *email;
    const char *password;
    const char *field;
    const char *message;
  };
  for (const Case &c : {
           Case{"  ", "a@example.com", "long enough", "name", "The name field is required."},
           Case{"A", "no-at-sign.example.com", "long enough", "email",
                "The email must be a valid email address."},
           Case{"A", "a@example", "long enough", "email",
                "The email must be a valid email address."},
           Case{"A", "a@example.com", "short", "password",
                "The password must be at least 8 characters."},
           Case{"A", " GRACE@example.com", "long enough", "email",
                "The email has already been taken."},
       }) {
    EXPECT_EQ(refusal(accountService().registerAccount("d", c.email, c.name, c.password)),
              (std::pair<int, std::string>{422, c.message}))
        << c.field << " " << c.email;
    // Sends the same registration a second time, now to check the field. The same refusal also
    // shows that the first attempt created no account.
    EXPECT_EQ(refusedField(accountService().registerAccount("d", c.email, c.name, c.password)),
              (std::pair<std::string, std::string>{c.field, c.message}))
        << c.email;
  }
  EXPECT_FALSE(accounts().authToken().has_value());
}

TEST_F(DemoAccountsTest, PasswordsAreKeptOnlyAsSaltedHashesAndTheServerKeepsNoRequests) {
  // Must come before the first call, since the check at the end expects that no request at all was
  // kept.
  backend.setRecording(false);
  // Both accounts share this password, so a difference between their hashes can only come from the
  // salts.
  const std::string password = "same password 1";
  run(accountService().registerAccount("d", "one@example.com", "One", password));
  ASSERT_TRUE(demo->accounts.addAccount("Two", "two@example.com", password));
  const auto one = demo->accounts.account("one@example.com");
  const auto two = demo->accounts.account("two@example.com");
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->salt.size(), 16u);
  EXPECT_EQ(one->passwordHash.size(), 32u);
  EXPECT_NE(one->salt, two->salt);
  EXPECT_NE(one->passwordHash, two->passwordHash) << "the same password, salted apart";
  // The 15 characters of the password would fit in the 32 bytes of the hash, so the search would
  // find it if it were stored as plain text.
  const std::string hashText(one->passwordHash.begin(), one->passwordHash.end());
  EXPECT_EQ(hashText.find(password), std::string::npos);
  EXPECT_TRUE(backend.requests().empty());
}

TEST_F(DemoAccountsTest, SessionRoutesNeedALiveBearerToken) {
  run(accountService().registerAccount("d", "ada@example.com", "Ada", "Analytical1!"));
  AccountStore store = accounts();
  // Copied before the logout, because the test puts this token back into the store afterwards.
  const std::string token = *store.authToken();
  run(accountService().logout());
  // The revoked token no longer reaches the account, whatever route it is shown to.
  store.saveAuthSession({token, Json::object()});
  // The password is the right one, so the refusal can only come from the revoked token; a wrong
  // password would be answered with 422.
  EXPECT_EQ(refusal(accountService().deleteAccount("Analytical1!", std::nullopt)),
            (std::pair<int, std::string>{401, "Unauthenticated."}));
  EXPECT_TRUE(demo->accounts.account("ada@example.com").has_value());
}

TEST_F(DemoAccountsTest, IssueReportsAreAnsweredWithAFreshIdAndIncompleteOnesRefused) {
  IssueReportClient client(makeApiClient(), clock, random);
  // The first report has logs and the second has none; both are accepted, so logs are optional.
  const IssueReportResult first = run(client.submit(
      IssueReport{.description = "No page loads.", .email = "me@example.com", .logs = "line"}));
  const IssueReportResult second =
      run(client.submit(IssueReport{.description = "Again.", .email = "me@example.com"}));
  EXPECT_EQ(first.id, "CR-000001");
  EXPECT_EQ(second.id, "CR-000002");
  EXPECT_EQ(demo->issueReports.lastId(), "CR-000002");
  EXPECT_EQ(refusal(client.submit(IssueReport{.description = "x", .email = "no-at-sign"})),
            (std::pair<int, std::string>{422, "The email must be a valid email address."}));
  // Still 2 after three submissions: the refused report is not counted.
  EXPECT_EQ(demo->issueReports.count(), 2);
}

}  // namespace
}  // namespace corvane::api
