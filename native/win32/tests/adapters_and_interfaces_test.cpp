#include <gtest/gtest.h>

#include <algorithm>

#include "native/adapter_addresses.h"
#include "native/network_interfaces.h"

namespace corvane::native {
namespace {

// Every machine has its loopback interface; both listings name it with its IANA type.
TEST(Win32AdaptersTest, TheListingsHoldTheLoopbackInterface) {
  std::vector<AdapterAddresses> adapters;
  ASSERT_EQ(CreateSystemAdapterAddresses()->ListAdapterAddresses(adapters), 0u);
  ASSERT_FALSE(adapters.empty());
  for (const AdapterAddresses &adapter : adapters) {
    SCOPED_TRACE(adapter.friendlyName);
    EXPECT_FALSE(adapter.adapterName.empty());
    for (const std::string &gateway : adapter.gatewayAddresses) {
      EXPECT_NE(gateway.find_first_of(".:"), std::string::npos) << gateway;
    }
  }

  const auto interfaces = CreateSystemNetworkInterfaces();
  const std::vector<NetworkInterface> rows = interfaces->ListInterfaces();
  const auto loopback = std::find_if(rows.begin(), rows.end(), [](const NetworkInterface &row) {
    return row.type == kIfTypeSoftwareLoopback;
  });
  ASSERT_NE(loopback, rows.end());
  EXPECT_NE(loopback->luid, 0u);
  const std::optional<NetworkInterface> again = interfaces->GetInterface(loopback->luid);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->index, loopback->index);
  EXPECT_EQ(again->name, loopback->name);
  EXPECT_FALSE(interfaces->GetInterface(0).has_value());
}

// The registration itself is tested here; Wine accepts it and never calls back, so a change
// reaching the callback is seen only on Windows.
TEST(Win32AdaptersTest, AnInterfaceChangeSubscriptionRegistersAndCancels) {
  const auto interfaces = CreateSystemNetworkInterfaces();
  ErrorCode error = 0;
  auto subscription = interfaces->SubscribeInterfaceChanges(
      [](const NetworkInterface *, InterfaceChangeType) {}, error);
  ASSERT_NE(subscription, nullptr) << error;
  EXPECT_EQ(error, 0u);
  subscription.reset();
  GTEST_SKIP() << "a change reaching the callback needs a Windows machine (Wine: "
                  "NotifyIpInterfaceChange never calls back)";
}

}  // namespace
}  // namespace corvane::native
