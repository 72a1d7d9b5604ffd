#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane::native {

// Result codes of the filtering engine, numbered as the platform's own.
using FirewallResult = std::uint32_t;
inline constexpr FirewallResult kFirewallOk = 0;
inline constexpr FirewallResult kFirewallFilterNotFound = 0x80320003;
inline constexpr FirewallResult kFirewallAlreadyExists = 0x80320009;
inline constexpr FirewallResult kFirewallTransactionInProgress = 0x8032000B;
inline constexpr FirewallResult kFirewallNoTransaction = 0x8032000D;
inline constexpr FirewallResult kFirewallSessionClosed = 0x80320017;
inline constexpr FirewallResult kFirewallFileNotFound = 2;

// The connection-authorisation layers: outbound connects and inbound accepts.
enum class FirewallLayer { ConnectV4, ConnectV6, RecvAcceptV4, RecvAcceptV6 };
enum class FirewallAction { Block, Permit };

enum class FirewallField {
  Flags,           // 32-bit condition flags; matched with FlagsAllSet
  IpProtocol,      // 8-bit
  RemotePort,      // 16-bit
  LocalInterface,  // 64-bit interface identifier
  AppId,           // byte blob from GetAppIdFromFileName
};
enum class FirewallMatch { Equal, FlagsAllSet };

inline constexpr std::uint32_t kFirewallFlagIsLoopback = 0x1;

struct FirewallCondition {
  FirewallField field = FirewallField::Flags;
  FirewallMatch match = FirewallMatch::Equal;
  std::uint64_t value = 0;
  std::string blob;  // AppId only
};

struct FirewallProvider {
  std::string key;
  std::string name;
  std::string description;
  bool persistent = false;
};

struct FirewallSublayer {
  std::string key;
  std::string name;
  std::string description;
  std::string providerKey;
  std::uint16_t weight = 0;
  bool persistent = false;
};

struct FirewallFilter {
  std::uint64_t id = 0;  // assigned by the engine
  std::string name;
  std::string description;
  std::string providerKey;
  std::string sublayerKey;
  FirewallLayer layer = FirewallLayer::ConnectV4;
  FirewallAction action = FirewallAction::Block;
  std::uint8_t weight = 0;
  std::uint32_t flags = 0;
  std::vector<FirewallCondition> conditions;
};

// One open session of the filtering engine. Objects added through a dynamic
// session disappear when it closes (its destruction).
class FirewallSession {
 public:
  virtual ~FirewallSession() = default;
  virtual FirewallResult AddProvider(const FirewallProvider &provider) = 0;
  virtual FirewallResult AddSublayer(const FirewallSublayer &sublayer) = 0;
  virtual FirewallResult BeginTransaction() = 0;
  virtual FirewallResult CommitTransaction() = 0;
  virtual FirewallResult AbortTransaction() = 0;
  virtual FirewallResult AddFilter(const FirewallFilter &filter, std::uint64_t &id) = 0;
  virtual FirewallResult DeleteFilterById(std::uint64_t id) = 0;
  // The engine's identity of a program, for an AppId condition.
  virtual FirewallResult GetAppIdFromFileName(const std::string &path, std::string &appId) = 0;
};

class FirewallEngine {
 public:
  virtual ~FirewallEngine() = default;
  virtual FirewallResult OpenSession(const std::string &name, bool dynamic,
                                     std::unique_ptr<FirewallSession> &session) = 0;
};

enum class PacketDirection { Outbound, Inbound };

// A connection as the authorisation layers see it.
struct FirewallPacket {
  PacketDirection direction = PacketDirection::Outbound;
  bool ipv6 = false;
  bool loopback = false;
  std::uint8_t protocol = 6;
  std::uint16_t remotePort = 0;
  std::uint64_t localInterface = 0;
  std::string program;  // executable path; compared by its engine identity
};

// True when the filters let the packet through: in each sublayer the matching
// filter of the highest weight decides (a block wins a tie), and a block in
// any sublayer wins over permits in others. No matching filter permits.
bool WouldPermit(const std::vector<FirewallFilter> &filters, const FirewallPacket &packet);

// The engine identity of a program: its final path; empty when it is missing.
std::string FirewallAppIdFor(const std::string &path);

}  // namespace corvane::native
