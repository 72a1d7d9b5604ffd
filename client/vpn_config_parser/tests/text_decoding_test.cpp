/*
 * Checks the decoders for Base64, percent-encoding and JSON, and the writer for indented JSON. The
 * first two run from tables of accepted input, and their refusals are matched against exact
 * messages through refusalOf. JSON gets separate tests that mostly compare a message prefix, since
 * the rest of the wording comes from the decoder. Base64 and percent-decoding also refuse results
 * that are not valid UTF-8.
 */
#include <gtest/gtest.h>

#include <string>

#include "client/vpn_config_parser/tests/parser_test_cases.h"
#include "client/vpn_config_parser/text_decoding.h"

namespace corvane::parser {
namespace {

using test_support::kCaseName;
using test_support::operator<<;
using test_support::RefusalCase;
using test_support::refusalOf;

struct DecodeCase {
  std::string name;
  std::string input;
  std::string decoded;
};

class Base64DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64DecodeTest, Decodes) {
  EXPECT_EQ(decodeBase64(GetParam().input), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(Cases, Base64DecodeTest,
                         ::testing::Values(DecodeCase{"Padded", "aGk/Pz4+",
                                                      "hi?"
                                                      "?>>"},
                                           DecodeCase{"UrlSafe", "aGk_Pz4-",
                                                      "hi?"
                                                      "?>>"},
                                           DecodeCase{"OneMissingPad", "aGk_Pz4-Pw",
                                                      "hi?"
                                                      "?>>?"},
                                           DecodeCase{"TwoMissingPads", "aGk_Pz4-Pz8",
                                                      "hi?"
                                                      "?>>??"},
                                           DecodeCase{"PercentEncodedPadding", "aGk%3D", "hi"},
                                           DecodeCase{"LowerCasePercentPadding", "aGk%3d", "hi"},
                                           DecodeCase{"SurroundingWhiteSpace", " \taGk=\r\n", "hi"},
                                           DecodeCase{"Empty", "", ""},
                                           DecodeCase{"Utf8Content", "4pyT", "\xE2\x9C\x93"}),
                         kCaseName);

class Base64RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Base64RefusalTest, Refuses) {
  // GetParam is static, so the lambda needs no capture.
  EXPECT_EQ(refusalOf([] { decodeBase64(GetParam().text); }), GetParam().message);
}

// `aGkhY` leaves one symbol after a group of four, only 6 bits, which cannot form a byte. White
// space is refused inside the text, although it is accepted around it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64RefusalTest,
    ::testing::Values(RefusalCase{"OneSymbolLeftOver", "aGkhY", "Invalid Base64 padding."},
                      RefusalCase{"PaddingInTheMiddle", "aG==aGk=", "Invalid Base64 padding."},
                      RefusalCase{"SymbolAfterPadding", "aG=k", "Invalid Base64 character."},
                      RefusalCase{"InnerWhiteSpace", "aG k", "Invalid Base64 character."},
                      RefusalCase{"ForeignCharacter", "aGk*", "Invalid Base64 character."},
                      RefusalCase{"NotUtf8", "//79", "Base64 content is not valid UTF-8."}),
    kCaseName);

struct PercentCase {
  std::string name;
  std::string input;
  // True gives the query-string reading of "+"; an encoded %2B stays a plus either way.
  bool plusAsSpace;
  std::string decoded;
};

class PercentDecodeTest : public ::testing::TestWithParam<PercentCase> {};

TEST_P(PercentDecodeTest, Decodes) {
  EXPECT_EQ(percentDecode(GetParam().input, GetParam().plusAsSpace), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(Cases, PercentDecodeTest,
                         ::testing::Values(PercentCase{"PlusStays", "a+b%2Bc", false, "a+b+c"},
                                           PercentCase{"PlusIsSpace", "a+b%2Bc", true, "a b+c"},
                                           PercentCase{"MixedCaseHex", "%2f%2F", false, "//"},
                                           PercentCase{"EncodedUtf8", "%E2%9C%93", false,
                                                       "\xE2\x9C\x93"}),
                         kCaseName);

// Covers an escape cut off after zero or one digit, and non-hex characters in either place.
TEST(PercentDecodeTest, RefusesBrokenEscapesAndInvalidUtf8) {
  for (std::string input : {"%", "%4", "%zz", "ab%G1"}) {
    EXPECT_EQ(refusalOf([&] { percentDecode(input, false); }), "Invalid percent-encoding.")
        << input;
  }
  // Both escapes are well formed, but byte C3 needs a continuation byte and 28 is "(".
  EXPECT_EQ(refusalOf([] { percentDecode("%C3%28", false); }),
            "Percent-decoded text is not valid UTF-8.");
}

TEST(JsonTextTest, DecodesAndRefusesWithTheDecodersWording) {
  EXPECT_EQ(decodeJson(R"({"a":[1,{"b":null}]})")["a"][1]["b"], nullptr);
  std::string message = refusalOf([] { decodeJson("{\"a\":"); });
  EXPECT_TRUE(message.starts_with("Invalid JSON: ")) << message;
  // The JSON library starts its own messages with a "[json." tag, which must not reach the user.
  EXPECT_EQ(message.find("[json."), std::string::npos) << message;
  // An unpaired surrogate escape has no UTF-8 form.
  EXPECT_TRUE(refusalOf([] { decodeJson("{\"a\":\"\\uD800\"}"); }).starts_with("Invalid JSON: "));
}

// Pins the limit loosely: 100 levels pass and 100000 are refused.
TEST(JsonTextTest, RefusesDeepNestingButNotBracketsInTexts) {
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(refusalOf([&] { decodeJson(deep); }), "JSON is nested too deeply.");
  std::string bracketsInText = "{\"a\":\"" + std::string(1000, '{') + "\\\"" + "\"}";
  // 1000 braces plus the one quote that the escape decodes to.
  EXPECT_EQ(decodeJson(bracketsInText)["a"].get<std::string>().size(), 1001u);
  std::string nested = std::string(100, '[') + std::string(100, ']');
  EXPECT_TRUE(decodeJson(nested).is_array());
}

TEST(JsonTextTest, IndentedTextKeepsOrderAndEscapesOnlyWhatJsonRequires) {
  domain::VpnMap value = domain::VpnMap::object();
  // The space after \x1f ends the hex escape. Of these characters, the tab, the quotes and the
  // control character get escaped, while "é" and "/" stay as they are.
  value["z"] = "tab\there \"q\" é \x1f /";
  value["a"] = domain::VpnMap::array();
  value["m"] = domain::VpnMap::object();
  value["n"] = domain::VpnMap::array({1, false, nullptr});
  EXPECT_EQ(encodeIndentedJson(value),
            "{\n  \"z\": \"tab\\there \\\"q\\\" é \\u001f /\",\n  \"a\": [],\n  \"m\": {},\n"
            "  \"n\": [\n    1,\n    false,\n    null\n  ]\n}");
}

}  // namespace
}  // namespace corvane::parser
