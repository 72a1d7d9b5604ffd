/*
 * Maps a folder kind to a POSIX path, trying environment overrides first and fixed or home-based
 * defaults after. An unset variable and an empty one count alike, and an empty result means no
 * path could be worked out.
 */
#include "native/known_folders.h"

#include <pwd.h>
#include <unistd.h>

namespace corvane::native {
namespace {

std::string NonEmpty(const Environment &environment, const char *name) {
  return environment.Get(name).value_or("");
}

std::string HomeFolder(const Environment &environment) {
  std::string home = NonEmpty(environment, "HOME");
  if (!home.empty()) return home;
  passwd entry{};
  passwd *found = nullptr;
  char buffer[4096];
  // A user without an entry still returns 0, with found left null. The strings point into buffer,
  // so pw_dir is copied out on return.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

}  // namespace

std::string GetKnownFolderPath(KnownFolder folder, const Environment &environment) {
  switch (folder) {
    case KnownFolder::ProgramFiles: {
      std::string path = NonEmpty(environment, "CORVANE_PROGRAM_FILES_DIR");
      return path.empty() ? "/opt" : path;
    }
    case KnownFolder::ProgramData: {
      std::string path = NonEmpty(environment, "CORVANE_PROGRAM_DATA_DIR");
      return path.empty() ? "/var/lib" : path;
    }
    case KnownFolder::RoamingAppData: {
      std::string path = NonEmpty(environment, "CORVANE_APP_DATA_DIR");
      if (!path.empty()) return path;
      path = NonEmpty(environment, "XDG_CONFIG_HOME");
      // A relative value is skipped: "conf" falls through to the home folder.
      if (!path.empty() && path.front() == '/') return path;
      std::string home = HomeFolder(environment);
      return home.empty() ? std::string() : home + "/.config";
    }
  }
  return {};
}

}  // namespace corvane::native
