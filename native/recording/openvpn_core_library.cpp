/*
 * Builds an OpenVPN context and attaches the program runtime only if the library file in the
 * service folder begins with the word openvpn-program; otherwise the context comes back without
 * one.
 */
#include "native/openvpn_core_library.h"

#include <fstream>

#include "native/paths.h"
#include "native/posix/openvpn_program.h"

namespace corvane::native {

std::shared_ptr<OpenVpnCoreContext> LoadOpenVpnCoreContext(const std::string &serviceFolder) {
  auto context = std::make_shared<OpenVpnCoreContext>();
  if (serviceFolder.empty()) return context;
  std::ifstream file(CombinePath(serviceFolder, kOpenVpnCoreLibraryFile));
  std::string word;
  if (file >> word && word == "openvpn-program") context->runtime = MakeOpenVpnProgramRuntime();
  return context;
}

}  // namespace corvane::native
