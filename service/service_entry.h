#pragma once

#include <string>
#include <vector>

namespace corvane::service {

// Exit code of the switches whose implementation this build does not have yet.
inline constexpr int kNotSupportedExitCode = 50;

// The program's command line, the program name first. Returns the exit code.
int RunServiceProgram(const std::vector<std::string> &arguments);

}  // namespace corvane::service
