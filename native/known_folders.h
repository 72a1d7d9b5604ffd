#pragma once

#include <string>

#include "native/environment.h"

namespace corvane::native {

enum class KnownFolder { ProgramFiles, ProgramData, RoamingAppData };

// Roots come from CORVANE_PROGRAM_FILES_DIR, CORVANE_PROGRAM_DATA_DIR and
// CORVANE_APP_DATA_DIR, else /opt, /var/lib and the user's XDG config folder.
// Empty when no path can be found (no HOME for the app-data folder).
std::string GetKnownFolderPath(KnownFolder folder,
                               const Environment &environment = ProcessEnvironment());

}  // namespace corvane::native
