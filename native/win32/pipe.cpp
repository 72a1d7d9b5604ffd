#include "native/pipe.h"

namespace corvane::native {

std::string PipeFolder(const Environment &environment) {
  std::string folder = environment.Get("CORVANE_PIPE_DIR").value_or("");
  return folder.empty() ? "\\\\.\\pipe" : folder;
}

// A pipe name may hold backslashes of its own, so a folder below \\.\pipe
// keeps tests' pipes apart from the service's.
std::string PipePath(const std::string &name, const Environment &environment) {
  std::string folder = PipeFolder(environment);
  if (folder.back() != '\\') folder += '\\';
  return folder + name;
}

}  // namespace corvane::native
