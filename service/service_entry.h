#pragma once

#include <string>
#include <vector>

namespace corvane::service {

// The program's command line, the program name first. Returns the exit code.
int RunServiceProgram(const std::vector<std::string> &arguments);

}  // namespace corvane::service
