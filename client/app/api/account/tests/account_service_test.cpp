/*
 * Runs the account flows against a scripted backend and checks both the requests sent and the
 * state left in the stores. Each test scripts replies, drives service coroutines to their end with
 * run, then inspects the recorded requests and reads back through accounts(). The service and
 * store objects built here share the fixture's preferences and secure store, so data written by
 * one is visible to the next. Steps within a test therefore build on each other, and their order
 * matters.
 */
#include "client/app/api/account/account_service.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/api/control_plane/tests/service_fixture.h"

namespace corvane::api {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;

class AccountServiceTest : public ::testing::Test, public testing::ServiceFixture {
 protected:
  // Each call builds a new service over the fixture's storage; the fixed zone "CET" makes the
  // request bodies predictable.
  AccountService makeAccountService() {
    return AccountService(
        makeStore(), std::make_shared<AccountStore>(preferences, secure), makeApiClient(),
        AccountClientEnvironment{clock, random, [] { return std::string("CET"); }});
  }

  // Login answers inside a data object and registration at the top level, so both reply shapes are
  // read.
  void scriptSignIn() {
    backend.on("POST", "/api/v1/auth/login",
               FakeResponse::json(
                   200, R"({"data":{"token":"acct-1","user":{"id":5,"email":"a@b.test"}}})"));
    backend.on("POST", "/api/v1/auth/register",
               FakeResponse::json(201, R"({"token":"acct-2","user":{"id":6}})"));
    // The padded token " dev-1 " is expected to be stored as "dev-1".
    backend.on("POST", "/api/v1/devices/register",
               FakeResponse::json(200, R"({"device":{"id":"d1","credential":{"token":" dev-1 ",
                   "expires_at":"2026-04-01T00:00:00Z"}}})"));
  }

  AccountStore accounts() { return AccountStore(preferences, secure); }
};

TEST_F(AccountServiceTest, SignInRegistersTheDeviceAndTheAccountBecomesTheIdentity) {
  scriptSignIn();
  // With /me failing, login must still return its session, because that last request is optional.
  backend.on("GET", "/api/v1/me", FakeResponse::json(500, ""));
  // An expired guest credential still goes along.
  makeStore()->saveGuestCredential({"guest-1", testing::kStartTime - 1h});
  const std::string installation = makeStore()->installationId();

  const AuthSession session =
      run(makeAccountService().login("Corvane windows device", "a@b.test", "secret"));
  EXPECT_EQ(session.token, "acct-1");

  const auto login = backend.requests("POST", "/api/v1/auth/login");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(
      Json::parse(login[0].body),
      Json::parse(
          R"({"email":"a@b.test","password":"secret","device_name":"Corvane windows device"})"));
  EXPECT_EQ(login[0].header("X-Device-Credential"), "guest-1");
  EXPECT_FALSE(login[0].header("X-Idempotency-Key").has_value());
  const auto device = backend.requests("POST", "/api/v1/devices/register");
  ASSERT_EQ(device.size(), 1u);
  EXPECT_EQ(device[0].header("Authorization"), "Bearer acct-1");
  EXPECT_EQ(Json::parse(device[0].body), (Json{{"installation_id", installation},
                                               {"name", "Corvane windows device"},
                                               {"timezone", "CET"}}));

  // A failed /me left the user from the sign-in answer.
  EXPECT_EQ(accounts().user()["id"], 5);
  // The scripted expiry is midnight UTC on 1 April 2026, the very start of that day, so no hours
  // are added.
  EXPECT_EQ(accounts().registeredCredential(),
            (StoredCredential{"dev-1", std::chrono::sys_days{std::chrono::year{2026} / 4 / 1}}));
  // The identity now joins the account token with the registered credential, no longer "guest-1".
  EXPECT_EQ(run(makeService()->accessIdentity()), (CorvaneApiIdentity{"acct-1", "dev-1"}));
  // Neither the password nor the account token may show up in the logs.
  EXPECT_FALSE(logs.mentions("secret"));
  EXPECT_FALSE(logs.mentions("acct-1"));
}

TEST_F(AccountServiceTest, RegistrationSendsItsKeyAndKeepsTheFreshUser) {
  scriptSignIn();
  backend.on("GET", "/api/v1/me",
             FakeResponse::json(200, R"({"data":{"user":{"id":6,"name":"Ann"}}})"));
  run(makeAccountService().registerAccount("dev name", "a@b.test", "Ann", "secret"));
  const auto requests = backend.requests("POST", "/api/v1/auth/register");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(
      Json::parse(requests[0].body),
      Json::parse(R"({"name":"Ann","email":"a@b.test","password":"secret","timezone":"CET"})"));
  EXPECT_TRUE(requests[0].header("X-Idempotency-Key").value_or("").starts_with("auth-register-"));
  // No guest credential was saved in this test, so the header is absent.
  EXPECT_FALSE(requests[0].header("X-Device-Credential").has_value());
  // The registration reply held only the id, so the name proves that the /me answer replaced it.
  EXPECT_EQ(accounts().user()["name"], "Ann");
  EXPECT_EQ(accounts().authToken(), "acct-2");
}

// A reply without a token is stored and passed on as an empty one: the device request goes out
// without Authorization, and its 422 ends the sign-in with an exception before /me is asked.
TEST_F(AccountServiceTest, SignInWithoutTokenRegistersWithoutBearerAndFailuresPropagate) {
  backend.on("POST", "/api/v1/auth/login", FakeResponse::json(200, R"({"user":{}})"));
  backend.on("POST", "/api/v1/devices/register", FakeResponse::json(422, R"({"detail":"bad"})"));
  EXPECT_THROW(run(makeAccountService().login("d", "a@b.test", "p")), CorvaneApiException);
  const auto device = backend.requests("POST", "/api/v1/devices/register");
  ASSERT_EQ(device.size(), 1u);
  EXPECT_FALSE(device[0].header("Authorization").has_value());
  // What was saved before the failure stays saved.
  EXPECT_EQ(accounts().authToken(), "");
  EXPECT_EQ(accounts().registeredCredential(), std::nullopt);
}

TEST_F(AccountServiceTest, SignOutClearsTheAccountAndKeepsTheGuest) {
  struct Case {
    const char *name;
    bool signedIn;
    int logoutStatus;
    std::size_t logoutRequests;
  };
  // Rows run in order on the same storage: the last one has no token because the sign-out before
  // it removed it.
  const std::vector<Case> cases = {
      {"signed in", true, 204, 1},
      {"backend fails", true, 500, 1},
      {"no token", false, 204, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the record so that the count covers this row alone.
    backend.clearRequests();
    backend.on("POST", "/api/v1/auth/logout", FakeResponse::json(c.logoutStatus, ""));
    makeStore()->saveGuestCredential({"guest-1", std::nullopt});
    if (c.signedIn) storeAccount("acct-1", 5);
    run(makeAccountService().logout());
    const auto logout = backend.requests("POST", "/api/v1/auth/logout");
    ASSERT_EQ(logout.size(), c.logoutRequests);
    if (!logout.empty()) {
      EXPECT_EQ(logout[0].header("Authorization"), "Bearer acct-1");
    }
    EXPECT_EQ(accounts().authToken(), std::nullopt);
    EXPECT_EQ(accounts().registeredCredential(), std::nullopt);
    EXPECT_FALSE(preferences->contains(AccountStore::kUserKey));
    EXPECT_TRUE(makeStore()->guestCredential().has_value());
  }
}

TEST_F(AccountServiceTest, DeletionClearsEverythingOnlyAfterTheBackendAgreed) {
  makeStore()->saveGuestCredential({"guest-1", std::nullopt});
  EXPECT_THROW(run(makeAccountService().deleteAccount("p", std::nullopt)), AccountSessionMissing);
  // The missing session is noticed before anything is sent.
  EXPECT_TRUE(backend.requests().empty());

  storeAccount("acct-1", 5);
  // The replies are used in order: the first deletion gets 403, the second 204.
  backend.on(
      "DELETE", "/api/v1/me",
      {FakeResponse::json(403, R"({"detail":"wrong password"})"), FakeResponse::json(204, "")});
  EXPECT_THROW(run(makeAccountService().deleteAccount("wrong", "  ")), CorvaneApiException);
  EXPECT_EQ(accounts().authToken(), "acct-1");
  EXPECT_TRUE(makeStore()->guestCredential().has_value());

  run(makeAccountService().deleteAccount("right", "  moving on "));
  const auto deletes = backend.requests("DELETE", "/api/v1/me");
  ASSERT_EQ(deletes.size(), 2u);
  // The blank reason is absent from the first body, and the padded one arrives trimmed in the
  // second.
  EXPECT_EQ(Json::parse(deletes[0].body), Json::parse(R"({"password":"wrong"})"));
  EXPECT_EQ(Json::parse(deletes[1].body),
            Json::parse(R"({"password":"right","reason":"moving on"})"));
  EXPECT_EQ(deletes[1].header("Authorization"), "Bearer acct-1");
  EXPECT_EQ(accounts().authToken(), std::nullopt);
  EXPECT_EQ(makeStore()->guestCredential(), std::nullopt);
}

}  // namespace
}  // namespace corvane::api
