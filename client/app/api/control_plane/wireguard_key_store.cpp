/*
 * Hands out the WireGuard pair for a protocol key and profile. The stored halves are read first;
 * the generator runs only if one is absent or the pair fails the form test, and its result must
 * pass the same test before it is written back. Both halves are stored under names built from one
 * sanitised prefix.
 */
#include "client/app/api/control_plane/wireguard_key_store.h"

#include <utility>

#include "client/vpn_domain/whitespace.h"

namespace corvane::api {
namespace {

// One "_" per unsafe character, so a letter outside ASCII is one "_", not one per UTF-8 byte.
std::string cleaned(std::string_view text) {
  std::string result;
  bool inSequence = false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Drops continuation bytes that follow a lead byte: "é" is C3 A9, so C3 gives "_" and A9 gives
    // nothing.
    if ((byte & 0xC0) == 0x80 && inSequence) continue;
    inSequence = byte >= 0xC0;
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '.' || c == '-';
    result.push_back(safe ? c : '_');
  }
  return result;
}

// Base64 of 32 bytes: 44 characters ending in "=".
bool validKeyText(std::string_view key) {
  const std::string_view trimmed = domain::trimWhitespace(key);
  // The length test also guards back(), which needs a non-empty view.
  return trimmed.size() == 44 && trimmed.find('\n') == std::string_view::npos &&
         trimmed.back() == '=';
}

}  // namespace

WireGuardKeyStore::WireGuardKeyStore(std::shared_ptr<storage::SecureStore> secure)
    : secure_(std::move(secure)) {}

std::string WireGuardKeyStore::keyPrefix(std::string_view protocolKey, std::string_view profileId) {
  // Stored keys are found only by this exact text; changing the format makes every profile
  // generate a new pair.
  return "corvanevpn.secure." + cleaned(protocolKey) + "." + cleaned(profileId);
}

bool WireGuardKeyStore::isValid(const platform::WireGuardKeyPair &pair) {
  return validKeyText(pair.privateKey) && validKeyText(pair.publicKey);
}

QCoro::Task<platform::WireGuardKeyPair> WireGuardKeyStore::keyPairForProfile(
    KeyGenerator generate, Progress progress, std::string profileId, std::string protocolKey) {
  const auto report = [&progress](const char *text) {
    if (progress) progress(text);
  };
  const std::string prefix = keyPrefix(protocolKey, profileId);
  const std::string privateKey = prefix + ".private";
  const std::string publicKey = prefix + ".public";

  report("reading the stored key");
  const auto storedPrivate = secure_->read(privateKey);
  const auto storedPublic = secure_->read(publicKey);
  if (storedPrivate && storedPublic) {
    platform::WireGuardKeyPair stored{*storedPrivate, *storedPublic};
    if (isValid(stored)) {
      report("reusing the stored key");
      co_return stored;
    }
  }

  report("generating a new key");
  platform::WireGuardKeyPair generated = co_await generate();
  // Throws before either write, so a bad pair leaves the stored entries as they were.
  if (!isValid(generated)) throw WireGuardKeyStoreException();

  report("storing the new key");
  secure_->write(privateKey, generated.privateKey);
  secure_->write(publicKey, generated.publicKey);
  report("stored the new key");
  co_return generated;
}

}  // namespace corvane::api
