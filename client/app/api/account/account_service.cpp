/*
 * Runs whole account flows by combining the two clients with the local stores. Sign-in and
 * registration differ in the first request and then share completeSignIn, which saves the session,
 * registers the device with the new token and tries to fetch a fresher user. Renewal, sign-out and
 * deletion start from the stored token instead. Each result is written as soon as it arrives, so a
 * later failure leaves the earlier ones in place.
 */
#include "client/app/api/account/account_service.h"

#include <utility>

namespace corvane::api {

AccountService::AccountService(std::shared_ptr<GuestIdentityStore> guestStore,
                               std::shared_ptr<AccountStore> accountStore,
                               std::shared_ptr<CorvaneApiClient> apiClient,
                               AccountClientEnvironment environment)
    : guestStore_(std::move(guestStore)),
      accountStore_(std::move(accountStore)),
      accounts_(apiClient, environment),
      devices_(apiClient, environment) {}

QCoro::Task<AuthSession> AccountService::login(std::string deviceName, std::string email,
                                               std::string password) {
  // The guest token goes along whether or not it is still usable.
  AuthSession session = co_await accounts_.login(
      deviceName, std::move(email), guestStore_->guestCredential(), std::move(password));
  // The client call got a copy of deviceName, so the original can be moved here.
  co_return co_await completeSignIn(std::move(session), std::move(deviceName));
}

QCoro::Task<AuthSession> AccountService::registerAccount(std::string deviceName, std::string email,
                                                         std::string name, std::string password) {
  AuthSession session = co_await accounts_.registerAccount(
      std::move(email), guestStore_->guestCredential(), std::move(name), std::move(password));
  co_return co_await completeSignIn(std::move(session), std::move(deviceName));
}

QCoro::Task<AuthSession> AccountService::completeSignIn(AuthSession session,
                                                        std::string deviceName) {
  // Saved before the device registration: if that throws, a token from the reply is already stored
  // and renewDeviceRegistration can work with it.
  accountStore_->saveAuthSession(session);
  const RegisteredDevice device = co_await devices_.registerDevice(
      session.token, guestStore_->installationId(), std::move(deviceName));
  accountStore_->saveRegisteredDevice(device);
  try {
    const Json reply = co_await accounts_.me(session.token);
    const Json &data = dataMap(reply);
    const auto user = data.find("user");
    // The user may be missing from the reply; an empty one is not saved, so the user from the
    // sign-in reply stays.
    const Json &userObject = user == data.end() ? emptyJsonMap() : asMap(*user);
    if (!userObject.empty()) accountStore_->saveUser(userObject);
  } catch (const std::exception &) {
    // The sign-in already holds; a fresher user record is only a bonus.
  }
  co_return session;
}

QCoro::Task<> AccountService::renewDeviceRegistration(std::string deviceName) {
  const auto token = accountStore_->authToken();
  // An empty token counts as no session, since a sign-in reply without a token is stored as an
  // empty string.
  if (!token || token->empty()) throw AccountSessionMissing();
  const RegisteredDevice device = co_await devices_.registerDevice(
      *token, guestStore_->installationId(), std::move(deviceName));
  accountStore_->saveRegisteredDevice(device);
}

QCoro::Task<> AccountService::logout() {
  const auto token = accountStore_->authToken();
  if (token && !token->empty()) {
    try {
      co_await accounts_.logout(*token);
    } catch (const std::exception &) {
      // Signing out locally must not depend on the backend being reachable.
    }
  }
  // Reached after a failed request too, and without any request when no token is stored.
  clearLocalSession(false);
}

QCoro::Task<> AccountService::deleteAccount(std::string password,
                                            std::optional<std::string> reason) {
  const auto token = accountStore_->authToken();
  if (!token || token->empty()) throw AccountSessionMissing();
  co_await accounts_.deleteAccount(*token, std::move(password), std::move(reason));
  clearLocalSession(true);
}

// The account data is removed either way; the flag adds the guest data, which sign-out keeps and
// deletion drops.
void AccountService::clearLocalSession(bool clearGuestCredential) {
  accountStore_->clear();
  if (clearGuestCredential) guestStore_->clearGuestBootstrap();
}

}  // namespace corvane::api
