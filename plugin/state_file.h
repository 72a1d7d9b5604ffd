#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "native/environment.h"

namespace corvane::plugin {

// The four stage fields the application reads as a connection snapshot.
struct StageFields {
  std::string stage = "disconnected";
  std::string activeProfileId;
  std::string lastError;
  std::int64_t connectedAtEpochMillis = 0;
};

inline constexpr std::uint64_t kMaxStateFileBytes = 1048576;

// The text before the last '\' or '/'; empty when there is none.
std::string GetParentDirectory(std::string_view path);
// folder + name, with a separator unless one side is empty or the folder
// already ends in one.
std::string AppendPathSegment(std::string_view folder, std::string_view name);

// <roaming app data>/CorvaneVPN/windows_state.txt; without that folder, beside
// the running executable, and relative when that path is unknown too.
std::string GetStateFilePath(const native::Environment &environment,
                             const std::string &executablePath);

// Four lines "key=value\n"; line breaks inside the texts become blanks.
std::string FormatStateFile(const StageFields &fields);
// Known keys override `fields`; the later of two equal keys wins.
void ParseStateFile(std::string_view content, StageFields &fields);

bool CreateDirectoryChain(const std::string &folder);
// Replaces the file in place: truncated, then one write.
bool WriteStateFile(const std::string &path, std::string_view content);
// False for a missing file or one over 1 MiB.
bool ReadWholeFile(const std::string &path, std::string &content);

}  // namespace corvane::plugin
