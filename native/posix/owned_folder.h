#pragma once

#include "native/owned_folder.h"
#include "native/posix/atomic_replace.h"
#include "native/posix/unique_fd.h"

namespace corvane::native {

// The descriptor of a held folder, for the *at() calls of this platform.
inline int FolderFd(const FolderHandle &folder) {
  return static_cast<int>(folder.Handle());
}

// Opens a regular file of folder for reading, without following a link or
// waiting on a FIFO; invalid for anything else.
UniqueFd OpenRegularFileForReading(const FolderHandle &folder, const std::string &name);

}  // namespace corvane::native
