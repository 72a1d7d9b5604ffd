#include <gtest/gtest.h>

#include <string>

#include "native/paths.h"
#include "native/temporary_folder.h"
#include "plugin/config/wireguard_key_generation.h"
#include "plugin/config/wireguard_tunnel_library.h"

namespace corvane::plugin {
namespace {

// The tests' own tunnel.dll, built into a folder beside this program.
std::string TestLibraryFolder() {
  return native::CombinePath(native::ParentDirectory(native::GetModuleFilePath()), "test-tunnel");
}

// The real loader: the library beside the executable is loaded from its file and its
// export called, and its keys come back as Base64.
TEST(LoadedTunnelLibraryTest, KeysComeFromTheLibraryFilesExport) {
  WireGuardKeyGenerator generator(LoadedTunnelLibrary(), TestLibraryFolder());
  const WireGuardKeyPair pair = generator.Generate();
  EXPECT_EQ(pair.privateKey, "dwdtCnMYpX08FsFyUbJmRd9ML4frwJkqsXf7pR25LCo=");
  EXPECT_EQ(pair.publicKey, "hSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo=");
}

TEST(LoadedTunnelLibraryTest, AMissingLibraryIsAnErrorWithTheSystemsText) {
  const native::TemporaryFolder empty("corvane-no-tunnel");
  WireGuardKeyGenerator generator(LoadedTunnelLibrary(), empty.Path());
  std::string error = "no error";
  try {
    generator.Generate();
  } catch (const WireGuardKeyGenerationError &failure) {
    error = failure.what();
  }
  const std::string prefix = "Unable to load the bundled WireGuard key generator: ";
  ASSERT_EQ(error.rfind(prefix, 0), 0u) << error;
  EXPECT_GT(error.size(), prefix.size()) << "the system's own reason follows";

  std::string errorText;
  void *self = LoadedTunnelLibrary().load(
      native::CombinePath(TestLibraryFolder(), kTunnelLibraryFileName), errorText);
  ASSERT_NE(self, nullptr) << errorText;
  EXPECT_EQ(LoadedTunnelLibrary().findEntry(self, "WireGuardTunnelService"), nullptr)
      << "an entry the library does not export is not found";
}

}  // namespace
}  // namespace corvane::plugin
