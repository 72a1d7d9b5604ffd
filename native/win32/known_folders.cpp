#include "native/known_folders.h"

#include <windows.h>
// After windows.h: the shell's folder calls need its types.
#include <knownfolders.h>
#include <shlobj.h>

#include "native/win32/wide_text.h"

namespace corvane::native {
namespace {

// The shell's own folder, never created here; empty when the shell has none.
std::string ShellFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path != nullptr) {
    folder = win32::Narrow(path);
  }
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

// The same overrides as on every platform, so tests and the run scripts choose the roots;
// else the shell's known folders.
std::string GetKnownFolderPath(KnownFolder folder, const Environment &environment) {
  const auto chosen = [&](const char *name) { return environment.Get(name).value_or(""); };
  std::string path;
  switch (folder) {
    case KnownFolder::ProgramFiles:
      path = chosen("CORVANE_PROGRAM_FILES_DIR");
      return path.empty() ? ShellFolder(FOLDERID_ProgramFiles) : path;
    case KnownFolder::ProgramData:
      path = chosen("CORVANE_PROGRAM_DATA_DIR");
      return path.empty() ? ShellFolder(FOLDERID_ProgramData) : path;
    case KnownFolder::RoamingAppData:
      path = chosen("CORVANE_APP_DATA_DIR");
      return path.empty() ? ShellFolder(FOLDERID_RoamingAppData) : path;
  }
  return {};
}

}  // namespace corvane::native
