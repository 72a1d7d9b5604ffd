/*
 * Finds the sing-box and Xray executables. For each engine, the path from an environment variable
 * comes first, then fixed places under the application folder, then its bundled assets, and PATH
 * last. The first candidate that exists as a file wins, and an empty string means none was found.
 * The overloads without arguments use the process environment and the folder of the running
 * module.
 */
#include "plugin/config/engine_executable_lookup.h"

#include <initializer_list>

#include "native/files.h"
#include "native/paths.h"

namespace corvane::plugin {
namespace {

// The longest path the sing-box search on PATH accepts, a Windows MAX_PATH.
constexpr std::size_t kSingBoxSearchLimit = 260;

std::string Join(std::string folder, std::initializer_list<const char *> segments) {
  for (const char *segment : segments) folder = native::CombinePath(folder, segment);
  return folder;
}

// The bundled-assets folder the desktop build ships engines in.
std::string AssetsBinFolder(const std::string &applicationFolder) {
  return Join(applicationFolder, {"data", "velkit_assets", "assets", "bin", "windows"});
}

// The order of the list is the priority. All candidates are built before the first is tested, but
// testing stops at the first hit.
std::string FirstFile(std::initializer_list<std::string> candidates) {
  for (const std::string &candidate : candidates) {
    if (native::ExistsAsFile(candidate)) return candidate;
  }
  return {};
}

}  // namespace

// An unset variable and one set to an empty text look the same to the caller.
std::string ReadEnvironmentVariable(const native::Environment &environment,
                                    const std::string &name) {
  return environment.Get(name).value_or(std::string());
}

std::string SearchExecutableOnPath(const native::Environment &environment,
                                   const std::string &fileName) {
  return native::FindProgramOnPath(environment, fileName);
}

std::string GetExecutableDirectory() {
  return native::ParentDirectory(native::GetModuleFilePath());
}

std::string FindSingBoxExecutable(const native::Environment &environment,
                                  const std::string &applicationFolder) {
  const std::string assets = AssetsBinFolder(applicationFolder);
  std::string found = FirstFile({
      ReadEnvironmentVariable(environment, "CORVANE_SINGBOX_PATH"),
      Join(applicationFolder, {"sing-box.exe"}),
      Join(applicationFolder, {"bin", "sing-box.exe"}),
      Join(assets, {"sing-box.exe"}),
      Join(assets, {"x64", "sing-box.exe"}),
  });
  if (!found.empty()) return found;
  found = SearchExecutableOnPath(environment, "sing-box.exe");
  // The limit applies only to the PATH result, not to the candidates above: 259 bytes pass, 260
  // give an empty string, as if nothing had been found.
  return found.size() < kSingBoxSearchLimit ? found : std::string();
}

// Same order as for sing-box, with two more places in the application folder: corvane-xray.exe,
// which is tried after xray.exe, and an xray subfolder. The PATH result has no length limit here.
std::string FindXrayExecutable(const native::Environment &environment,
                               const std::string &applicationFolder) {
  const std::string assets = AssetsBinFolder(applicationFolder);
  const std::string found = FirstFile({
      ReadEnvironmentVariable(environment, "CORVANE_XRAY_PATH"),
      Join(applicationFolder, {"xray.exe"}),
      Join(applicationFolder, {"corvane-xray.exe"}),
      Join(applicationFolder, {"xray", "xray.exe"}),
      Join(applicationFolder, {"bin", "xray.exe"}),
      Join(assets, {"xray.exe"}),
      Join(assets, {"x64", "xray.exe"}),
  });
  return found.empty() ? SearchExecutableOnPath(environment, "xray.exe") : found;
}

std::string FindSingBoxExecutable() {
  return FindSingBoxExecutable(native::ProcessEnvironment(), GetExecutableDirectory());
}

std::string FindXrayExecutable() {
  return FindXrayExecutable(native::ProcessEnvironment(), GetExecutableDirectory());
}

}  // namespace corvane::plugin
