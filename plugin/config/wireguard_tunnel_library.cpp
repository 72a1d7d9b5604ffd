/*
 * Computes X25519 keys with OpenSSL and offers the generator in the shape of a dynamic library.
 * BundledTunnelLibrary pairs a load that hands out one fixed address with a findEntry that knows
 * one name, so WireGuardKeyGenerator uses linked-in code as it would a library file. The OpenSSL
 * objects belong to unique_ptr wrappers that free them on every path.
 */
#include "plugin/config/wireguard_tunnel_library.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace corvane::plugin {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct PkeyContextFree {
  void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Curve25519 keys travel as their raw little-endian 32 bytes; OpenSSL clamps the private
// scalar itself when it multiplies, so a stored key round-trips unchanged.
bool WriteRaw(EVP_PKEY *key, bool privatePart, std::uint8_t *out) {
  // Goes in as the room in `out` and comes back as the bytes written, so a key of another length
  // is refused.
  std::size_t length = kWireGuardKeyLength;
  const int written = privatePart ? EVP_PKEY_get_raw_private_key(key, out, &length)
                                  : EVP_PKEY_get_raw_public_key(key, out, &length);
  return written == 1 && length == kWireGuardKeyLength;
}

// Any non-null handle stands for the linked-in library.
int bundledLibraryHandle;

}  // namespace

int BundledWireGuardGenerateKeypair(std::uint8_t *publicKey, std::uint8_t *privateKey) {
  std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree> context(
      EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
  // Filled by EVP_PKEY_keygen and then owned by this function, hence the wrapper around it before
  // any return.
  EVP_PKEY *generated = nullptr;
  if (context && EVP_PKEY_keygen_init(context.get()) == 1 &&
      EVP_PKEY_keygen(context.get(), &generated) == 1) {
    const Pkey key(generated);
    if (WriteRaw(key.get(), true, privateKey) && WriteRaw(key.get(), false, publicKey)) return 1;
  }
  // Reached on any failure. The private key may already be written when the public one fails, so
  // both buffers are cleared.
  OPENSSL_cleanse(privateKey, kWireGuardKeyLength);
  OPENSSL_cleanse(publicKey, kWireGuardKeyLength);
  return 0;
}

bool DeriveWireGuardPublicKey(const std::uint8_t *privateKey, std::uint8_t *publicKey) {
  // Null when OpenSSL refuses the input; `publicKey` is then left unwritten.
  const Pkey key(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey, kWireGuardKeyLength));
  return key && WriteRaw(key.get(), false, publicKey);
}

TunnelLibraryApi BundledTunnelLibrary() {
  return {
      [](const std::string &, std::string &) -> void * { return &bundledLibraryHandle; },
      [](void *library, const std::string &name) -> WireGuardGenerateKeypairEntry {
        if (library != &bundledLibraryHandle || name != kGenerateKeypairEntryName) return nullptr;
        return BundledWireGuardGenerateKeypair;
      },
  };
}

TunnelLibraryApi DefaultTunnelLibrary() {
  return BundledTunnelLibrary();
}

}  // namespace corvane::plugin
