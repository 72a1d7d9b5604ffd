/*
 * Pins down how EncodableValue picks a type, converts on access and compares, and how EncodableMap
 * orders its entries. Codec tests compare encodings, so insertion order and the int32/int64
 * distinction fixed here show up in messages too.
 */
#include "embedder/encodable_value.h"

#include <gtest/gtest.h>

namespace corvane::embedder {
namespace {

TEST(EncodableValueConstruction, PicksTheTypeOfTheCppValue) {
  EXPECT_EQ(EncodableValue().type(), EncodableType::Null);
  EXPECT_EQ(EncodableValue(nullptr).type(), EncodableType::Null);
  EXPECT_EQ(EncodableValue(true).type(), EncodableType::Bool);
  EXPECT_EQ(EncodableValue(7).type(), EncodableType::Int32);
  EXPECT_EQ(EncodableValue(std::int16_t{7}).type(), EncodableType::Int32);
  // An unsigned 32-bit value may exceed the int32 range, so the type is widened whatever the value
  // is.
  EXPECT_EQ(EncodableValue(std::uint32_t{7}).type(), EncodableType::Int64);
  EXPECT_EQ(EncodableValue(std::int64_t{7}).type(), EncodableType::Int64);
  EXPECT_EQ(EncodableValue(7LL).type(), EncodableType::Int64);
  EXPECT_EQ(EncodableValue(0.5f).type(), EncodableType::Double);
  // A string literal must not turn into a bool.
  EXPECT_EQ(EncodableValue("text").type(), EncodableType::String);
  EXPECT_EQ(EncodableValue(std::string_view("text")).asString(), "text");
}

TEST(EncodableValueAccess, ThrowsTypeErrorNamingBothTypes) {
  const EncodableValue value("text");
  try {
    value.asBool();
    FAIL() << "no type error";
  } catch (const EncodableTypeError &e) {
    // The wording is compared exactly: the requested type comes first, then the one held.
    EXPECT_STREQ(e.what(), "expected bool, found string");
  }
  EXPECT_THROW(EncodableValue(1).asString(), EncodableTypeError);
  EXPECT_THROW(EncodableValue().asMap(), EncodableTypeError);
}

TEST(EncodableValueAccess, WidensInt32ToInt64ButNotDoubles) {
  EXPECT_EQ(EncodableValue(-3).asInt64(), -3);
  // 1 << 40 does not fit in 32 bits, so a detour through int32 would show.
  EXPECT_EQ(EncodableValue(std::int64_t{1} << 40).asInt64(), std::int64_t{1} << 40);
  EXPECT_THROW(EncodableValue(1.0).asInt64(), EncodableTypeError);
  // Reading widens but equality does not: the same number in two integer types is two different
  // values.
  EXPECT_NE(EncodableValue(1), EncodableValue(std::int64_t{1}));
}

TEST(EncodableValueAccess, FindLooksIntoMapsOnly) {
  const EncodableValue map(EncodableMap{{"a", EncodableValue(1)}});
  ASSERT_NE(map.find("a"), nullptr);
  EXPECT_EQ(*map.find("a"), EncodableValue(1));
  EXPECT_EQ(map.find("b"), nullptr);
  // On a value that is not a map, find() returns null where asMap() would throw.
  EXPECT_EQ(EncodableValue("a").find("a"), nullptr);
}

TEST(EncodableMapOrder, KeepsInsertionOrderAndPlaceOnReplace) {
  EncodableMap map;
  map.set("z", EncodableValue(1));
  map.set("a", EncodableValue(2));
  // operator[] on an absent key appends an entry, as set() does.
  map["m"] = EncodableValue(3);
  // Replacing z changes its value but leaves it first, so the keys stay z, a, m.
  map.set("z", EncodableValue(4));
  std::vector<std::string> keys;
  for (const auto &[key, value] : map) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m"}));
  EXPECT_EQ(map.at("z"), EncodableValue(4));
  EXPECT_TRUE(map.erase("a"));
  // The second erase finds nothing and reports false instead of throwing.
  EXPECT_FALSE(map.erase("a"));
  EXPECT_EQ(map.size(), 2u);
  EXPECT_THROW(map.at("a"), std::out_of_range);
}

TEST(EncodableMapOrder, EqualityDependsOnOrder) {
  const EncodableMap ab{{"a", EncodableValue(1)}, {"b", EncodableValue(2)}};
  const EncodableMap ba{{"b", EncodableValue(2)}, {"a", EncodableValue(1)}};
  EXPECT_EQ(ab, EncodableMap(ab));
  // Both maps hold the same pairs; only the insertion order differs.
  EXPECT_NE(ab, ba);
}

TEST(EncodableValueDebugString, ShowsStructure) {
  const EncodableValue value(EncodableMap{
      {"a", EncodableValue(EncodableList{EncodableValue(1), EncodableValue(std::int64_t{2}),
                                         EncodableValue("q\"")})},
      {"b", EncodableValue()},
      {"c", EncodableValue(2.0)}});
  // An L marks int64, a double keeps its decimal even when whole, and the quote inside the string
  // is escaped.
  EXPECT_EQ(ToDebugString(value), R"({"a": [1, 2L, "q\""], "b": null, "c": 2.0})");
}

}  // namespace
}  // namespace corvane::embedder
