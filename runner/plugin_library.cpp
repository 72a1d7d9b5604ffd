/*
 * Opens the plugin's shared library, finds its C registration entry and hands that entry to the
 * engine to be called with a registrar.
 */
#include "runner/plugin_library.h"

#include <dlfcn.h>

namespace corvane::runner {

inline constexpr char kRegisterEntryName[] = "VpnBridgePluginCApiRegisterWithRegistrar";

std::unique_ptr<PluginLibrary> PluginLibrary::load(const std::string &path, std::string &error) {
  // RTLD_NOW makes an unresolved symbol fail here, with a message, rather than at some later call
  // into the plugin.
  void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char *reason = ::dlerror();
    error = "Could not load " + path + ": " + (reason != nullptr ? reason : "unknown error");
    return nullptr;
  }
  auto entry = reinterpret_cast<RegisterEntry>(::dlsym(handle, kRegisterEntryName));
  if (entry == nullptr) {
    error = path + " has no " + kRegisterEntryName;
    ::dlclose(handle);
    return nullptr;
  }
  return std::unique_ptr<PluginLibrary>(new PluginLibrary(path, entry));
}

bool PluginLibrary::registerWith(embedder::Engine &engine) const {
  // The entry is copied into the callback, which therefore does not depend on this object's
  // lifetime.
  return engine.registerPlugins(
      [entry = entry_](embedder::PluginRegistrar &registrar) { entry(registrar.handle()); });
}

std::string defaultPluginPath(const std::string &executableFolder) {
  return executableFolder + "/libvpn_bridge_plugin.so";
}

}  // namespace corvane::runner
