#pragma once

#include <string>

#include "native/known_folders.h"
#include "native/paths.h"

namespace corvane::service {

// Where the recording service program keeps the access lists it applied: one folder for the
// installer run by hand and the service the service manager starts, which share no memory.
inline std::string RecordedAccessListsFolder() {
  return native::CombinePath(native::GetKnownFolderPath(native::KnownFolder::ProgramData),
                             "CorvaneVPN-recorded-access-lists");
}

}  // namespace corvane::service
