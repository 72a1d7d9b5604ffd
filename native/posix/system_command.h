#pragma once

#include <string>
#include <vector>

#include "native/error_text.h"

namespace corvane::native {

// A system program looked up only in the system's own folders (never through
// PATH), so a privileged caller cannot be pointed at another program.
// Empty when none of them holds it.
std::string FindSystemProgram(const std::string &name);

struct CommandResult {
  bool started = false;
  int exitCode = -1;
  // Standard output and standard error together.
  std::string output;
};

// Runs the program with the arguments as they are (no shell) and waits for
// it, at most `limitMillis`; a program still running then is ended. `input`
// is its standard input.
CommandResult RunSystemCommand(const std::vector<std::string> &arguments,
                               unsigned limitMillis = 10000, const std::string &input = {});

}  // namespace corvane::native
