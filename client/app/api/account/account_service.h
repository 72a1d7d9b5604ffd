#pragma once

#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "client/app/api/account/account_client.h"
#include "client/app/api/account/account_store.h"
#include "client/app/api/account/guest_identity_store.h"

namespace corvane::api {

// One account operation (sign-in, registration, sign-out, deletion) on its own API client:
// talks to the backend, registers this installation as a device and keeps the results.
class AccountService {
 public:
  AccountService(std::shared_ptr<GuestIdentityStore> guestStore,
                 std::shared_ptr<AccountStore> accountStore,
                 std::shared_ptr<CorvaneApiClient> apiClient,
                 AccountClientEnvironment environment = {});

  QCoro::Task<AuthSession> login(std::string deviceName, std::string email, std::string password);
  QCoro::Task<AuthSession> registerAccount(std::string deviceName, std::string email,
                                           std::string name, std::string password);
  // The backend's answer does not matter: the local session is cleared either way and the
  // installation falls back to its guest identity.
  QCoro::Task<> logout();
  // Clears nothing unless the backend confirmed the deletion.
  QCoro::Task<> deleteAccount(std::string password, std::optional<std::string> reason);
  void clearLocalSession(bool clearGuestCredential = false);
  // Registers this installation again with the stored account session and keeps the new device
  // credential: renews one that nears its expiry. Without a session it fails with
  // AccountSessionMissing and sends nothing.
  QCoro::Task<> renewDeviceRegistration(std::string deviceName);

  AccountStore &accountStore() { return *accountStore_; }

 private:
  QCoro::Task<AuthSession> completeSignIn(AuthSession session, std::string deviceName);

  std::shared_ptr<GuestIdentityStore> guestStore_;
  std::shared_ptr<AccountStore> accountStore_;
  AccountClient accounts_;
  DeviceClient devices_;
};

// Raised by deleteAccount without a signed-in session.
class AccountSessionMissing : public std::runtime_error {
 public:
  AccountSessionMissing() : std::runtime_error("No signed-in account session is available.") {}
};

}  // namespace corvane::api
