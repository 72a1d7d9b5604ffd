// What the client names itself to the backend when its own facts cannot be collected.
#include <stdexcept>

#include <gtest/gtest.h>

#include "client/app/home/client_metadata.h"

namespace corvane::home {
namespace {

// The collector spells out its return type because its body only throws and would otherwise deduce
// void.
TEST(ClientMetadataTest, AFailedCollectionFallsBackToTheFixedNames) {
  const api::CorvaneClientMetadata metadata =
      safeClientMetadata([]() -> api::CorvaneClientMetadata { throw std::runtime_error("x"); });
  EXPECT_EQ(metadata.clientName, "CorvaneVPN");
  EXPECT_EQ(metadata.packageName, "corvanevpn.vpn");
  EXPECT_EQ(metadata.appVersion, "1.0.0");
  EXPECT_EQ(metadata.appBuild, "1");
  EXPECT_EQ(metadata.platform, "windows");
  EXPECT_EQ(metadata.cpuAbi, "unknown");
  EXPECT_EQ(metadata.buildMode, "release");
  // The processor count depends on the machine running the test, so only a lower bound can be
  // checked.
  EXPECT_GE(metadata.processorCount, 1);
}

// Both values differ from the fallback names, so replacing a good collection with the fixed ones
// would show up here.
TEST(ClientMetadataTest, ACollectionThatWorksIsKept) {
  api::CorvaneClientMetadata collected;
  collected.clientName = "Other";
  collected.appVersion = "2.4.1";
  const api::CorvaneClientMetadata metadata = safeClientMetadata([&] { return collected; });
  EXPECT_EQ(metadata.clientName, "Other");
  EXPECT_EQ(metadata.appVersion, "2.4.1");
}

}  // namespace
}  // namespace corvane::home
