/*
 * Tests how WireGuardKeyStore reads, judges, generates and stores key pairs, on a real secure
 * store in a temporary folder. The fixture's fetch supplies a generator that counts its runs and
 * returns nextPair, so a test can tell a reused pair from a new one. Changing nextPair between
 * calls makes that difference visible in the result. Names and contents in the secure store are
 * checked directly.
 */
#include "client/app/api/control_plane/wireguard_key_store.h"

#include <qcoro/qcorotask.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/api/control_plane/tests/store_fixture.h"
#include "client/app/api/testing/task_runner.h"

namespace corvane::api {
namespace {

using platform::WireGuardKeyPair;
using testing::StoreFixture;

// Builds 43 characters and a closing "=", 44 in all, the length of a 32-byte key in Base64.
std::string key(char fill) {
  return std::string(43, fill) + "=";
}

class WireGuardKeyStoreTest : public ::testing::Test {
 protected:
  // Creates a new WireGuardKeyStore for each call, so a reused pair must come from the secure
  // store and not from the object's memory.
  WireGuardKeyPair fetch(const std::string &profile, const std::string &protocol) {
    WireGuardKeyStore store(fixture.secure);
    return testing::runTask(store.keyPairForProfile(
        [this]() -> QCoro::Task<WireGuardKeyPair> {
          ++generated;
          co_return WireGuardKeyPair(nextPair);
        },
        [this](const std::string &text) { progress.push_back(text); }, profile, protocol));
  }

  StoreFixture fixture;
  WireGuardKeyPair nextPair{key('a'), key('A')};
  int generated = 0;
  std::vector<std::string> progress;
};

TEST_F(WireGuardKeyStoreTest, GeneratesOnceThenReusesAcrossRestarts) {
  EXPECT_EQ(fetch("server 12/fast", "wireguard"), nextPair);
  EXPECT_EQ(progress, (std::vector<std::string>{"reading the stored key", "generating a new key",
                                                "storing the new key", "stored the new key"}));
  EXPECT_EQ(fixture.secure->read("corvanevpn.secure.wireguard.server_12_fast.private"), key('a'));
  EXPECT_EQ(fixture.secure->read("corvanevpn.secure.wireguard.server_12_fast.public"), key('A'));

  fixture.reopen();
  progress.clear();
  // From here the generator would return the b pair, so getting the a pair back proves it was read
  // from disk after the reopening.
  nextPair = {key('b'), key('B')};
  EXPECT_EQ(fetch("server 12/fast", "wireguard"), (WireGuardKeyPair{key('a'), key('A')}));
  EXPECT_EQ(generated, 1);
  EXPECT_EQ(progress,
            (std::vector<std::string>{"reading the stored key", "reusing the stored key"}));

  // Another protocol key on the same profile keeps a pair of its own.
  EXPECT_EQ(fetch("server 12/fast", "amneziawg"), nextPair);
  EXPECT_EQ(fetch("server 12/fast", "wireguard"), (WireGuardKeyPair{key('a'), key('A')}));
  // The second run belongs to the other protocol; fetching the first protocol's pair again adds
  // none.
  EXPECT_EQ(generated, 2);
}

TEST_F(WireGuardKeyStoreTest, StoredPairIsJudgedByItsForm) {
  struct Case {
    const char *name;
    std::optional<std::string> storedPrivate;
    std::optional<std::string> storedPublic;
    bool reused;
  };
  // Length alone doesn't decide. The pair with a line feed inside has 20 + 1 + 22 + 1 = 44
  // characters and is still refused, while one trailing line feed, 45 in all, is accepted. One bad
  // or missing half rejects the whole pair.
  const std::vector<Case> cases = {
      {"both valid", key('p'), key('q'), true},
      {"private with trailing line feed", key('p') + "\n", key('q'), true},
      {"public of 43 characters", key('p'), std::string(42, 'q') + "=", false},
      {"public without padding", key('p'), std::string(44, 'q'), false},
      {"line feed inside", key('p'), std::string(20, 'q') + "\n" + std::string(22, 'q') + "=",
       false},
      {"public missing", key('p'), std::nullopt, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prefix = WireGuardKeyStore::keyPrefix("wireguard", c.name);
    fixture.secure->removeAll();
    if (c.storedPrivate) fixture.secure->write(prefix + ".private", *c.storedPrivate);
    if (c.storedPublic) fixture.secure->write(prefix + ".public", *c.storedPublic);
    // The counter runs on through all the cases, so only its change within this one counts.
    const int before = generated;
    const WireGuardKeyPair pair = fetch(c.name, "wireguard");
    EXPECT_EQ(generated - before, c.reused ? 0 : 1);
    if (c.reused) {
      // Returned exactly as stored, line feed included.
      EXPECT_EQ(pair, (WireGuardKeyPair{*c.storedPrivate, *c.storedPublic}));
    } else {
      // Both halves are replaced, although the stored private key was well formed: a new public
      // key would not belong to the old private one.
      EXPECT_EQ(pair, nextPair);
      EXPECT_EQ(fixture.secure->read(prefix + ".private"), nextPair.privateKey);
      EXPECT_EQ(fixture.secure->read(prefix + ".public"), nextPair.publicKey);
    }
  }
}

TEST(WireGuardKeyNameTest, EveryUnsafeCharacterBecomesOneUnderscore) {
  struct Case {
    const char *protocol;
    const char *profile;
    const char *prefix;
  };
  const std::vector<Case> cases = {
      {"wireguard", "server 12/fast", "corvanevpn.secure.wireguard.server_12_fast"},
      {"amneziawg", "A-z_0.9", "corvanevpn.secure.amneziawg.A-z_0.9"},
      {"wire guard", "Z\u00fcrich \u6771\u4eac", "corvanevpn.secure.wire_guard.Z_rich___"},
      {"wireguard", "\U0001F680", "corvanevpn.secure.wireguard._"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(WireGuardKeyStore::keyPrefix(c.protocol, c.profile), c.prefix) << c.profile;
  }
}

TEST_F(WireGuardKeyStoreTest, InvalidGeneratedPairRaisesAndStoresNothing) {
  // The private half is well formed and only the public half is not, so a store that wrote before
  // checking both would leave a key behind.
  nextPair = {key('a'), "short="};
  try {
    fetch("p1", "wireguard");
    FAIL() << "an invalid pair was accepted";
  } catch (const WireGuardKeyStoreException &error) {
    EXPECT_STREQ(error.what(), "Generated WireGuard keypair is invalid.");
  }
  EXPECT_TRUE(fixture.secure->keys().empty());
  // Progress texts may be shown or logged, so the private key must not appear in them, even on
  // failure.
  for (const auto &line : progress) {
    EXPECT_EQ(line.find(key('a')), std::string::npos);
  }
}

TEST_F(WireGuardKeyStoreTest, GeneratorErrorPassesThrough) {
  WireGuardKeyStore store(fixture.secure);
  auto failing = []() -> QCoro::Task<WireGuardKeyPair> {
    throw std::runtime_error("WireGuard key generation is unavailable.");
    // Not reached, but the co_return makes the lambda a coroutine, so the error is raised through
    // the task and not by the call itself.
    co_return WireGuardKeyPair{};
  };
  EXPECT_THROW(testing::runTask(store.keyPairForProfile(failing, nullptr, "p1", "wireguard")),
               std::runtime_error);
  EXPECT_TRUE(fixture.secure->keys().empty());
}

}  // namespace
}  // namespace corvane::api
