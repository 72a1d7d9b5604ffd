/*
 * Checks the two conversions between the client's JSON values and the channel's encodable values.
 * One table is run through toEncodable and back through toJson, while unsigned integers are tried
 * only towards the channel and typed number lists only from it.
 */
#include <gtest/gtest.h>

#include "client/vpn_platform/encodable_json.h"

namespace corvane::platform {
namespace {

using domain::VpnMap;
using embedder::EncodableList;
using embedder::EncodableMap;
using embedder::EncodableValue;

TEST(EncodableJsonTest, ConvertsBothWaysKeepingKindsAndKeyOrder) {
  // Integers are expected in the narrowest signed width that holds them: -2147483648 still becomes
  // Int32, while 2147483648, one past its maximum, becomes Int64.
  const std::pair<VpnMap, EncodableValue> cases[] = {
      {nullptr, EncodableValue()},
      {true, EncodableValue(true)},
      {8000, EncodableValue(std::int32_t{8000})},
      {-2147483648LL, EncodableValue(std::int32_t{-2147483647 - 1})},
      {2147483648LL, EncodableValue(std::int64_t{2147483648LL})},
      {1712345678901LL, EncodableValue(std::int64_t{1712345678901LL})},
      {1.5, EncodableValue(1.5)},
      {"Frankfurt", EncodableValue("Frankfurt")},
      {VpnMap::array({"a", 1, nullptr}), EncodableList{"a", 1, EncodableValue()}},
      {VpnMap{{"zeta", 1}, {"alpha", VpnMap{{"b", false}, {"a", "x"}}}},
       EncodableMap{{"zeta", 1}, {"alpha", EncodableMap{{"b", false}, {"a", "x"}}}}},
  };
  for (const auto &[json, encodable] : cases) {
    EXPECT_EQ(toEncodable(json), encodable) << json.dump();
    EXPECT_EQ(toJson(encodable), json) << json.dump();
    // Text is compared as well as value, which ties the result to the key order of the source.
    EXPECT_EQ(toJson(encodable).dump(), json.dump());
  }
}

TEST(EncodableJsonTest, UnsignedJsonIntegersTravelAsSignedOrAreRefused) {
  EXPECT_EQ(toEncodable(VpnMap(std::uint64_t{7})), EncodableValue(7));
  EXPECT_EQ(toEncodable(VpnMap(std::uint64_t{1} << 40)), EncodableValue(std::int64_t{1} << 40));
  // 2^63 is one more than a signed 64-bit integer can hold, so it must throw instead of wrapping
  // to a negative number.
  EXPECT_THROW(toEncodable(VpnMap(std::uint64_t{1} << 63)), domain::VpnTypeError);
}

TEST(EncodableJsonTest, TypedListsArriveAsNumberLists) {
  const std::pair<EncodableValue, VpnMap> cases[] = {
      {EncodableValue(std::vector<std::uint8_t>{1, 255}), VpnMap::array({1, 255})},
      {EncodableValue(std::vector<std::int32_t>{-1, 2}), VpnMap::array({-1, 2})},
      {EncodableValue(std::vector<std::int64_t>{1LL << 40}), VpnMap::array({1LL << 40})},
      {EncodableValue(std::vector<double>{0.5}), VpnMap::array({0.5})},
      {EncodableValue(std::vector<float>{0.25f}), VpnMap::array({0.25})},
  };
  for (const auto &[encodable, json] : cases) EXPECT_EQ(toJson(encodable), json) << encodable;
}

}  // namespace
}  // namespace corvane::platform
