#pragma once

#include <string>

#include "native/paths.h"

namespace corvane::native {

// A fresh private folder under the system's temporary folder, removed with
// everything in it when the owner goes out of scope.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string &prefix = "corvane");
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder &) = delete;
  TemporaryFolder &operator=(const TemporaryFolder &) = delete;

  const std::string &Path() const { return path_; }
  std::string Child(const std::string &name) const { return CombinePath(path_, name); }

 private:
  std::string path_;
};

}  // namespace corvane::native
