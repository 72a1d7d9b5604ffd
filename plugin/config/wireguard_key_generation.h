#pragma once

#include <mutex>
#include <stdexcept>
#include <string>

#include "plugin/config/wireguard_tunnel_library.h"

namespace corvane::plugin {

// Both keys as standard Base64, 44 characters each.
struct WireGuardKeyPair {
  std::string privateKey;
  std::string publicKey;
};

inline constexpr char kWireGuardKeyGenerationFailedCode[] = "wireguard_key_generation_failed";

// Carries the text of the error reply; the keys never appear in it.
class WireGuardKeyGenerationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Generates key pairs with the tunnel library beside the executable. The
// library is loaded once, under a lock, and stays loaded; a failed load is
// tried again on the next call. Keeps no copy of the keys.
class WireGuardKeyGenerator {
 public:
  WireGuardKeyGenerator(TunnelLibraryApi library, const std::string &executableFolder);

  // Throws WireGuardKeyGenerationError.
  WireGuardKeyPair Generate();

 private:
  void *LoadLibraryOnce();

  const TunnelLibraryApi library_;
  const std::string libraryPath_;
  std::mutex mutex_;
  void *handle_ = nullptr;
};

// With the process-wide generator, shared by every plugin object.
WireGuardKeyPair GenerateWireGuardKeyPair();

}  // namespace corvane::plugin
