#include "common/text/whitespace.h"

#include <gtest/gtest.h>

namespace corvane::text {
namespace {

struct TrimCase {
  std::string_view input;
  std::string_view blanksAndLineEnds;
  std::string_view ascii;
  std::string_view unicode;
};

// One row per input, one column per rule, so each rule's difference shows.
TEST(TrimTest, EachRuleCutsItsOwnSetFromBothEnds) {
  const TrimCase cases[] = {
      {"", "", "", ""},
      {" \t\r\n", "", "", ""},
      {"\r\n value \t", "value", "value", "value"},
      {"a b", "a b", "a b", "a b"},
      {"\vvalue\f", "\vvalue\f", "value", "value"},
      {"\t\vx", "\vx", "x", "x"},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "x"},
      {"\xEF\xBB\xBF[Interface]", "\xEF\xBB\xBF[Interface]", "\xEF\xBB\xBF[Interface]",
       "[Interface]"},
      {"\xE3\x80\x80 \xE2\x80\xA8y\xE2\x80\x83", "\xE3\x80\x80 \xE2\x80\xA8y\xE2\x80\x83",
       "\xE3\x80\x80 \xE2\x80\xA8y\xE2\x80\x83", "y"},
      // White space inside the text stays under every rule.
      {" a\xC2\xA0\vb ", "a\xC2\xA0\vb", "a\xC2\xA0\vb", "a\xC2\xA0\vb"},
      // A lone lead byte is not white space and must not be cut.
      {"\xC2", "\xC2", "\xC2", "\xC2"},
  };
  for (const TrimCase &c : cases) {
    EXPECT_EQ(Trim(c.input, Spaces::kBlanksAndLineEnds), c.blanksAndLineEnds) << c.input;
    EXPECT_EQ(Trim(c.input, Spaces::kAscii), c.ascii) << c.input;
    EXPECT_EQ(Trim(c.input, Spaces::kUnicode), c.unicode) << c.input;
  }
}

}  // namespace
}  // namespace corvane::text
