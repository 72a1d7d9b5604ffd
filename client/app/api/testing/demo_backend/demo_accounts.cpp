/*
 * Serves the account routes from memory: a body is parsed leniently into fields, the bearer header
 * is resolved to an account, and the answer goes out as JSON. Public methods lock mutex_ and then
 * call private helpers, which expect it held; the mutex is not recursive, so a helper that locked
 * again would deadlock. Registering and logging in open a session token, and the remaining routes
 * find their account through it. Accounts are keyed by id, sessions by token and devices by
 * credential, so removing an account means sweeping the other two maps too.
 */
#include "client/app/api/testing/demo_backend/demo_accounts.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <stdexcept>

namespace corvane::api::demo {
namespace {

using nlohmann::json;
using testing::FakeResponse;
using testing::RecordedRequest;

// Drawn afresh for an account, so equal passwords still give different hashes.
constexpr std::size_t kSaltBytes = 16;
// The length of one SHA-256 output, so PBKDF2 derives a single block.
constexpr std::size_t kHashBytes = 32;
// 720 hours, thirty days, added to the current time for a device's expires_at.
constexpr std::chrono::hours kDeviceCredentialLifetime{24 * 30};

// base() of the reverse search points one past the last non-blank, so " a b " gives "a b". For
// blank or empty text begin is not before end, and the result is empty. Taking unsigned char keeps
// isspace defined for bytes above 127.
std::string trimmed(const std::string &text) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(text.begin(), text.end(), blank);
  auto end = std::find_if_not(text.rbegin(), text.rend(), blank).base();
  return begin < end ? std::string(begin, end) : std::string();
}

std::string normalisedEmail(const std::string &email) {
  std::string text = trimmed(email);
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// One "@" with something before it and a dot somewhere after it, and no blanks.
bool plausibleEmail(const std::string &email) {
  const std::size_t at = email.find('@');
  if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos)
    return false;
  const std::size_t dot = email.find('.', at + 2);
  if (dot == std::string::npos || dot + 1 >= email.size()) return false;
  return std::none_of(email.begin(), email.end(),
                      [](unsigned char c) { return std::isspace(c) != 0; });
}

// With exceptions off, malformed text parses to a discarded value, which is not an object. It then
// reads as a body without fields, so the caller answers a normal failure instead of throwing.
json bodyOf(const RecordedRequest &request) {
  json body = json::parse(request.body, nullptr, false);
  return body.is_object() ? body : json::object();
}

// A missing field and one of another type both read as empty, so a numeric password fails the
// length check rather than throwing.
std::string textField(const json &body, const char *key) {
  const auto found = body.find(key);
  return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

FakeResponse failure(int status, const std::string &message) {
  return FakeResponse::json(status, json{{"message", message}}.dump());
}

// The validation shape: the message and the field's own text under "errors".
FakeResponse invalidField(const std::string &field, const std::string &message) {
  // json::array keeps the single text a list, as in {"errors":{"name":["..."]}}.
  return FakeResponse::json(
      422, json{{"message", message}, {"errors", {{field, json::array({message})}}}}.dump());
}

FakeResponse unauthenticated() {
  return failure(401, "Unauthenticated.");
}

// Throws when the generator fails; otherwise the zeros the vector starts with would become salts
// and tokens.
std::vector<unsigned char> randomBytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("no random bytes");
  return bytes;
}

// High half first, two digits a byte, leading zeros kept: 10 becomes "0a".
std::string hex(const std::vector<unsigned char> &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
  }
  return text;
}

// 24 random bytes give 48 digits after the prefix, enough that callers store the token without
// checking for a duplicate.
std::string newToken(const char *prefix) {
  return std::string(prefix) + hex(randomBytes(24));
}

// The same password and salt give the same hash, which is how passwordMatches can check a password
// that is not stored.
std::vector<unsigned char> passwordHash(const std::string &password,
                                        const std::vector<unsigned char> &salt) {
  std::vector<unsigned char> hash(kHashBytes);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), DemoAccounts::kHashIterations, EVP_sha256(),
                        static_cast<int>(hash.size()), hash.data()) != 1) {
    throw std::runtime_error("the password could not be hashed");
  }
  return hash;
}

// CRYPTO_memcmp takes the same time wherever the first difference lies. It reads the same length
// from both sides, so the sizes are compared first.
bool passwordMatches(const DemoAccountRecord &account, const std::string &password) {
  const std::vector<unsigned char> hash = passwordHash(password, account.salt);
  return hash.size() == account.passwordHash.size() &&
         CRYPTO_memcmp(hash.data(), account.passwordHash.data(), hash.size()) == 0;
}

// UTC, to match the literal Z. gmtime_r fills the caller's struct, where gmtime would share one
// between threads.
std::string isoTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Picks the fields that may leave the server; the salt and the hash stay behind.
json userJson(const DemoAccountRecord &account) {
  return {{"id", account.id}, {"name", account.name}, {"email", account.email}};
}

FakeResponse sessionAnswer(int status, const std::string &token, const DemoAccountRecord &account) {
  return FakeResponse::json(status,
                            json{{"data", {{"token", token}, {"user", userJson(account)}}}}.dump());
}

}  // namespace

// Needs mutex_ held, and the pointer is good until that account is erased. The map is keyed by id,
// hence the scan.
const DemoAccountRecord *DemoAccounts::findByEmail(const std::string &email) const {
  const std::string wanted = normalisedEmail(email);
  for (const auto &[id, account] : accounts_)
    if (account.email == wanted) return &account;
  return nullptr;
}

// Needs mutex_ held through the following createAccount, or two requests could both find an e-mail
// free. The first problem wins, and *field is written just when one is returned.
std::optional<std::string> DemoAccounts::invalidRegistration(const std::string &name,
                                                             const std::string &email,
                                                             const std::string &password,
                                                             std::string *field) const {
  if (trimmed(name).empty()) {
    *field = "name";
    return "The name field is required.";
  }
  // Normalised first, so blanks around the address are forgiven while blanks inside it are not.
  if (!plausibleEmail(normalisedEmail(email))) {
    *field = "email";
    return "The email must be a valid email address.";
  }
  if (password.size() < kMinimumPasswordLength) {
    *field = "password";
    return "The password must be at least " + std::to_string(kMinimumPasswordLength) +
           " characters.";
  }
  if (findByEmail(email) != nullptr) {
    *field = "email";
    return "The email has already been taken.";
  }
  return std::nullopt;
}

// Expects fields that passed invalidRegistration, and mutex_ held. nextId_ only grows, so a
// deleted account's id is not given out again.
DemoAccountRecord &DemoAccounts::createAccount(const std::string &name, const std::string &email,
                                               const std::string &password) {
  DemoAccountRecord account;
  account.id = nextId_++;
  account.name = trimmed(name);
  account.email = normalisedEmail(email);
  account.salt = randomBytes(kSaltBytes);
  account.passwordHash = passwordHash(password, account.salt);
  // The reference returned stays good while other accounts come and go, since map nodes do not
  // move.
  return accounts_[account.id] = std::move(account);
}

// Adds a session beside those the account already has, so several sign-ins can be live at once.
std::string DemoAccounts::openSession(std::int64_t accountId) {
  std::string token = newToken("acct_");
  sessions_[token] = accountId;
  return token;
}

bool DemoAccounts::addAccount(const std::string &name, const std::string &email,
                              const std::string &password) {
  std::lock_guard lock(mutex_);
  std::string field;
  if (invalidRegistration(name, email, password, &field)) return false;
  createAccount(name, email, password);
  return true;
}

// Hands out a copy, because a pointer into accounts_ would be unguarded once the lock is released.
std::optional<DemoAccountRecord> DemoAccounts::account(const std::string &email) const {
  std::lock_guard lock(mutex_);
  const DemoAccountRecord *found = findByEmail(email);
  if (found == nullptr) return std::nullopt;
  return *found;
}

// Takes the bare token, without the "Bearer " that bearerAccount strips from a header.
std::optional<std::int64_t> DemoAccounts::sessionAccount(const std::string &token) const {
  std::lock_guard lock(mutex_);
  const auto found = sessions_.find(token);
  if (found == sessions_.end()) return std::nullopt;
  return found->second;
}

bool DemoAccounts::signedIn(const RecordedRequest &request) const {
  std::lock_guard lock(mutex_);
  return bearerAccount(request).has_value();
}

// Needs mutex_ held. The scheme is matched with its exact case, and a header of "Bearer" plus
// blanks trims to six characters and counts as no token.
std::optional<std::pair<std::int64_t, std::string>> DemoAccounts::bearerAccount(
    const RecordedRequest &request) const {
  const std::string header = trimmed(request.header("Authorization").value_or(""));
  constexpr std::string_view kBearer = "Bearer ";
  if (header.size() <= kBearer.size() || header.compare(0, kBearer.size(), kBearer) != 0)
    return std::nullopt;
  const std::string token = trimmed(header.substr(kBearer.size()));
  const auto found = sessions_.find(token);
  // Checking the account as well lets me and deleteAccount use accounts_.at without it throwing.
  if (found == sessions_.end() || accounts_.count(found->second) == 0) return std::nullopt;
  return std::make_pair(found->second, token);
}

FakeResponse DemoAccounts::registerAccount(const RecordedRequest &request) {
  const json body = bodyOf(request);
  const std::string name = textField(body, "name");
  const std::string email = textField(body, "email");
  const std::string password = textField(body, "password");
  std::lock_guard lock(mutex_);
  std::string field;
  if (const auto problem = invalidRegistration(name, email, password, &field))
    return invalidField(field, *problem);
  // Still under the lock taken before validation, so the e-mail cannot be taken in between.
  const DemoAccountRecord &account = createAccount(name, email, password);
  return sessionAnswer(201, openSession(account.id), account);
}

FakeResponse DemoAccounts::login(const RecordedRequest &request) {
  const json body = bodyOf(request);
  const std::string email = textField(body, "email");
  const std::string password = textField(body, "password");
  std::lock_guard lock(mutex_);
  const DemoAccountRecord *account = findByEmail(email);
  // The same answer for an unknown e-mail and a wrong password: no probing for accounts.
  if (account == nullptr || !passwordMatches(*account, password))
    return failure(401, "Invalid email or password.");
  return sessionAnswer(200, openSession(account->id), *account);
}

FakeResponse DemoAccounts::logout(const RecordedRequest &request) {
  std::lock_guard lock(mutex_);
  const auto session = bearerAccount(request);
  if (!session) return unauthenticated();
  // Ends just the session presented; others of the account stay live. Logging out twice with one
  // token answers 401 the second time.
  sessions_.erase(session->second);
  return FakeResponse::json(204, "");
}

FakeResponse DemoAccounts::me(const RecordedRequest &request) {
  std::lock_guard lock(mutex_);
  const auto session = bearerAccount(request);
  if (!session) return unauthenticated();
  return FakeResponse::json(
      200, json{{"data", {{"user", userJson(accounts_.at(session->first))}}}}.dump());
}

FakeResponse DemoAccounts::deleteAccount(const RecordedRequest &request) {
  const std::string password = textField(bodyOf(request), "password");
  std::lock_guard lock(mutex_);
  const auto session = bearerAccount(request);
  if (!session) return unauthenticated();
  // Not 401: that would read as an expired session rather than a wrong password.
  if (!passwordMatches(accounts_.at(session->first), password))
    return invalidField("password", "The password is incorrect.");
  const std::int64_t id = session->first;
  accounts_.erase(id);
  // Includes the token that made this request, so using it again answers 401.
  std::erase_if(sessions_, [id](const auto &entry) { return entry.second == id; });
  std::erase_if(devices_, [id](const auto &entry) { return entry.second.accountId == id; });
  return FakeResponse::json(204, "");
}

FakeResponse DemoAccounts::registerDevice(const RecordedRequest &request) {
  const json body = bodyOf(request);
  std::lock_guard lock(mutex_);
  const auto session = bearerAccount(request);
  if (!session) return unauthenticated();
  const std::string installationId = trimmed(textField(body, "installation_id"));
  if (installationId.empty())
    return invalidField("installation_id", "The installation id field is required.");
  // One device per installation and account: registering again renews its credential.
  std::erase_if(devices_, [&](const auto &entry) {
    // Both must match: the same installation under another account keeps its own device.
    return entry.second.accountId == session->first &&
           entry.second.installationId == installationId;
  });
  // A renewal gets a new id and credential; the old entry was dropped above, and its credential
  // with it.
  Device device;
  device.accountId = session->first;
  device.id = "dev_" + hex(randomBytes(6));
  device.installationId = installationId;
  device.name = trimmed(textField(body, "name"));
  const std::string credential = newToken("devc_");
  const std::string expiresAt =
      isoTime(std::chrono::system_clock::now() + kDeviceCredentialLifetime);
  devices_[credential] = device;
  return FakeResponse::json(
      201, json{{"device",
                 {{"id", device.id},
                  {"name", device.name},
                  {"installation_id", device.installationId},
                  {"credential", {{"token", credential}, {"expires_at", expiresAt}}}}}}
               .dump());
}

}  // namespace corvane::api::demo
