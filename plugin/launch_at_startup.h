#pragma once

#include <string>

#include "native/run_key.h"

namespace corvane::plugin {

inline constexpr char kRunValueName[] = "CorvaneVPN";

// The quoted executable path and " --startup"; empty when the path is unknown.
std::string BuildStartupCommand(const std::string &executablePath);

// True when the Run value is a string that holds the executable's path
// exactly (letter case included).
bool GetLaunchAtStartup(native::RunKey &runKey, const std::string &executablePath);

// Writes or removes the Run value; false with the error text.
bool SetLaunchAtStartup(native::RunKey &runKey, const std::string &executablePath, bool enabled,
                        std::string &error);

}  // namespace corvane::plugin
