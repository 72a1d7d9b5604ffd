/*
 * Converts the pipe's frame header to and from its 16 wire bytes and judges the result. Decode
 * accepts any bytes, so IsValid has to pass before the length is relied on.
 */
#include "common/manager_pipe/manager_frame.h"

namespace corvane::manager_pipe {
namespace {

// Shifting makes the byte order independent of the host: 0x00020000 is stored as 0, 0, 2, 0.
void Put(ManagerFrameHeader::Bytes &bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t Get(const ManagerFrameHeader::Bytes &bytes, std::size_t offset) {
  std::uint32_t value = 0;
  // Widened before the shift, since a byte of 0x80 or more shifted by 24 would not fit a signed
  // int.
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
  return value;
}

}  // namespace

ManagerFrameHeader::Bytes ManagerFrameHeader::Encode() const {
  Bytes bytes{};
  Put(bytes, 0, magic);
  Put(bytes, 4, version);
  Put(bytes, 8, code);
  Put(bytes, 12, length);
  return bytes;
}

ManagerFrameHeader ManagerFrameHeader::Decode(const Bytes &bytes) {
  return ManagerFrameHeader{Get(bytes, 0), Get(bytes, 4), Get(bytes, 8), Get(bytes, 12)};
}

// The code is not checked, so an unknown command still passes here.
bool ManagerFrameHeader::IsValid() const {
  return magic == kManagerFrameMagic && version == kManagerFrameVersion &&
         length <= kManagerMaxPayloadBytes;
}

bool ManagerFrameHeader::IsGreeting() const {
  return IsValid() && code == static_cast<std::uint32_t>(ManagerReplyStatus::Ok) && length == 0;
}

ManagerFrameHeader ManagerFrameHeader::Greeting() {
  return ManagerFrameHeader{kManagerFrameMagic, kManagerFrameVersion,
                            static_cast<std::uint32_t>(ManagerReplyStatus::Ok), 0};
}

}  // namespace corvane::manager_pipe
