#include "native/owned_folder.h"

#include "native/paths.h"

namespace corvane::native {

std::string FolderHandle::Child(const std::string &name) const {
  return CombinePath(path_, name);
}

bool SplitEntryPath(const std::string &path, std::string &parent, std::string &name) {
  const auto slash = path.find_last_of("/\\");
  name = slash == std::string::npos ? path : path.substr(slash + 1);
  parent = slash == std::string::npos ? "." : path.substr(0, slash);
  // An entry right under a root keeps the root: "/x" is not "./x", nor "C:\x" "C:x".
  if (slash != std::string::npos && (parent.empty() || parent.back() == ':')) {
    parent = path.substr(0, slash + 1);
  }
  return !name.empty();
}

}  // namespace corvane::native
