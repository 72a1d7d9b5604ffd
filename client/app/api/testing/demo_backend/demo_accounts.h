#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/app/api/testing/fake_backend.h"

namespace corvane::api::demo {

// What the demo keeps of an account: never the password, only a salted PBKDF2-HMAC-SHA256 of
// it.
struct DemoAccountRecord {
  std::int64_t id = 0;
  std::string name;
  std::string email;
  std::vector<unsigned char> salt;
  std::vector<unsigned char> passwordHash;
};

// The demo control plane's accounts, sessions and registered devices, in memory, answering the
// account routes the application calls: register, login, logout, GET and DELETE /me and
// device registration. Failures come in the backend's error shape, a "message" and, for a
// field that is wrong, "errors" with the field's texts. Safe to call from the server's threads.
class DemoAccounts {
 public:
  static constexpr int kHashIterations = 100000;
  static constexpr std::size_t kMinimumPasswordLength = 8;

  testing::FakeResponse registerAccount(const testing::RecordedRequest &request);
  testing::FakeResponse login(const testing::RecordedRequest &request);
  testing::FakeResponse logout(const testing::RecordedRequest &request);
  testing::FakeResponse me(const testing::RecordedRequest &request);
  testing::FakeResponse deleteAccount(const testing::RecordedRequest &request);
  testing::FakeResponse registerDevice(const testing::RecordedRequest &request);

  // An account as if it had registered; false when the e-mail is taken or a field is invalid.
  bool addAccount(const std::string &name, const std::string &email, const std::string &password);
  // The stored record of an e-mail (compared without case and surrounding blanks).
  std::optional<DemoAccountRecord> account(const std::string &email) const;
  // The account a bearer token of a live session belongs to.
  std::optional<std::int64_t> sessionAccount(const std::string &token) const;
  // Whether the request carries the bearer token of a live session.
  bool signedIn(const testing::RecordedRequest &request) const;

 private:
  struct Device {
    std::int64_t accountId = 0;
    std::string id;
    std::string installationId;
    std::string name;
  };

  // The account of the request's live bearer token, with the token; none without one.
  std::optional<std::pair<std::int64_t, std::string>> bearerAccount(
      const testing::RecordedRequest &request) const;
  std::optional<std::string> invalidRegistration(const std::string &name, const std::string &email,
                                                 const std::string &password,
                                                 std::string *field) const;
  DemoAccountRecord &createAccount(const std::string &name, const std::string &email,
                                   const std::string &password);
  std::string openSession(std::int64_t accountId);
  const DemoAccountRecord *findByEmail(const std::string &email) const;

  mutable std::mutex mutex_;
  std::int64_t nextId_ = 1;
  std::map<std::int64_t, DemoAccountRecord> accounts_;
  std::map<std::string, std::int64_t> sessions_;
  std::map<std::string, Device> devices_;
};

}  // namespace corvane::api::demo
