/*
 * Holds decodeJson to the result of the library's own Json::parse, and payloadText to the exact
 * characters of the payload within a response. Documents are compared by value, by dumped text and
 * by number type, since each comparison catches differences that the others miss. The last test
 * joins the two functions: decoding the payload text must give what dataMap finds in the whole
 * decoded document.
 */
#include "client/app/api/control_plane/catalog/json_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::api {
namespace {

// The value types of a document, all the way down, so that an unsigned number read as a
// signed one (or a double) shows up even where == would call them equal.
std::string typesOf(const Json &value) {
  std::string out(value.type_name());
  // The library names each kind of number "number", so unsigned and float are told apart here and
  // a signed integer keeps the plain name. For example, [1, -2] gives
  // "array(0=unsigned,1=number,)".
  if (value.is_number_unsigned()) out = "unsigned";
  if (value.is_number_float()) out = "float";
  if (value.is_structured()) {
    out += "(";
    for (const auto &item : value.items()) out += item.key() + "=" + typesOf(item.value()) + ",";
    out += ")";
  }
  return out;
}

// Forty different keys are followed by three repeats from the middle, the end and the start, each
// with a value of another type, so a repeat that is handled differently shows in both the value
// and the type.
std::string longObjectWithRepeats() {
  std::string text = "{";
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  return text + R"("k3":"again","k39":[1],"k0":null})";
}

class DecodeJsonTest : public testing::TestWithParam<std::string> {};

TEST_P(DecodeJsonTest, GivesThePlainDecodersDocument) {
  const std::string &text = GetParam();
  const Json expected = Json::parse(text);
  const std::optional<Json> decoded = decodeJson(text);
  ASSERT_TRUE(decoded.has_value()) << text;
  EXPECT_EQ(*decoded, expected);
  // Key order and repeated keys: the stored form is written from this document.
  EXPECT_EQ(decoded->dump(), expected.dump());
  EXPECT_EQ(typesOf(*decoded), typesOf(expected));
}

// The numbers sit at the edges of the integer types: 18446744073709551615 is the largest unsigned
// value, and one more has to become a float, as it does in the library.
INSTANTIATE_TEST_SUITE_P(
    Documents, DecodeJsonTest,
    testing::Values(R"({"z": 1, "a": {"y": [1, -2, 3.5, "x"], "b": null}, "m": true, "c": false})",
                    R"({"a": 1, "b": 2, "a": 3})", longObjectWithRepeats(),
                    R"({"t": "caf\u00e9 \ud83d\ude00 \"q\" \\ \/ \n", "u": "Zürich"})",
                    R"({"big": 18446744073709551615, "neg": -9223372036854775808, "f": 1e300,)"
                    R"( "tenth": 0.1, "whole": 3.0, "minus": -7})",
                    R"({"beyond": 18446744073709551616})", R"([{"data": [1, {"x": {}}]}, [], {}])",
                    R"("text")", "42", "null", " \n {\"spaced\" : [ ] } \t"));

// Broken text must give null and not an exception. That includes text after a complete document
// and a string whose bytes are not valid UTF-8.
TEST(DecodeJsonFailureTest, RefusesWhatIsNotJson) {
  for (const std::string text :
       {"", "   ", "{", R"({"a": })", "[1,]", "{\"a\":1} x", "\"\xff\xfe\"", "nul"}) {
    EXPECT_EQ(decodeJson(text), std::nullopt) << text;
  }
}

struct PayloadCase {
  const char *name;
  std::string text;
  std::optional<std::string> expected;
};

class PayloadTextTest : public testing::TestWithParam<PayloadCase> {};

TEST_P(PayloadTextTest, IsThePayloadAsWritten) {
  const std::optional<std::string_view> payload = payloadText(GetParam().text);
  // Also guards the dereference of the expected value below.
  ASSERT_EQ(payload.has_value(), GetParam().expected.has_value());
  if (payload) {
    EXPECT_EQ(std::string(*payload), *GetParam().expected);
  }
}

// The odd spacing inside the first payload has to survive, and the brace within its string must
// not end the object early. With a repeated "data" key the last one decides: if it is not an
// object, the whole document is the payload, even though an earlier one was an object. Blanks
// around the document are not part of it.
INSTANTIATE_TEST_SUITE_P(
    Texts, PayloadTextTest,
    testing::Values(
        PayloadCase{"Wrapped", R"({"ok": true, "data": {"b": [1, 2],  "a": "}"}, "meta": {}})",
                    R"({"b": [1, 2],  "a": "}"})"},
        PayloadCase{"DataNotAnObject", " {\"data\": [1], \"x\": 2}\n",
                    std::string(R"({"data": [1], "x": 2})")},
        PayloadCase{"Unwrapped", R"({"regions": []})", std::string(R"({"regions": []})")},
        PayloadCase{"LastDataWins", R"({"data": {"a": 1}, "data": {"b": 2}})",
                    std::string(R"({"b": 2})")},
        PayloadCase{"LastDataNotAnObject", R"({"data": {"a": 1}, "data": 3})",
                    std::string(R"({"data": {"a": 1}, "data": 3})")},
        PayloadCase{"EscapedKey", R"({"d\u0061ta": {"a": 1}})", std::string(R"({"a": 1})")},
        PayloadCase{"NotAnObject", "[1, 2]", std::nullopt},
        PayloadCase{"NotJson", "{\"data\": {", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PayloadTextTest, DecodesToTheDecodedPayload) {
  const std::string text = R"({"data": {"z": 1, "a": [{"q": "\u00fc"}]}, "status": "ok"})";
  const std::optional<std::string_view> payload = payloadText(text);
  ASSERT_TRUE(payload.has_value());
  const Json document = Json::parse(text);
  EXPECT_EQ(decodeJson(*payload), dataMap(document));
}

}  // namespace
}  // namespace corvane::api
