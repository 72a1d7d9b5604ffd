#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The plugin borrows WireGuard's key generator from the tunnel library that
// ships beside the desktop runner. The Windows build loads that tunnel.dll; the
// Linux build, where there is none, links a stand-in of its own with the
// entry's shape, computing Curve25519 keys from OpenSSL. Either way the plugin
// starts no process.
namespace corvane::plugin {

inline constexpr std::size_t kWireGuardKeyLength = 32;
inline constexpr char kTunnelLibraryFileName[] = "tunnel.dll";
inline constexpr char kGenerateKeypairEntryName[] = "WireGuardGenerateKeypair";

// The key-pair entry: fills a public key and a private key of 32 bytes each
// (public first); nonzero on success.
using WireGuardGenerateKeypairEntry = int (*)(std::uint8_t *publicKey, std::uint8_t *privateKey);

// How the plugin loads the library and finds its entry, swappable so that a
// missing library or entry can be tested.
struct TunnelLibraryApi {
  // The loaded library's handle, or null with the system's error text.
  std::function<void *(const std::string &path, std::string &errorText)> load;
  // The named entry of a loaded library, or null when it does not export it.
  std::function<WireGuardGenerateKeypairEntry(void *library, const std::string &name)> findEntry;
};

// The stand-in library, linked into the plugin: every load succeeds. Linux build only.
TunnelLibraryApi BundledTunnelLibrary();

// The library file itself, loaded by the system's loader, its entry found by name.
TunnelLibraryApi LoadedTunnelLibrary();

// The build's own: the loaded tunnel.dll on Windows, the bundled stand-in on Linux.
TunnelLibraryApi DefaultTunnelLibrary();

// The stand-in's entry (Linux build only): a fresh private key from a CTR-DRBG seeded by the
// system's entropy, clamped as X25519 wants it, and its public key.
int BundledWireGuardGenerateKeypair(std::uint8_t *publicKey, std::uint8_t *privateKey);

// The X25519 product of the private key (clamped first) and the base point.
bool DeriveWireGuardPublicKey(const std::uint8_t *privateKey, std::uint8_t *publicKey);

}  // namespace corvane::plugin
