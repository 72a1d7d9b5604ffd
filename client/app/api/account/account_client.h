/*
 * Gives callers typed coroutines for the account and device endpoints, together with the outside
 * inputs these need. AccountClient obtains a session, and DeviceClient takes its token to register
 * the installation. Both share ownership of the API client and keep no session of their own, so
 * the caller passes the token on each call.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "client/app/api/account/account_records.h"
#include "client/app/api/account/local_time_zone.h"
#include "client/app/api/account/stored_credential.h"
#include "client/app/api/corvane_api_client.h"
#include "client/app/api/corvane_clock.h"
#include "client/app/api/corvane_random_source.h"

namespace corvane::api {

// Time, randomness and zone name are injected so that tests can fix them. clock and random are
// dereferenced during account registration and must not be null there; timeZoneName is called for
// each registration, not once at construction.
struct AccountClientEnvironment {
  std::shared_ptr<CorvaneClock> clock = CorvaneClock::system();
  std::shared_ptr<CorvaneRandomSource> random = CorvaneRandomSource::system();
  TimeZoneName timeZoneName = localTimeZoneName;
};

// The account endpoints. The account token travels as a bearer-only identity, the guest
// credential as a device-only one; blank values send no header.
class AccountClient {
 public:
  AccountClient(std::shared_ptr<CorvaneApiClient> apiClient, AccountClientEnvironment environment);

  // The strings share one type, so swapped arguments still compile: login starts with the device
  // name, registerAccount with the email.
  QCoro::Task<AuthSession> login(std::string deviceName, std::string email,
                                 std::optional<StoredCredential> guestCredential,
                                 std::string password);
  QCoro::Task<AuthSession> registerAccount(std::string email,
                                           std::optional<StoredCredential> guestCredential,
                                           std::string name, std::string password);
  QCoro::Task<> logout(std::string accountToken);
  QCoro::Task<Json> me(std::string accountToken);
  QCoro::Task<> deleteAccount(std::string accountToken, std::string password,
                              std::optional<std::string> reason);

 private:
  std::shared_ptr<CorvaneApiClient> apiClient_;
  AccountClientEnvironment environment_;
};

// Registers this installation as one of the account's devices.
class DeviceClient {
 public:
  DeviceClient(std::shared_ptr<CorvaneApiClient> apiClient, AccountClientEnvironment environment);

  QCoro::Task<RegisteredDevice> registerDevice(std::string accountToken, std::string installationId,
                                               std::string deviceName);

 private:
  std::shared_ptr<CorvaneApiClient> apiClient_;
  AccountClientEnvironment environment_;
};

}  // namespace corvane::api
