/*
 * Builds the path of a named pipe's socket from a folder the environment can override.
 */
#include "native/pipe.h"

#include "native/paths.h"

namespace corvane::native {

std::string PipeFolder(const Environment &environment) {
  std::string folder = environment.Get("CORVANE_PIPE_DIR").value_or("");
  // A variable set to nothing counts as unset.
  return folder.empty() ? "/run/corvanevpn" : folder;
}

std::string PipePath(const std::string &name, const Environment &environment) {
  return CombinePath(PipeFolder(environment), name);
}

}  // namespace corvane::native
