/*
 * Checks both sides of the depth bound and that text within it decodes as the library alone would
 * decode it. Nested builds the array chains, and dump() compares whole documents at once.
 */
#include "common/json/bounded_json.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::json {
namespace {

// Nested(2) gives "[[1]]": depth counts the brackets, not the value inside.
std::string Nested(int depth, const std::string &inner = "1") {
  return std::string(static_cast<std::size_t>(depth), '[') + inner +
         std::string(static_cast<std::size_t>(depth), ']');
}

// A deep document decoded whole would take the stack down in its first dump
// or walk; the bound turns it into text that is no JSON, on every type.
TEST(BoundedJsonTest, DocumentsDeeperThanTheBoundAreDiscarded) {
  const std::string deep = R"({"data":{"data":{"x":)" + Nested(100000) + "}}}";
  EXPECT_TRUE(ParseBoundedJson<nlohmann::ordered_json>(deep).is_discarded());
  EXPECT_TRUE(ParseBoundedJson<nlohmann::json>(deep).is_discarded());
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += R"({"a":)";
  objects += "1" + std::string(100000, '}');
  EXPECT_TRUE(ParseBoundedJson<nlohmann::json>(objects).is_discarded());

  // The innermost of 1025 brackets opens with 1024 containers around it, which reaches the bound;
  // with 1024 brackets it has 1023 around it and passes.
  EXPECT_TRUE(ParseBoundedJson<nlohmann::json>(Nested(kMaxJsonDepth + 1)).is_discarded());
  const auto deepest = ParseBoundedJson<nlohmann::ordered_json>(Nested(kMaxJsonDepth));
  ASSERT_FALSE(deepest.is_discarded());
  EXPECT_EQ(deepest.dump(), Nested(kMaxJsonDepth));
  EXPECT_TRUE(ParseBoundedJson<nlohmann::json>(Nested(3), 2).is_discarded());
  EXPECT_EQ(ParseBoundedJson<nlohmann::json>(Nested(2), 2).dump(), Nested(2));
}

TEST(BoundedJsonTest, OtherTextReadsAsThePlainDecoderReadsIt) {
  // With ordered_json "b" stays before "a"; plain json would sort the keys and change the dump.
  EXPECT_EQ(ParseBoundedJson<nlohmann::ordered_json>(R"({"b":[1,{"c":null}],"a":"x"})").dump(),
            R"({"b":[1,{"c":null}],"a":"x"})");
  EXPECT_EQ(ParseBoundedJson<nlohmann::json>("7").dump(), "7");
  EXPECT_TRUE(ParseBoundedJson<nlohmann::json>("{\"a\":").is_discarded());
  EXPECT_TRUE(ParseBoundedJson<nlohmann::json>("").is_discarded());
  EXPECT_THROW(ParseBoundedJson<nlohmann::json>("[1,", kMaxJsonDepth, true),
               nlohmann::json::parse_error);
  // The text is well formed, so even with exceptions allowed nothing is thrown: excess depth
  // yields a discarded value.
  EXPECT_TRUE(ParseBoundedJson<nlohmann::json>(Nested(5000), kMaxJsonDepth, true).is_discarded());
}

}  // namespace
}  // namespace corvane::json
