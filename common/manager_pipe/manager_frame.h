#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::manager_pipe {

// Wire format of the tunnel manager's pipe, shared by the service and the
// plugin: a 16-byte header of four little-endian u32 values (magic, version,
// command or status, payload length), then exactly that many payload bytes.
//
// The exchange on one connection: the client connects; the service checks
// the caller and answers with a greeting (a reply header with status Ok and
// no text), or with its refusal in the greeting's place; only after reading
// the greeting does the client write its request, and then it reads the
// reply. Bytes the service finds before it has greeted were written before
// the check could vouch for their writer, and the caller is refused.
inline constexpr std::uint32_t kManagerFrameMagic = 0x43564E54;
inline constexpr std::uint32_t kManagerFrameVersion = 1;
inline constexpr std::uint32_t kManagerMaxPayloadBytes = 131072;
inline constexpr std::size_t kManagerFrameHeaderBytes = 16;

enum class ManagerCommand : std::uint32_t {
  Ping = 1,
  WireGuardStart = 2,
  WireGuardStop = 3,
  WireGuardStatus = 4,
  OpenVpnStart = 5,
  OpenVpnStop = 6,
  OpenVpnStatus = 7,
  SingBoxStart = 8,
  SingBoxStop = 9,
  SingBoxStatus = 10,
  XrayStart = 11,
  XrayStop = 12,
  XrayStatus = 13,
  KillSwitchSet = 14,
  KillSwitchStatus = 15,
};

// Payload of a stop that is part of a connect, a switch or a reconnect: the
// tunnel is still wanted and the kill switch keeps blocking. An empty payload
// is the user's own stop, which lifts the block.
inline constexpr std::string_view kInternalStopPayload = "internal";

enum class ManagerReplyStatus : std::uint32_t {
  Ok = 0,
  Rejected = 1,
  Failed = 2,
};

struct ManagerFrameHeader {
  std::uint32_t magic = kManagerFrameMagic;
  std::uint32_t version = kManagerFrameVersion;
  std::uint32_t code = 0;  // a ManagerCommand in a request, a ManagerReplyStatus in a reply
  std::uint32_t length = 0;

  using Bytes = std::array<unsigned char, kManagerFrameHeaderBytes>;

  Bytes Encode() const;
  static ManagerFrameHeader Decode(const Bytes &bytes);
  // Magic and version right, and the length within the limit.
  bool IsValid() const;
  // The service's greeting: status Ok with no text.
  bool IsGreeting() const;
  static ManagerFrameHeader Greeting();
};

}  // namespace corvane::manager_pipe
