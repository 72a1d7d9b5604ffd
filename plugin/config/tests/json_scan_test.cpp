/*
 * Pins down a JSON reader that works on plain text by offsets. Its two basic steps read a string
 * from its opening quote and skip one value of any kind, both reporting the offset just past what
 * they took. The two member searches answer found, absent or malformed, so a caller can tell a
 * missing name from text that could not be read. The string reader and the searches must leave the
 * caller's value alone unless they succeed. Escaping is tested last, by itself and as a round trip
 * through the string reader.
 */
#include "plugin/config/json_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace corvane::plugin {
namespace {

using namespace std::string_literals;

// Vertical tab and form feed are trimmed too, although JSON itself allows only the other four as
// white space.
TEST(JsonScanTest, TrimsTheSixWhitespaceCharactersOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\r\n {\"a\":1} \t", "{\"a\":1}"},
      {"a b", "a b"},
      // Bytes from 128 up (here a non-breaking space) are never whitespace.
      {"\xC2\xA0x", "\xC2\xA0x"},
  };
  for (const auto &[input, expected] : cases) EXPECT_EQ(TrimWhitespace(input), expected) << input;
}

TEST(JsonScanTest, ReadsStringsAndDecodesTheirEscapes) {
  // start is the offset of the opening quote and end the one just past the closing quote: in x "a"
  // y the quotes stand at 2 and 4, so end is 5. end counts source characters, not decoded bytes.
  struct Case {
    std::string text;
    std::size_t start;
    std::string value;
    std::size_t end;
  };
  // The surrogate pair must become one code point: 0x10000 + (0x3D << 10) + 0x200 is 0x1F600, four
  // bytes in UTF-8. Encoding each half alone would give invalid UTF-8. The s suffix on the zero
  // byte keeps it, where a plain literal would convert to an empty string.
  const Case cases[] = {
      {R"("plain")", 0, "plain", 7},
      {R"(x "a" y)", 2, "a", 5},
      {R"("")", 0, "", 2},
      {R"("q\"b\\s\/")", 0, "q\"b\\s/", 11},
      {R"("a\nb\tc\rd\be\ff")", 0, "a\nb\tc\rd\be\ff", 18},
      {R"("\u0041\u00e9\u20AC")", 0, "A\xC3\xA9\xE2\x82\xAC", 20},
      {R"("\ud83d\ude00")", 0, "\xF0\x9F\x98\x80", 14},
      {R"("\u0000")", 0, "\0"s, 8},
      // Bytes from 128 up pass through as they are.
      {"\"caf\xC3\xA9\"", 0, "caf\xC3\xA9", 7},
  };
  for (const auto &c : cases) {
    // The filler shows that the reader replaces the old value and does not append to it.
    std::string value = "untouched";
    std::size_t end = 0;
    ASSERT_TRUE(ReadJsonString(c.text, c.start, value, end)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(end, c.end) << c.text;
  }
}

// A refusal leaves both outputs as they were even when the fault comes late, so decoded text may
// reach the caller only once the closing quote has been read.
TEST(JsonScanTest, RefusesStringsItCannotRead) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},
      {R"("a")", 3},  // start past the end
      {"abc", 0},     // no opening quote
      {R"("unterminated)", 0},
      {R"("ends in \)", 0},
      {R"("\x41")", 0},  // unknown escape
      {R"("\q")", 0},
      {R"("\u12")", 0},  // short unicode escape
      {R"("\u12G4")", 0},
      {R"("\ud83d")", 0},  // high surrogate alone
      {R"("\ud83dx")", 0},
      {R"("\ud83d\u0041")", 0},  // high surrogate followed by no low one
      {R"("\ude00")", 0},        // low surrogate alone
      {"\"line\nbreak\"", 0},    // raw control character
      {"\"tab\there\"", 0},
  };
  for (const auto &[text, start] : cases) {
    std::string value = "untouched";
    std::size_t end = 99;
    EXPECT_FALSE(ReadJsonString(text, start, value, end)) << text;
    EXPECT_EQ(value, "untouched") << text;
    EXPECT_EQ(end, 99u) << text;
  }
}

// Skipping stops after one value and ignores the rest. Brackets inside strings do not count: in
// the first object the brace within quotes is plain text and the value ends at 19. A scalar must
// end at a boundary, so truex fails.
TEST(JsonScanTest, SkipsValuesOfEveryKind) {
  struct Case {
    std::string text;
    std::size_t start;
    bool ok;
    std::size_t end;
  };
  const Case cases[] = {
      {R"("s")", 0, true, 3},
      {R"({"a":[1,{"b":"}"}]} tail)", 0, true, 19},
      {R"([1,"]",[2]],x)", 0, true, 11},
      {"true,", 0, true, 4},
      {"false}", 0, true, 5},
      {"null ]", 0, true, 4},
      {"-12.5e+3 ", 0, true, 8},
      {"0", 0, true, 1},
      {"", 0, false, 0},
      {"1", 1, false, 0},
      {"[1,2", 0, false, 0},
      {R"({"a":"}")", 0, false, 0},
      // Brackets of different kinds must nest.
      {"[{]}", 0, false, 0},
      {"{[}]", 0, false, 0},
      {R"(["\x"])", 0, false, 0},
      // Scalars are tokens of their own, not everything up to the next comma.
      {"tru", 0, false, 0},
      {"truex", 0, false, 0},
      {"01", 0, false, 0},
      {"1.", 0, false, 0},
      {"+1", 0, false, 0},
      {"1 \"b\": 2", 0, true, 1},
      {"NaN", 0, false, 0},
      {",", 0, false, 0},
  };
  for (const auto &c : cases) {
    std::size_t end = 0;
    EXPECT_EQ(SkipJsonValue(c.text, c.start, end), c.ok) << c.text;
    // Rows that fail carry 0 as a filler, so the offset is compared only after success.
    if (c.ok) {
      EXPECT_EQ(end, c.end) << c.text;
    }
  }
}

// The first of two equal names wins, and names are compared after decoding but with their letter
// case. Stray or missing commas are passed over, while a missing colon, an unquoted name or a bad
// scalar makes the document malformed.
TEST(JsonScanTest, FindsMembersOfTheOutermostObjectOnly) {
  struct Case {
    std::string document;
    std::string name;
    JsonScan scan;
    // The raw text of the value, with quotes and escapes; ExtractJsonField gives the decoded
    // string instead.
    std::string value;
  };
  const Case cases[] = {
      {R"({"log":{"level":"info"},"outbounds":[{"tag":"a"}]})", "outbounds", JsonScan::kFound,
       R"([{"tag":"a"}])"},
      {R"({"log":{"outbounds":[1]}})", "outbounds", JsonScan::kAbsent, ""},
      {R"({"route":{"final":"x"}})", "final", JsonScan::kAbsent, ""},
      {" \n{ \"a\" : \"q\\\"\" } ", "a", JsonScan::kFound, R"("q\"")"},
      {R"({"a":1 "b" :  true })", "b", JsonScan::kFound, "true"},
      {R"({"a":[] "b":{}})", "b", JsonScan::kFound, "{}"},
      {R"({,,"a":null,,})", "a", JsonScan::kFound, "null"},
      {R"({"a":1,"a":2})", "a", JsonScan::kFound, "1"},
      {R"({"t\u0061g":"x"})", "tag", JsonScan::kFound, R"("x")"},
      {R"({"Tag":"x"})", "tag", JsonScan::kAbsent, ""},
      {"{}", "a", JsonScan::kAbsent, ""},
      // What cannot be read is never taken for a member, before or after it.
      {"[1]", "a", JsonScan::kMalformed, ""},
      {"{", "a", JsonScan::kMalformed, ""},
      {"", "a", JsonScan::kMalformed, ""},
      {R"({"a":[1,2,"b":3})", "b", JsonScan::kMalformed, ""},
      {R"({"a":1)", "b", JsonScan::kMalformed, ""},
      {R"({"a" 1,"b":2})", "b", JsonScan::kMalformed, ""},
      {R"({a:1,"b":2})", "b", JsonScan::kMalformed, ""},
      {R"({"a":"\z","b":2})", "b", JsonScan::kMalformed, ""},
      // An unchecked scalar would swallow the text up to the next comma and
      // take the nested "route" for an outer member.
      {R"({"mtu":1 "x":{"y":2,"route":{}}})", "route", JsonScan::kAbsent, ""},
      {R"({"mtu":15oo,"route":{}})", "route", JsonScan::kMalformed, ""},
  };
  for (const auto &c : cases) {
    std::string value = "untouched";
    EXPECT_EQ(FindJsonMember(c.document, c.name, value), c.scan) << c.document;
    EXPECT_EQ(value, c.scan == JsonScan::kFound ? c.value : "untouched") << c.document;
  }
}

// Depth counts the open brackets of both kinds around a name, so a member of an object inside an
// array is at depth 2. Without a depth the first match in the text wins: in the transport row that
// is inner, while depth 2 gives outer. Empty text is absent here but malformed for FindJsonMember,
// which needs an object.
TEST(JsonScanTest, ExtractsTheFirstStringMemberAtTheDepthAsked) {
  struct Case {
    std::string text;
    std::string name;
    int depth;
    JsonScan scan;
    std::string value;
  };
  const Case cases[] = {
      {R"([{"type":"direct"},{"type":"vless","tag":"proxy"}])", "tag", 2, JsonScan::kFound,
       "proxy"},
      {R"([{"type":"direct"},{"type":"vless","tag":"proxy"}])", "tag", kAnyJsonDepth,
       JsonScan::kFound, "proxy"},
      // A tag nested inside the first outbound is not that outbound's tag.
      {R"([{"transport":{"tag":"inner"},"tag":"outer"}])", "tag", 2, JsonScan::kFound, "outer"},
      {R"([{"transport":{"tag":"inner"},"tag":"outer"}])", "tag", kAnyJsonDepth, JsonScan::kFound,
       "inner"},
      {R"({"rules":[{"final":"deep"}],"final":"top"})", "final", 1, JsonScan::kFound, "top"},
      {R"({"rules":[{"final":"deep"}]})", "final", 1, JsonScan::kAbsent, ""},
      {R"({"settings":{"vnext":[{"address":"1.2.3.4"}]}})", "address", kAnyJsonDepth,
       JsonScan::kFound, "1.2.3.4"},
      // A member whose value is no string is passed over, also its nested values.
      {R"([{"tag":5},{"tag":{"tag":"x"}},{"tag":"y"}])", "tag", 2, JsonScan::kFound, "y"},
      {R"([{"tag":null}])", "tag", 2, JsonScan::kAbsent, ""},
      // String values are never taken for names.
      {R"(["tag","x"])", "tag", kAnyJsonDepth, JsonScan::kAbsent, ""},
      {R"({"a":"tag","b":"x"})", "tag", kAnyJsonDepth, JsonScan::kAbsent, ""},
      {R"({"t\u0061g":"a\nb"})", "tag", 1, JsonScan::kFound, "a\nb"},
      {R"({"name":"esc\"aped"})", "name", 1, JsonScan::kFound, "esc\"aped"},
      {"", "tag", kAnyJsonDepth, JsonScan::kAbsent, ""},
      {R"({"tag":"unterminated})", "tag", 1, JsonScan::kMalformed, ""},
      {R"({"x":"unterminated, "tag":"a"})", "tag", 1, JsonScan::kMalformed, ""},
      {R"([{"tag":"\q"}])", "tag", 2, JsonScan::kMalformed, ""},
      {R"([{"a":1}})", "tag", 2, JsonScan::kMalformed, ""},
      {R"([{"a":1})", "tag", 2, JsonScan::kMalformed, ""},
  };
  for (const auto &c : cases) {
    std::string value = "untouched";
    EXPECT_EQ(ExtractJsonField(c.text, c.name, value, c.depth), c.scan)
        << c.text << " depth " << c.depth;
    EXPECT_EQ(value, c.scan == JsonScan::kFound ? c.value : "untouched") << c.text;
  }
}

TEST(JsonScanTest, EscapesEveryByteThatJsonNeedsEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\t\x01", "\\t\\u0001"},
      {"\b\f\n\r", "\\b\\f\\n\\r"},
      {"q\"b\\", "q\\\"b\\\\"},
      {"\x1f\x0b", "\\u001f\\u000b"},
      {"\0"s, "\\u0000"},
      {"\x7f\xC3\xA9/", "\x7f\xC3\xA9/"},
  };
  for (const auto &[input, expected] : cases) EXPECT_EQ(EscapeJsonString(input), expected);
}

// In ascending order the bytes from 128 up are not valid UTF-8, so this passes only if neither
// direction checks or repairs the encoding.
TEST(JsonScanTest, EscapedTextReadsBackUnchanged) {
  std::string every;
  // An unsigned char counter would wrap from 255 to 0 and never end the loop.
  for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
  const std::string quoted = "\"" + EscapeJsonString(every) + "\"";
  std::string value;
  std::size_t end = 0;
  ASSERT_TRUE(ReadJsonString(quoted, 0, value, end));
  EXPECT_EQ(value, every);
  EXPECT_EQ(end, quoted.size());
}

}  // namespace
}  // namespace corvane::plugin
