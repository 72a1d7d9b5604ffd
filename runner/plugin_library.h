#pragma once

#include <memory>
#include <string>

#include "embedder/engine.h"
#include "embedder/plugin_registrar.h"

namespace corvane::runner {

// The plugin's shared library, loaded as the runner loads it on Windows: by path, with its one
// exported registration entry looked up by name.
class PluginLibrary {
 public:
  using RegisterEntry = void (*)(CorvanePluginRegistrarRef);

  // Null, with `error` set, when the library cannot be loaded or lacks the entry.
  static std::unique_ptr<PluginLibrary> load(const std::string &path, std::string &error);
  // The library stays mapped: code of the plugin may still be unwinding on the platform
  // thread's last tasks, and the process ends soon after anyway.
  ~PluginLibrary() = default;

  // Calls the entry with the engine's registrar on the platform thread; false when the engine
  // has shut down.
  bool registerWith(embedder::Engine &engine) const;

  const std::string &path() const { return path_; }

 private:
  PluginLibrary(std::string path, RegisterEntry entry) : path_(std::move(path)), entry_(entry) {}

  std::string path_;
  RegisterEntry entry_;
};

// Where the runner finds the plugin: beside its own executable.
std::string defaultPluginPath(const std::string &executableFolder);

}  // namespace corvane::runner
