/*
 * Makes WireGuard key pairs by calling an entry of the tunnel library and returning both keys as
 * Base64 text. GenerateWireGuardKeyPair shares one generator; its Generate takes the cached handle
 * from LoadLibraryOnce, looks up the entry, lets it fill two raw buffers and encodes them. A step
 * that fails throws WireGuardKeyGenerationError, so a returned pair has passed every check.
 */
#include "plugin/config/wireguard_key_generation.h"

#include <algorithm>
#include <array>

#include "common/text/base64.h"
#include "native/paths.h"

namespace corvane::plugin {
namespace {

constexpr char kInvalidKeypair[] = "The bundled WireGuard runtime returned an invalid keypair.";

// Expects the form that 32 bytes encode to: ten groups of three give 40 characters, the last two
// bytes three more and one '=', 44 in all.
bool IsBase64Key(const std::string &text) {
  if (text.size() != 44 || text.back() != '=') return false;
  return std::all_of(text.begin(), text.end() - 1, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
  });
}

using KeyBuffer = std::array<std::uint8_t, kWireGuardKeyLength>;

bool IsAllZero(const KeyBuffer &key) {
  return std::all_of(key.begin(), key.end(), [](std::uint8_t b) { return b == 0; });
}

// Stores through a volatile pointer are never left out as dead stores.
void Wipe(KeyBuffer &key) {
  volatile std::uint8_t *bytes = key.data();
  for (std::size_t i = 0; i < key.size(); ++i) bytes[i] = 0;
}

// Wipes both buffers however generation ends.
struct KeyBuffers {
  // Both start as zeros, so an entry that reports success without writing a key is caught by
  // IsAllZero.
  KeyBuffer publicKey{};
  KeyBuffer privateKey{};
  ~KeyBuffers() {
    Wipe(publicKey);
    Wipe(privateKey);
  }
};

}  // namespace

WireGuardKeyGenerator::WireGuardKeyGenerator(TunnelLibraryApi library,
                                             const std::string &executableFolder)
    : library_(std::move(library)),
      libraryPath_(native::CombinePath(executableFolder, kTunnelLibraryFileName)) {}

void *WireGuardKeyGenerator::LoadLibraryOnce() {
  // Held across the test and the load, so that two first callers cannot both load the library.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!handle_) {
    std::string errorText;
    handle_ = library_.load(libraryPath_, errorText);
    if (!handle_) {
      throw WireGuardKeyGenerationError("Unable to load the bundled WireGuard key generator: " +
                                        errorText);
    }
  }
  return handle_;
}

WireGuardKeyPair WireGuardKeyGenerator::Generate() {
  void *const handle = LoadLibraryOnce();
  const WireGuardGenerateKeypairEntry entry = library_.findEntry(handle, kGenerateKeypairEntryName);
  if (!entry) {
    throw WireGuardKeyGenerationError(
        "The bundled WireGuard runtime does not export key generation.");
  }
  KeyBuffers keys;
  // A failed call or a key of zeros is never handed out as a key pair.
  if (entry(keys.publicKey.data(), keys.privateKey.data()) == 0 || IsAllZero(keys.publicKey) ||
      IsAllZero(keys.privateKey)) {
    throw WireGuardKeyGenerationError(kInvalidKeypair);
  }
  auto base64 = [](const auto &key) {
    // The size is passed along because a raw key may contain zero bytes.
    return text::EncodeBase64(
        std::string_view(reinterpret_cast<const char *>(key.data()), key.size()),
        text::Base64Alphabet::kStandard);
  };
  // The pair lists the private key first, the entry the public one; a mix-up would compile and
  // swap them.
  WireGuardKeyPair pair{base64(keys.privateKey), base64(keys.publicKey)};
  if (!IsBase64Key(pair.publicKey) || !IsBase64Key(pair.privateKey)) {
    throw WireGuardKeyGenerationError(kInvalidKeypair);
  }
  return pair;
}

WireGuardKeyPair GenerateWireGuardKeyPair() {
  static WireGuardKeyGenerator generator(DefaultTunnelLibrary(),
                                         native::ParentDirectory(native::GetModuleFilePath()));
  return generator.Generate();
}

}  // namespace corvane::plugin
