/*
 * Holds the compact JSON writer to the JSON library: for valid values its text must equal dump(),
 * and for strings with broken UTF-8 it must still yield text that parses.
 */
#include "client/app/api/control_plane/catalog/compact_json.h"

#include <gtest/gtest.h>

namespace corvane::api {
namespace {

std::string compact(const Json &value) {
  std::string out;
  appendCompactJson(out, value);
  return out;
}

TEST(CompactJsonTest, MatchesTheLibrarysCompactFormForValidValues) {
  // 18446744073709551615 is 2^64 - 1, so a number path through a signed 64-bit integer would fail
  // here.
  const char *documents[] = {
      R"({"b": 1, "a": [true, false, null, -5, 18446744073709551615, 1.5, 1e300]})",
      R"({"text": "quote \" backslash \\ slash / tab \t line \n bell \u0007 del \u007f"})",
      R"({"unicode": "Zürich 東京 🏳️", "empty": {}, "list": [], "nested": {"x": {"y": [{}]}}})",
      R"("just a text")",
      R"(0)",
  };
  for (const char *document : documents) {
    const Json value = Json::parse(document);
    EXPECT_EQ(compact(value), value.dump()) << document;
  }
}

TEST(CompactJsonTest, ReplacesInvalidUtf8SoTheTextParsesBack) {
  struct Case {
    std::string bytes;
    std::string expected;
  };
  // U+FFFD in UTF-8. In the broken cases below, each rejected byte gets its own mark: the three
  // bytes ED A0 80 give three, not one for the whole sequence.
  const std::string replacement = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"a\xFF"
       "b",
       "a" + replacement + "b"},
      {"\xC3", replacement},                                      // truncated sequence
      {"\xC0\xAF", replacement + replacement},                    // overlong
      {"\xED\xA0\x80", replacement + replacement + replacement},  // surrogate
      {"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
      {"\xC3\xBC", "\xC3\xBC"},
  };
  for (const Case &c : cases) {
    std::string out;
    appendJsonString(out, c.bytes);
    EXPECT_EQ(out, "\"" + c.expected + "\"");
    // Parsing back also proves that the quotes and bytes form a valid JSON string.
    EXPECT_EQ(Json::parse(out), Json(c.expected));
  }
}

}  // namespace
}  // namespace corvane::api
