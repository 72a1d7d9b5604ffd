/*
 * Joins, splits and compares paths, working on the text alone except for the comparison, which
 * goes through ResolveFinalPath.
 */
#include "native/paths.h"

namespace corvane::native {

std::string CombinePath(const std::string &folder, const std::string &name) {
  if (folder.empty()) return name;
  if (name.empty()) return folder;
  if (folder.back() == '/' || folder.back() == '\\') return folder + name;
  return folder + kPathSeparator + name;
}

std::string ParentDirectory(const std::string &path) {
  const auto slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return {};
  return path.substr(0, slash);
}

bool PathsReferToSameFile(const std::string &left, const std::string &right) {
  std::string leftFinal;
  std::string rightFinal;
  // Both must resolve first, so a missing path equals nothing, not even itself, and PathsEqual
  // sees only resolved paths.
  return ResolveFinalPath(left, leftFinal) && ResolveFinalPath(right, rightFinal) &&
         PathsEqual(leftFinal, rightFinal);
}

}  // namespace corvane::native
