#pragma once

#include <functional>
#include <memory>
#include <string>

#include "native/clock.h"
#include "native/environment.h"
#include "native/wireguard_tunnel_library.h"

namespace corvane::service {

inline constexpr std::uint64_t kWireGuardReadLimitBytes = 0x20000;

// True when the [Interface] section sets one of the AmneziaWG keys.
bool HasAmneziaParameters(const std::string &configuration);

// UTF-16 to UTF-8 and back; empty for an empty or unconvertible text.
std::string WideToUtf8(const std::u16string &text);
std::u16string Utf8ToWide(const std::string &text);

// Reads blocks of 4096 bytes until the end or until more than 131072 bytes
// are held; false only when the file cannot be opened.
bool ReadTextFile(const std::string &path, std::string &text);

// The file name without its last extension.
std::string TunnelNameFromPath(const std::string &path);

struct WireGuardHostDependencies {
  std::string serviceFolder;
  std::function<std::unique_ptr<native::TunnelLibrary>(const std::string &path,
                                                       native::ErrorCode &error)>
      loadLibrary = native::LoadTunnelLibrary;
  const native::Environment *environment = &native::ProcessEnvironment();
  native::Clock *clock = &native::DefaultClock();
};

// Host mode: runs the tunnel library's entry on the configuration until the
// per-tunnel service stops. 0 when the entry reported success, else 1.
int RunWireGuardTunnelService(const std::string &configPath,
                              const WireGuardHostDependencies &dependencies);

}  // namespace corvane::service
