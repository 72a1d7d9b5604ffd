#include "native/ip_address.h"

#include <gtest/gtest.h>

namespace corvane::native {
namespace {

// The loopback check of the engine documents reads addresses through this parser, so the
// Windows one must take and refuse what the engines' forms hold as glibc's does.
TEST(Win32IpAddressTest, ReadsBothFamiliesAndRefusesTheRest) {
  struct Case {
    const char *text;
    std::optional<std::vector<unsigned char>> bytes;
  } cases[] = {
      {"127.0.0.1", std::vector<unsigned char>{127, 0, 0, 1}},
      {"10.8.0.254", std::vector<unsigned char>{10, 8, 0, 254}},
      {"::1", std::vector<unsigned char>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"fe80::a:1",
       std::vector<unsigned char>{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xa, 0, 1}},
      {"::ffff:127.0.0.1",
       std::vector<unsigned char>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1}},
      {"", std::nullopt},
      {"localhost", std::nullopt},
      {"127.1", std::nullopt},
      {"0x7f.0.0.1", std::nullopt},
      {"127.0.0.1 ", std::nullopt},
      {"256.0.0.1", std::nullopt},
      {"[::1]", std::nullopt},
      {"::1%1", std::nullopt},
  };
  for (const auto &item : cases) {
    EXPECT_EQ(ParseIpAddress(item.text), item.bytes) << '"' << item.text << '"';
  }
}

}  // namespace
}  // namespace corvane::native
