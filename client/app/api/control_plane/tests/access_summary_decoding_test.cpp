// The text stored for an answer is its payload as it arrived and that text's written form,
// made in pieces beside the decoding: it must be exactly what the whole text gives,
// wherever the payload stands in the body and wherever the pieces are cut.

#include "client/app/api/control_plane/access_summary_decoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/api/control_plane/catalog/json_document.h"
#include "client/app/api/corvane_api_errors.h"

namespace corvane::api {
namespace {

// A payload of several pieces whose texts mix one- to four-byte characters, quotes,
// backslashes and escapes, so that the cuts fall inside characters and beside escapes.
std::string largeBody(const std::string &before, const std::string &after) {
  std::string items;
  const std::vector<std::string> words = {
      "Zürich", "東京", "\\\"quoted\\\"", "😀 ok", "tab\\tand\\nnewline", "a\\\\b", "\\u0001", "é"};
  for (int i = 0; i < 40000; ++i) {
    if (i > 0) items += ",";
    items += "\"" + words[i % words.size()] + std::to_string(i) + "\"";
  }
  return before + R"("data": {"servers": [], "names": [)" + items + "]}" + after;
}

// Four-byte characters over every place a cut falls, whatever the size of the pieces.
std::string bodyOfWideCharacters() {
  std::string text;
  for (int i = 0; i < 150000; ++i) text += i % 1000 == 0 ? "\\n" : "\xF0\x9F\x98\x80";
  return R"({"data": {"servers": [], "name": ")" + text + "\"}}";
}

TEST(AccessSummaryDecodingTest, StoresThePayloadAsItArrivedWithItsWrittenForm) {
  struct Case {
    const char *name;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"payload alone", R"({"data": {"servers": [], "name": "Genève \"x\""}})"},
      {"members around the payload",
       "  {\"status\": \"ok\", \"meta\": {\"a\": [1, \"}\", {\"data\": 2}]},\n"
       "   \"data\" : {\"servers\": [], \"note\": \"\\u00e9\\n\"} , \"tail\": [\"]\"]}\n"},
      {"the last data counts", R"({"data": {"servers": [1]}, "data": {"servers": [2]}})"},
      {"data that is no object", " \t{\"data\": [1, 2], \"servers\": []}\n"},
      {"no data", R"({"servers": [], "regions": []})"},
      {"large payload", largeBody("{", "}")},
      {"wide characters", bodyOfWideCharacters()},
      {"large payload between members",
       largeBody(R"({"before": "é東😀", )", R"(, "after": {"x": "ü"}})")},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    const DecodedAccessSummary decoded = decodeAccessSummary(test.body);
    ASSERT_TRUE(decoded.payloadText);
    const std::optional<std::string_view> payload = payloadText(test.body);
    ASSERT_TRUE(payload);
    // Compared by equality first: the texts are large.
    EXPECT_TRUE(decoded.payloadText->value == *payload);
    EXPECT_TRUE(decoded.payloadText->written == storage::quotedJsonText(*payload));
    EXPECT_EQ(decoded.payloadText->written.substr(0, 200),
              storage::quotedJsonText(*payload).substr(0, 200));
  }
}

TEST(AccessSummaryDecodingTest, StoresNothingForAnEmptyPayloadAndRefusesWhatIsNotJson) {
  EXPECT_FALSE(decodeAccessSummary(R"({"data": {}})").payloadText);
  EXPECT_FALSE(decodeAccessSummary("  ").payloadText);
  EXPECT_THROW(decodeAccessSummary(R"({"data": {"servers": [})"), CorvaneFormatException);
  EXPECT_THROW(decodeAccessSummary("{\"data\": {\"name\": \"\xff\"}}"), CorvaneFormatException);
}

// A summary nested past the fast parser's bound goes to the plain decoder,
// which bounds it too: decoded whole, its written form took the stack down.
TEST(AccessSummaryDecodingTest, RefusesASummaryNestedDeeperThanAnyDecoderReads) {
  const std::string deep =
      R"({"data":{"data":{"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}}}";
  try {
    decodeAccessSummary(deep);
    ADD_FAILURE() << "decoded";
  } catch (const CorvaneFormatException &error) {
    EXPECT_STREQ(error.what(), "The response is not valid JSON: it nests deeper than 1024 levels.");
  }
  // As deep as the fast parser goes, the summary is still read.
  const std::string deepest =
      R"({"data":{"x":)" + std::string(1020, '[') + std::string(1020, ']') + "}}";
  EXPECT_NO_THROW(decodeAccessSummary(deepest));
}

}  // namespace
}  // namespace corvane::api
