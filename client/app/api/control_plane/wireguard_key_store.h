#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "client/app/storage/secure_store.h"
#include "client/vpn_platform/wireguard_key_pair.h"

namespace corvane::api {

class WireGuardKeyStoreException : public std::runtime_error {
 public:
  WireGuardKeyStoreException() : std::runtime_error("Generated WireGuard keypair is invalid.") {}
};

// One WireGuard key pair per protocol key and profile, kept in the secure store and reused
// across connections and restarts; a missing or malformed pair is replaced by a new one.
class WireGuardKeyStore {
 public:
  // The platform's key generator (generateWireGuardKeyPair), injected so tests need no plugin.
  using KeyGenerator = std::function<QCoro::Task<platform::WireGuardKeyPair>()>;
  // Short texts for the controller's log; never carries a key.
  using Progress = std::function<void(const std::string &)>;

  explicit WireGuardKeyStore(std::shared_ptr<storage::SecureStore> secure);

  QCoro::Task<platform::WireGuardKeyPair> keyPairForProfile(KeyGenerator generate,
                                                            Progress progress,
                                                            std::string profileId,
                                                            std::string protocolKey);

  // "corvanevpn.secure.<protocol>.<profile>" with unsafe characters replaced by "_".
  static std::string keyPrefix(std::string_view protocolKey, std::string_view profileId);
  // The form test of a stored or generated pair; the halves are not decoded or matched.
  static bool isValid(const platform::WireGuardKeyPair &pair);

 private:
  std::shared_ptr<storage::SecureStore> secure_;
};

}  // namespace corvane::api
