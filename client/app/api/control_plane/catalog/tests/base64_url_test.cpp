/*
 * Pins base64url both ways: encoding always pads, decoding takes padded or unpadded text and gives
 * nullopt for malformed input.
 */
#include "client/app/api/control_plane/catalog/base64_url.h"

#include <gtest/gtest.h>

namespace corvane::api {
namespace {

TEST(Base64UrlTest, EncodesWithTheUrlAlphabetAndPadding) {
  struct Case {
    // A std::string with an explicit length, since the last case starts with a zero byte.
    std::string bytes;
    const char *encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"\xfb\xff", "-_8="},
      {std::string("\x00\xfb\xef", 3), "APvv"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(encodeBase64Url(c.bytes), c.encoded) << c.encoded;
    EXPECT_EQ(decodeBase64Url(c.encoded), c.bytes) << c.encoded;
  }
}

TEST(Base64UrlTest, DecodesUnpaddedTextAndRejectsOtherAlphabets) {
  EXPECT_EQ(decodeBase64Url("Zg"), "f");
  EXPECT_EQ(decodeBase64Url("Zm8"), "fo");
  EXPECT_EQ(decodeBase64Url("-_8"), "\xfb\xff");
  // "Z" and "Zm9vY" leave one character over: 6 bits, too few for a byte.
  for (const char *bad : {"+/8=", "Zg=a", "Z", "Zm9vY", "Zm 9v", "Zg==="}) {
    EXPECT_EQ(decodeBase64Url(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace corvane::api
