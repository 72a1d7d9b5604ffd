#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "native/environment.h"
#include "native/error_text.h"

namespace corvane::native {

inline constexpr char kTunnelServiceEntryName[] = "WireGuardTunnelService";

// tunnel.dll's entry: the configuration path in; nonzero on success.
using TunnelServiceEntry = std::int32_t (*)(const char16_t *configPath);
// awg-tunnel.dll's entry: the configuration text and the tunnel name in;
// nonzero on success.
using AmneziaTunnelServiceEntry = std::uint8_t (*)(const char16_t *configText,
                                                   const char16_t *tunnelName);

// A loaded tunnel library. Its entries run the per-tunnel service: they
// register with the service manager, bring the tunnel up and return when the
// service is stopped.
class TunnelLibrary {
 public:
  virtual ~TunnelLibrary() = default;
  // The entry's address (to be cast to its shape), or null with the error.
  virtual void *FindEntry(const std::string &name, ErrorCode &error) = 0;
};

// UTF-16 text as the entries receive it, to UTF-8; an unpaired surrogate
// becomes U+FFFD.
std::string NarrowEntryText(const char16_t *text);

// True when the file is a shared object of this platform (an ELF file here, a PE image
// marked as a DLL on Windows): the real tunnel library rather than a stand-in.
bool IsSharedObjectFile(const std::string &path);

// Loads the library file. On Windows only a DLL image given by its full path is loaded,
// with its imports from its own folder and System32; anything else is refused. Here, a
// shared object of this platform (the tunnel
// library built here, which runs real WireGuard interfaces on wireguard-go)
// is loaded as it is. Any other file stands in for a library, and its text
// may ask for a fault:
//   "fail-load"   the load fails
//   "no-entry"    the entry is missing
//   "fail-entry"  the entry returns 0 at once, without running a service
//   "stop-fails"  the entry reports stopped and returns 0 when stopped
// Otherwise the entry reports the service running, holds an adapter named
// after the tunnel (with the configuration's first IPv4 address) among the
// stand-in adapters, writes what it did to log.bin beside the configuration,
// and returns nonzero once the service is stopped. awg-tunnel.dll gives the
// AmneziaWG shape, every other name the plain one.
std::unique_ptr<TunnelLibrary> LoadTunnelLibrary(const std::string &path, ErrorCode &error);

}  // namespace corvane::native
