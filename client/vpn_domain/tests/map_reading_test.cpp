/*
 * Checks the map readers against tables of inputs and expected results, with weight on the edges:
 * the limits of 64 bits, signs, and values of the wrong kind. The lenient reader is expected to
 * give nullopt where the strict field readers throw.
 */
#include <gtest/gtest.h>

#include "client/vpn_domain/map_reading.h"

namespace corvane::domain {
namespace {

TEST(LenientIntegerTest, ReadsIntegersFloatsAndNumericTexts) {
  // The large floats sit on either side of 2^63. 9.2233720368547758e18 rounds to 2^63 and is
  // refused; the next lower double is 1024 less, 9223372036854774784, and fits. The negative one
  // is exactly -2^63, which is INT64_MIN.
  const std::pair<VpnMap, std::optional<int64_t>> cases[] = {
      {VpnMap(42), 42},
      {VpnMap(-7), -7},
      {VpnMap(uint64_t{9223372036854775807ULL}), INT64_MAX},
      {VpnMap(uint64_t{9223372036854775808ULL}), std::nullopt},
      {VpnMap(1500.7), 1500},
      {VpnMap(-0.9), 0},
      {VpnMap(9.2233720368547758e18), std::nullopt},
      {VpnMap(9.2233720368547748e18), 9223372036854774784LL},
      {VpnMap(-9.2233720368547758e18), INT64_MIN},
      {VpnMap(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
      {VpnMap(std::numeric_limits<double>::infinity()), std::nullopt},
      {VpnMap("1712"), 1712},
      {VpnMap("-1712"), -1712},
      {VpnMap("+1712"), 1712},
      {VpnMap("+-1"), std::nullopt},
      {VpnMap("--1"), std::nullopt},
      {VpnMap("17.0"), std::nullopt},
      {VpnMap(" 17"), std::nullopt},
      {VpnMap("0x10"), std::nullopt},
      {VpnMap(""), std::nullopt},
      {VpnMap("-"), std::nullopt},
      {VpnMap("9223372036854775807"), INT64_MAX},
      {VpnMap("9223372036854775808"), std::nullopt},
      {VpnMap(true), std::nullopt},
      {VpnMap(nullptr), std::nullopt},
      {VpnMap::array({1}), std::nullopt},
      {VpnMap::object(), std::nullopt},
  };
  for (const auto &[value, expected] : cases) {
    // The input's JSON form tells which row failed, though NaN, infinity and null all print as
    // "null".
    EXPECT_EQ(lenientInteger(value), expected) << value.dump();
  }
}

TEST(MapFieldTest, OptionalTextAndBoolRejectOtherKinds) {
  // The number is 1 so that a reader taking it for true would be caught.
  const VpnMap map = {{"text", "a"}, {"flag", true}, {"null", nullptr}, {"number", 1}};
  EXPECT_EQ(optionalText(map, "text"), "a");
  EXPECT_EQ(optionalText(map, "null"), std::nullopt);
  EXPECT_EQ(optionalText(map, "missing"), std::nullopt);
  EXPECT_THROW(optionalText(map, "number"), VpnTypeError);
  EXPECT_THROW(optionalText(map, "flag"), VpnTypeError);
  EXPECT_EQ(optionalBool(map, "flag"), true);
  EXPECT_EQ(optionalBool(map, "null"), std::nullopt);
  EXPECT_THROW(optionalBool(map, "text"), VpnTypeError);
  EXPECT_THROW(optionalBool(map, "number"), VpnTypeError);
}

TEST(MapFieldTest, TextFormOfValues) {
  const std::pair<VpnMap, std::string> cases[] = {
      {VpnMap("wifi"), "wifi"}, {VpnMap(7), "7"},   {VpnMap(true), "true"},
      {VpnMap(1.5), "1.5"},     {VpnMap(-3), "-3"},
  };
  // "wifi" must come back without the quotes its JSON form would have.
  for (const auto &[value, expected] : cases) EXPECT_EQ(textForm(value), expected);
}

}  // namespace
}  // namespace corvane::domain
