/*
 * Tests WireGuard key generation from the bottom up: Base64 text, the public key derived from a
 * private one, the bundled native entry, and finally WireGuardKeyGenerator, which loads a library,
 * looks up the entry and turns its raw bytes into Base64. The later tests replace the library with
 * ScriptedLibrary, which counts loads and can fail them or supply a faulty entry.
 * DeriveWireGuardPublicKey is checked against published vectors first, because other tests then
 * use it to judge generated pairs.
 */
#include "plugin/config/wireguard_key_generation.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/text/base64.h"
#include "plugin/config/wireguard_tunnel_library.h"

namespace corvane::plugin {
namespace {

using Key = std::array<std::uint8_t, kWireGuardKeyLength>;

// Needs two hex digits for each key byte, as the length is not checked and a shorter string would
// be read past its end. Byte i comes from characters 2i and 2i+1, so "7707" starts the key with
// 0x77, 0x07.
Key FromHex(const char *hex) {
  Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    key[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
  }
  return key;
}

// Text that does not decode becomes an empty string, which the size expectation then reports.
Key KeyFromBase64(const std::string &text) {
  const std::string bytes =
      text::DecodeBase64(text, text::Base64Symbols::kStandard, text::Base64Padding::kWholeOrNone)
          .value_or("");
  Key key{};
  EXPECT_EQ(bytes.size(), key.size()) << text;
  // Copying the smaller of the two sizes stays within both buffers, because EXPECT_EQ does not
  // stop the function on a wrong length; bytes not covered remain zero.
  std::memcpy(key.data(), bytes.data(), std::min(bytes.size(), key.size()));
  return key;
}

TEST(WireGuardKeyTest, EncodesStandardBase64) {
  // Covers each remainder of the three-byte groups: one byte left over gives "==", two give "=",
  // none gives no padding. The bytes fb ff bf split into 62, 63, 62, 63, which picks the two
  // symbols that differ in the URL alphabet. The zero byte is built with a count, since a literal
  // would end at it and test an empty string.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
      {std::string(1, '\0'), "AA=="},
  };
  for (const auto &[bytes, text] : cases) {
    EXPECT_EQ(text::EncodeBase64(bytes, text::Base64Alphabet::kStandard), text);
  }
}

// The first private key starts with 0x77 and ends with 0x2a, so its bits are not clamped yet;
// matching the published public key requires the derivation to clamp them itself.
TEST(WireGuardKeyTest, PublicKeyIsTheBasePointProductOfThePrivateKey) {
  // RFC 7748, section 6.1: Alice's and Bob's keys, with their Base64 forms.
  struct Case {
    const char *privateHex;
    const char *publicHex;
    const char *privateBase64;
    const char *publicBase64;
  };
  const Case cases[] = {
      {"77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
       "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a",
       "dwdtCnMYpX08FsFyUbJmRd9ML4frwJkqsXf7pR25LCo=",
       "hSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo="},
      {"5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
       "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f",
       "XasIfmJKikt54X+Lg4AO5m87sSkmGLb9HC+LJ/+I4Os=",
       "3p7bfXt9wbTTW2HC7OQ1Nz+DQ8hbeGdNrfx+FG+IK08="},
  };
  for (const auto &c : cases) {
    const Key privateKey = FromHex(c.privateHex);
    Key publicKey{};
    ASSERT_TRUE(DeriveWireGuardPublicKey(privateKey.data(), publicKey.data()));
    EXPECT_EQ(publicKey, FromHex(c.publicHex)) << c.privateHex;
    auto base64 = [](const Key &key) {
      return text::EncodeBase64(
          std::string_view(reinterpret_cast<const char *>(key.data()), key.size()),
          text::Base64Alphabet::kStandard);
    };
    EXPECT_EQ(base64(privateKey), c.privateBase64);
    EXPECT_EQ(base64(publicKey), c.publicBase64);
  }
}

// The entry takes the public buffer first and the private one second, and returns nonzero on
// success. Deriving from the first private key at the end would expose swapped buffers.
TEST(WireGuardKeyTest, BundledEntryGeneratesFreshClampedPairs) {
  Key firstPublic{}, firstPrivate{}, secondPublic{}, secondPrivate{};
  ASSERT_NE(BundledWireGuardGenerateKeypair(firstPublic.data(), firstPrivate.data()), 0);
  ASSERT_NE(BundledWireGuardGenerateKeypair(secondPublic.data(), secondPrivate.data()), 0);
  EXPECT_NE(firstPrivate, secondPrivate);
  EXPECT_NE(firstPublic, secondPublic);
  for (const Key &privateKey : {firstPrivate, secondPrivate}) {
    // X25519 clamping clears the lowest three bits, making the scalar a multiple of 8.
    EXPECT_EQ(privateKey[0] & 7, 0);
    // The mask keeps the top two bits of the last byte: 0x40 means the highest is clear and the
    // next one set.
    EXPECT_EQ(privateKey[31] & 0xC0, 0x40);
  }
  Key derived{};
  ASSERT_TRUE(DeriveWireGuardPublicKey(firstPrivate.data(), derived.data()));
  EXPECT_EQ(derived, firstPublic);
}

TEST(WireGuardKeyTest, GeneratorHandsOutMatchingBase64Keys) {
  WireGuardKeyGenerator generator(BundledTunnelLibrary(), "/opt/corvane");
  const WireGuardKeyPair first = generator.Generate();
  const WireGuardKeyPair second = GenerateWireGuardKeyPair();
  for (const WireGuardKeyPair &pair : {first, second}) {
    for (const std::string &key : {pair.privateKey, pair.publicKey}) {
      // 32 bytes are ten groups of three plus two bytes, so eleven groups of four characters: 44,
      // the last being a single "=". The first character outside the alphabet must therefore be at
      // index 43.
      EXPECT_EQ(key.size(), 44u) << key;
      EXPECT_EQ(key.back(), '=') << key;
      EXPECT_EQ(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                      "0123456789+/"),
                43u)
          << key;
    }
    Key derived{};
    ASSERT_TRUE(DeriveWireGuardPublicKey(KeyFromBase64(pair.privateKey).data(), derived.data()));
    EXPECT_EQ(derived, KeyFromBase64(pair.publicKey));
  }
  EXPECT_NE(first.privateKey, second.privateKey);
}

// A tunnel library whose load and entry a test scripts.
struct ScriptedLibrary {
  std::atomic<int> loads{0};
  // How many of the next loads fail; each failure counts it down, so 1 means fail once and then
  // work.
  std::atomic<int> failLoads{0};
  std::string lastPath;
  WireGuardGenerateKeypairEntry entry = BundledWireGuardGenerateKeypair;
  // Only its address matters: it serves as the library handle, and the lookup checks that the same
  // pointer comes back.
  int handle = 0;

  // Both functions capture this, so the ScriptedLibrary must outlive the generator that uses them.
  // The tests declare it first, which makes it the last to be destroyed.
  TunnelLibraryApi Api() {
    return {
        [this](const std::string &path, std::string &errorText) -> void * {
          ++loads;
          lastPath = path;
          if (failLoads > 0) {
            --failLoads;
            errorText = "The specified module could not be found.";
            return nullptr;
          }
          return &handle;
        },
        [this](void *library, const std::string &name) -> WireGuardGenerateKeypairEntry {
          EXPECT_EQ(library, &handle);
          // Setting entry to null makes a library that loads but lacks the export.
          return name == "WireGuardGenerateKeypair" ? entry : nullptr;
        },
    };
  }
};

// Turns the outcome into text for comparison; an exception of another type passes through and
// fails the test.
std::string GenerationError(WireGuardKeyGenerator &generator) {
  try {
    generator.Generate();
  } catch (const WireGuardKeyGenerationError &error) {
    return error.what();
  }
  return "no error";
}

TEST(WireGuardKeyTest, LoadsTheLibraryBesideTheExecutableOnceAndRetriesAFailedLoad) {
  ScriptedLibrary library;
  library.failLoads = 1;
  WireGuardKeyGenerator generator(library.Api(), "/opt/corvane");
  EXPECT_EQ(GenerationError(generator),
            "Unable to load the bundled WireGuard key generator: The specified module could not "
            "be found.");
  EXPECT_EQ(library.lastPath, "/opt/corvane/tunnel.dll");
  EXPECT_EQ(library.loads, 1);
  // Put in place later, the library works without a restart and stays loaded.
  EXPECT_NO_THROW(generator.Generate());
  EXPECT_NO_THROW(generator.Generate());
  // Three calls but two loads: the first failed, the second succeeded and the third reused its
  // handle.
  EXPECT_EQ(library.loads, 2);

  ScriptedLibrary relative;
  // An empty directory must give the bare file name, not one with a leading separator.
  WireGuardKeyGenerator besideNothing(relative.Api(), "");
  EXPECT_NO_THROW(besideNothing.Generate());
  EXPECT_EQ(relative.lastPath, "tunnel.dll");
}

TEST(WireGuardKeyTest, ConcurrentCallersLoadTheLibraryOnce) {
  ScriptedLibrary library;
  WireGuardKeyGenerator generator(library.Api(), "/opt/corvane");
  std::vector<std::thread> threads;
  std::atomic<int> generated{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (!generator.Generate().publicKey.empty()) ++generated;
    });
  }
  // Joining comes before the counts are read and before the locals captured by reference go out of
  // scope.
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(generated, 8);
  EXPECT_EQ(library.loads, 1);
}

// The failing entry fills in a good pair before returning 0, so the return code has to be honoured
// whatever the buffers hold. The others return 1 but leave one or both keys all zero, which must
// be refused as well. The unary plus turns each captureless lambda into a plain function pointer.
TEST(WireGuardKeyTest, FailedOrEmptyGenerationIsAnErrorNeverAKeyPair) {
  const char kInvalid[] = "The bundled WireGuard runtime returned an invalid keypair.";
  struct Case {
    const char *label;
    WireGuardGenerateKeypairEntry entry;
    std::string error;
  };
  const Case cases[] = {
      {"no export", nullptr, "The bundled WireGuard runtime does not export key generation."},
      {"entry reports failure",
       +[](std::uint8_t *publicKey, std::uint8_t *privateKey) {
         BundledWireGuardGenerateKeypair(publicKey, privateKey);
         return 0;
       },
       kInvalid},
      {"entry writes nothing", +[](std::uint8_t *, std::uint8_t *) { return 1; }, kInvalid},
      {"public key of zeros",
       +[](std::uint8_t *, std::uint8_t *privateKey) {
         privateKey[0] = 0x40;
         return 1;
       },
       kInvalid},
      {"private key of zeros",
       +[](std::uint8_t *publicKey, std::uint8_t *) {
         publicKey[31] = 9;
         return 1;
       },
       kInvalid},
  };
  for (const auto &c : cases) {
    ScriptedLibrary library;
    library.entry = c.entry;
    WireGuardKeyGenerator generator(library.Api(), "/opt/corvane");
    // The same answer on every call, with the library loaded once.
    EXPECT_EQ(GenerationError(generator), c.error) << c.label;
    EXPECT_EQ(GenerationError(generator), c.error) << c.label;
    EXPECT_EQ(library.loads, 1) << c.label;
  }
  EXPECT_STREQ(kWireGuardKeyGenerationFailedCode, "wireguard_key_generation_failed");
}

}  // namespace
}  // namespace corvane::plugin
