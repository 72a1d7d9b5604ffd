#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "common/files/atomic_file.h"

namespace corvane::files {

// Fills the temporary file through its descriptor; false with the error when
// it could not.
using FillTemporaryFile = std::function<bool(int fd, std::error_code &error)>;

struct AtomicReplacement {
  // The folder the file is in, held open by the caller: whatever happens to
  // the folder's path meanwhile, the file is replaced in this folder.
  int folderFd = -1;
  // The file's name in the folder. A link of that name is replaced, never
  // followed.
  std::string name;
  // Empty: a fresh hidden name beside the file (".<name>.XXXXXX"), so
  // writers of the same file never meet. Otherwise this fixed name, whose
  // entry is removed first, whatever it is, and never followed, so nobody
  // who held it open reaches the new file.
  std::string temporary;
  // Given to the temporary file before its first byte.
  mode_t mode = 0600;
};

// Replaces the file in one step, so a reader (or a restart after a crash)
// sees either the previous file or the whole new one: the temporary file is
// created exclusively, this process's own, filled, flushed, renamed over the
// file, and the folder is flushed. On failure the file is untouched, the
// temporary file is gone, and `failedAt` (when given) names the step.
bool ReplaceFileInFolder(const AtomicReplacement &replacement, const FillTemporaryFile &fill,
                         std::error_code &error, AtomicWriteStep *failedAt = nullptr);

// Writes all the bytes, however many calls it takes.
bool WriteAll(int fd, std::string_view bytes, std::error_code &error);

// WriteAll into a fresh file, then checks the file holds exactly that many bytes.
bool WriteWholeFile(int fd, std::string_view contents, std::error_code &error);

// Makes the open file this process's own (its group too) with exactly `mode`,
// whatever the umask or a set-group folder made of it.
bool TakeOwnership(int fd, mode_t mode);

}  // namespace corvane::files
