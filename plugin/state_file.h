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

// The engine words of the state file.
inline constexpr const char *kOpenVpnEngine = "openvpn";
inline constexpr const char *kSingBoxEngine = "sing-box";
inline constexpr const char *kXrayEngine = "xray";

// Preparing, connecting, connected, reconnecting or disconnecting: a tunnel may be up.
bool IsActiveStage(const std::string &stage);

// The text before the last '\' or '/'; empty when there is none.
std::string GetParentDirectory(std::string_view path);
// folder + name, with a separator unless one side is empty or the folder
// already ends in one.
std::string AppendPathSegment(std::string_view folder, std::string_view name);

// <roaming app data>/CorvaneVPN/windows_state.txt; without that folder, beside
// the running executable, and relative when that path is unknown too.
std::string GetStateFilePath(const native::Environment &environment,
                             const std::string &executablePath);

// Four lines "key=value\n", and a fifth "engine=" when an engine is named; line breaks inside
// the texts become blanks. The engine is the one handed to the service that is asked for its
// status (kOpenVpnEngine, kSingBoxEngine or kXrayEngine; none for WireGuard, whose status is
// asked always): a plugin started after a killed application asks the engine it left running.
std::string FormatStateFile(const StageFields &fields, std::string_view engine = {});
// Known keys override `fields` (and `engine` when given); the later of two equal keys wins.
void ParseStateFile(std::string_view content, StageFields &fields, std::string *engine = nullptr);

bool CreateDirectoryChain(const std::string &folder);
// Replaces the file in place: truncated, then one write.
bool WriteStateFile(const std::string &path, std::string_view content);
// False for a missing file or one over 1 MiB.
bool ReadWholeFile(const std::string &path, std::string &content);

}  // namespace corvane::plugin
