/*
 * Turns account and device operations into HTTP calls on a shared CorvaneApiClient and reads the
 * replies. Each coroutine fills a JSON body where the endpoint takes one, adds the headers of the
 * identity it acts under and awaits the call. Tokens come in as arguments and leave in the
 * results; nothing is stored here. Exceptions from the API client are not caught, so they reach
 * whoever awaits the task.
 */
#include "client/app/api/account/account_client.h"

#include <utility>

#include "client/app/api/corvane_api_identity.h"
#include "client/app/api/corvane_idempotency_key.h"
#include "client/vpn_domain/whitespace.h"

namespace corvane::api {
namespace {

// The identity's first slot is the account token, the second the device credential: "acct-1" gives
// "Authorization: Bearer acct-1" and no device header.
CorvaneHeaders bearer(const std::string &token) {
  return CorvaneApiIdentity{token, std::nullopt}.toHeaders();
}

// The expiry is not looked at, so an expired guest credential is sent as well; without a
// credential the header list is empty.
CorvaneHeaders guestDevice(const std::optional<StoredCredential> &guest) {
  if (!guest) return {};
  return CorvaneApiIdentity{std::nullopt, guest->token}.toHeaders();
}

// A reply body that is not a JSON object reads as an empty object.
Json replyObject(const CorvaneApiResponse &response) {
  const Json decoded = response.json();
  // Parentheses matter: with braces the JSON library may wrap the object in a one-element array.
  return Json(asMap(decoded));
}

}  // namespace

AccountClient::AccountClient(std::shared_ptr<CorvaneApiClient> apiClient,
                             AccountClientEnvironment environment)
    : apiClient_(std::move(apiClient)), environment_(std::move(environment)) {}

// Parameters are taken by value because the coroutine keeps its own copies across the co_await,
// while a reference could outlive the caller's string.
QCoro::Task<AuthSession> AccountClient::login(std::string deviceName, std::string email,
                                              std::optional<StoredCredential> guestCredential,
                                              std::string password) {
  Json body = Json::object();
  body["email"] = email;
  body["password"] = password;
  body["device_name"] = deviceName;
  const CorvaneApiResponse response =
      co_await apiClient_->postJson("/auth/login", std::move(body), guestDevice(guestCredential));
  co_return AuthSession::fromReply(replyObject(response));
}

QCoro::Task<AuthSession> AccountClient::registerAccount(
    std::string email, std::optional<StoredCredential> guestCredential, std::string name,
    std::string password) {
  Json body = Json::object();
  body["name"] = name;
  body["email"] = email;
  body["password"] = password;
  body["timezone"] = environment_.timeZoneName();
  CorvaneHeaders headers = guestDevice(guestCredential);
  // The key is made in each call from the injected clock and random source; login sends none.
  headers.emplace_back(
      "X-Idempotency-Key",
      CorvaneIdempotencyKey::create("auth-register", *environment_.clock, *environment_.random));
  const CorvaneApiResponse response =
      co_await apiClient_->postJson("/auth/register", std::move(body), std::move(headers));
  co_return AuthSession::fromReply(replyObject(response));
}

QCoro::Task<> AccountClient::logout(std::string accountToken) {
  co_await apiClient_->request("POST", "/auth/logout", bearer(accountToken));
}

// Returns the whole reply without unwrapping its data object; AccountService::completeSignIn does
// that.
QCoro::Task<Json> AccountClient::me(std::string accountToken) {
  const CorvaneApiResponse response = co_await apiClient_->get("/me", bearer(accountToken));
  co_return replyObject(response);
}

QCoro::Task<> AccountClient::deleteAccount(std::string accountToken, std::string password,
                                           std::optional<std::string> reason) {
  Json body = Json::object();
  body["password"] = password;
  // A blank reason is left out of the body and others are trimmed: "  moving on " is sent as
  // "moving on".
  if (reason && !domain::isBlank(*reason)) {
    body["reason"] = std::string(domain::trimWhitespace(*reason));
  }
  CorvaneApiRequestOptions options;
  options.jsonBody = std::move(body);
  co_await apiClient_->request("DELETE", "/me", bearer(accountToken), std::move(options));
}

DeviceClient::DeviceClient(std::shared_ptr<CorvaneApiClient> apiClient,
                           AccountClientEnvironment environment)
    : apiClient_(std::move(apiClient)), environment_(std::move(environment)) {}

// An empty account token yields no Authorization header, yet the request is still sent.
QCoro::Task<RegisteredDevice> DeviceClient::registerDevice(std::string accountToken,
                                                           std::string installationId,
                                                           std::string deviceName) {
  Json body = Json::object();
  body["installation_id"] = installationId;
  body["name"] = deviceName;
  body["timezone"] = environment_.timeZoneName();
  const CorvaneApiResponse response =
      co_await apiClient_->postJson("/devices/register", std::move(body), bearer(accountToken));
  co_return RegisteredDevice::fromReply(replyObject(response));
}

}  // namespace corvane::api
