/*
 * Fills TunnelLibraryApi with two lambdas over the native shared-library calls, one loading by
 * path, the other casting a named entry to the key generator's type.
 */
#include "native/shared_library.h"
#include "plugin/config/wireguard_tunnel_library.h"

namespace corvane::plugin {

TunnelLibraryApi LoadedTunnelLibrary() {
  return {
      [](const std::string &path, std::string &errorText) {
        return native::LoadSharedLibrary(path, errorText);
      },
      [](void *library, const std::string &name) {
        return reinterpret_cast<WireGuardGenerateKeypairEntry>(
            native::FindSharedLibraryEntry(library, name));
      },
  };
}

}  // namespace corvane::plugin
