#pragma once

#include <memory>
#include <string>

#include "native/openvpn_core.h"

namespace corvane::native {

inline constexpr char kOpenVpnCoreLibraryFile[] = "openvpn-core.dll";

// Which OpenVPN stands behind the core layer, decided by the library file in
// the service's folder as the WireGuard tunnel library is: a file whose text
// begins with "openvpn-program" runs Debian's openvpn program
// (MakeOpenVpnProgramRuntime); without the file, or with any other text, the
// scripted stand-in runs.
std::shared_ptr<OpenVpnCoreContext> LoadOpenVpnCoreContext(const std::string &serviceFolder);

}  // namespace corvane::native
