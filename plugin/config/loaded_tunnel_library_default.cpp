#include "plugin/config/wireguard_tunnel_library.h"

namespace corvane::plugin {

// Windows ships tunnel.dll beside the runner; its key generator is the one used.
TunnelLibraryApi DefaultTunnelLibrary() {
  return LoadedTunnelLibrary();
}

}  // namespace corvane::plugin
