#pragma once

#include <string>

#include "native/environment.h"

namespace corvane::plugin {

// The plugin starts no engine (the service runs its own installed copies), but
// it refuses a sing-box or Xray start unless a copy of the program can be found
// on the application's side. Each lookup returns the path of the first
// candidate that exists and is no folder, or an empty text; nothing is cached.

inline constexpr char kSingBoxMissingCode[] = "singbox_missing";
inline constexpr char kSingBoxMissingMessage[] =
    "Sing-box executable was not found. Set CORVANE_SINGBOX_PATH to sing-box.exe, add it to PATH, "
    "or bundle it with the Windows app.";
inline constexpr char kXrayMissingCode[] = "xray_missing";
inline constexpr char kXrayMissingMessage[] =
    "Xray executable was not found. Set CORVANE_XRAY_PATH to xray.exe, add it to PATH, or bundle "
    "it with the Windows app.";

// The variable's value; empty when it is unset or empty.
std::string ReadEnvironmentVariable(const native::Environment &environment,
                                    const std::string &name);

// The first folder of PATH that holds the file; empty when none does.
std::string SearchExecutableOnPath(const native::Environment &environment,
                                   const std::string &fileName);

// The folder of the running executable; empty when its path is unknown.
std::string GetExecutableDirectory();

// In the process's environment, beside the running executable.
std::string FindSingBoxExecutable();
std::string FindXrayExecutable();

// The same, with the environment and the application folder given.
std::string FindSingBoxExecutable(const native::Environment &environment,
                                  const std::string &applicationFolder);
std::string FindXrayExecutable(const native::Environment &environment,
                               const std::string &applicationFolder);

}  // namespace corvane::plugin
