#include <gtest/gtest.h>

#include "client/vpn_domain/whitespace.h"

namespace corvane::domain {
namespace {

TEST(WhitespaceTest, TrimsAsciiAndUnicodeSpaceFromBothEnds) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\r\n\v\fa b\n", "a b"},
      {"\xC2\xA0x\xC2\xA0", "x"},
      {"\xEF\xBB\xBF[Interface]", "[Interface]"},
      {"\xE3\x80\x80\xE2\x80\xA8 y \xE2\x80\x83", "y"},
      {"a\xC2\xA0"
       "b",
       "a\xC2\xA0"
       "b"},
      // A lone lead byte is not white space and must not be cut.
      {"\xC2", "\xC2"},
      {"\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto &[input, expected] : cases) {
    EXPECT_EQ(trimWhitespace(input), expected) << input;
    EXPECT_EQ(isBlank(input), expected.empty()) << input;
  }
}

}  // namespace
}  // namespace corvane::domain
