#include "plugin/config/wireguard_tunnel_library.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecdh.h>
#include <mbedtls/ecp.h>
#include <mbedtls/entropy.h>
#include <mbedtls/platform_util.h>

#include <array>

namespace corvane::plugin {
namespace {

constexpr unsigned char kPersonalisation[] = "corvane wireguard keypair";

// Owns the mbed TLS state of one key operation and wipes it on the way out.
class Curve25519 {
 public:
  Curve25519() {
    mbedtls_entropy_init(&entropy_);
    mbedtls_ctr_drbg_init(&drbg_);
    mbedtls_ecp_group_init(&group_);
    mbedtls_mpi_init(&secret_);
    mbedtls_ecp_point_init(&point_);
  }
  ~Curve25519() {
    mbedtls_ecp_point_free(&point_);
    mbedtls_mpi_free(&secret_);
    mbedtls_ecp_group_free(&group_);
    mbedtls_ctr_drbg_free(&drbg_);
    mbedtls_entropy_free(&entropy_);
  }
  Curve25519(const Curve25519 &) = delete;
  Curve25519 &operator=(const Curve25519 &) = delete;

  bool Start() {
    return mbedtls_ctr_drbg_seed(&drbg_, mbedtls_entropy_func, &entropy_, kPersonalisation,
                                 sizeof kPersonalisation - 1) == 0 &&
           mbedtls_ecp_group_load(&group_, MBEDTLS_ECP_DP_CURVE25519) == 0;
  }

  bool Generate() {
    return mbedtls_ecdh_gen_public(&group_, &secret_, &point_, mbedtls_ctr_drbg_random, &drbg_) ==
           0;
  }

  bool Multiply(const std::uint8_t *privateKey) {
    std::array<std::uint8_t, kWireGuardKeyLength> clamped;
    for (std::size_t i = 0; i < clamped.size(); ++i) clamped[i] = privateKey[i];
    clamped[0] &= 248;
    clamped[31] &= 127;
    clamped[31] |= 64;
    const bool read = mbedtls_mpi_read_binary_le(&secret_, clamped.data(), clamped.size()) == 0;
    mbedtls_platform_zeroize(clamped.data(), clamped.size());
    return read && mbedtls_ecp_mul(&group_, &point_, &secret_, &group_.G, mbedtls_ctr_drbg_random,
                                   &drbg_) == 0;
  }

  // Curve25519 numbers travel little-endian.
  bool WriteSecret(std::uint8_t *out) {
    return mbedtls_mpi_write_binary_le(&secret_, out, kWireGuardKeyLength) == 0;
  }
  bool WritePublic(std::uint8_t *out) {
    return mbedtls_mpi_write_binary_le(&point_.X, out, kWireGuardKeyLength) == 0;
  }

 private:
  mbedtls_entropy_context entropy_;
  mbedtls_ctr_drbg_context drbg_;
  mbedtls_ecp_group group_;
  mbedtls_mpi secret_;
  mbedtls_ecp_point point_;
};

// Any non-null handle stands for the linked-in library.
int bundledLibraryHandle;

}  // namespace

int BundledWireGuardGenerateKeypair(std::uint8_t *publicKey, std::uint8_t *privateKey) {
  Curve25519 curve;
  if (curve.Start() && curve.Generate() && curve.WriteSecret(privateKey) &&
      curve.WritePublic(publicKey)) {
    return 1;
  }
  mbedtls_platform_zeroize(privateKey, kWireGuardKeyLength);
  mbedtls_platform_zeroize(publicKey, kWireGuardKeyLength);
  return 0;
}

bool DeriveWireGuardPublicKey(const std::uint8_t *privateKey, std::uint8_t *publicKey) {
  Curve25519 curve;
  return curve.Start() && curve.Multiply(privateKey) && curve.WritePublic(publicKey);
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

}  // namespace corvane::plugin
