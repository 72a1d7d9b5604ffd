/*
 * Pins the header's wire bytes with literal arrays, then checks the round trip and the validity
 * rules. The literals matter because a byte order swapped in both Encode and Decode would survive
 * the round trip unnoticed.
 */
#include "common/manager_pipe/manager_frame.h"

#include <gtest/gtest.h>

namespace corvane::manager_pipe {
namespace {

TEST(ManagerFrameTest, EncodesLittleEndianWireBytes) {
  const ManagerFrameHeader ping{kManagerFrameMagic, 1, 1, 0};
  // The magic 0x43564E54 goes out lowest byte first, as 54 4E 56 43.
  const ManagerFrameHeader::Bytes expectedPing = {0x54, 0x4E, 0x56, 0x43, 1, 0, 0, 0,
                                                  1,    0,    0,    0,    0, 0, 0, 0};
  EXPECT_EQ(ping.Encode(), expectedPing);

  // The length 0x00020000 is 131072, the largest allowed; its one set byte lands third in the
  // field, so a reversed order would show.
  const ManagerFrameHeader reply{kManagerFrameMagic, 1, 2, 0x00020000};
  const ManagerFrameHeader::Bytes expectedReply = {0x54, 0x4E, 0x56, 0x43, 1, 0, 0, 0,
                                                   2,    0,    0,    0,    0, 0, 2, 0};
  EXPECT_EQ(reply.Encode(), expectedReply);

  const ManagerFrameHeader::Bytes expectedGreeting = {0x54, 0x4E, 0x56, 0x43, 1, 0, 0, 0,
                                                      0,    0,    0,    0,    0, 0, 0, 0};
  EXPECT_EQ(ManagerFrameHeader::Greeting().Encode(), expectedGreeting);
  EXPECT_TRUE(ManagerFrameHeader::Decode(expectedGreeting).IsGreeting());
  // Each of these two breaks one condition: the first has a code other than Ok, the second
  // announces five bytes of text.
  EXPECT_FALSE((ManagerFrameHeader{kManagerFrameMagic, 1, 1, 0}.IsGreeting()));
  EXPECT_FALSE((ManagerFrameHeader{kManagerFrameMagic, 1, 0, 5}.IsGreeting()));
}

TEST(ManagerFrameTest, DecodesWhatItEncodes) {
  // Deliberately not a valid header: magic, version and length are all out of bounds, which shows
  // that Decode passes values through without judging them.
  const ManagerFrameHeader header{0x01020304, 7, 0xA0B0C0D0, 131073};
  const ManagerFrameHeader decoded = ManagerFrameHeader::Decode(header.Encode());
  EXPECT_EQ(decoded.magic, header.magic);
  EXPECT_EQ(decoded.version, header.version);
  EXPECT_EQ(decoded.code, header.code);
  EXPECT_EQ(decoded.length, header.length);
}

struct ValidityCase {
  ManagerFrameHeader header;
  bool valid;
};

class ManagerFrameValidityTest : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(ManagerFrameValidityTest, ChecksMagicVersionAndLength) {
  EXPECT_EQ(GetParam().header.IsValid(), GetParam().valid);
}

// The lengths 131072 and 131073 sit on either side of the limit. Code 99 names no command yet
// passes, because IsValid ignores the code. The last magic is the right one with its bytes
// reversed. The index in the name tells which row failed.
INSTANTIATE_TEST_SUITE_P(Headers, ManagerFrameValidityTest,
                         ::testing::Values(ValidityCase{{kManagerFrameMagic, 1, 1, 0}, true},
                                           ValidityCase{{kManagerFrameMagic, 1, 99, 131072}, true},
                                           ValidityCase{{kManagerFrameMagic, 1, 1, 131073}, false},
                                           ValidityCase{{kManagerFrameMagic, 0, 1, 0}, false},
                                           ValidityCase{{kManagerFrameMagic, 2, 1, 0}, false},
                                           ValidityCase{{0x544E5643, 1, 1, 0}, false}),
                         [](const auto &info) { return "Header" + std::to_string(info.index); });

}  // namespace
}  // namespace corvane::manager_pipe
