#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace corvane::native {

// Where nft looks up the cgroup paths it is given.
inline constexpr char kNftCgroupRoot[] = "/sys/fs/cgroup";

// The mount point of the cgroup version 2 hierarchy (mounted from its root);
// empty when none is mounted.
std::string FindCgroupHierarchy();
// This process's cgroup in that hierarchy ("/" for its root).
std::string OwnCgroup();

// A cgroup (version 2) of the programs the firewall lets through: a child of
// the cgroup this process runs in, named with a prefix and this process's id.
// A process joins it whole, and the processes it starts afterwards are born
// in it; sockets keep the cgroup of the process that made them.
class ProgramGroup {
 public:
  // Makes the group (removing groups of the prefix whose process has ended);
  // nullptr with the reason when there is no version 2 hierarchy below
  // kNftCgroupRoot or the group cannot be made.
  static std::unique_ptr<ProgramGroup> Create(const std::string &prefix, std::string &error);
  // Takes this process out again and removes the group when nothing is left in it.
  ~ProgramGroup();
  ProgramGroup(const ProgramGroup &) = delete;
  ProgramGroup &operator=(const ProgramGroup &) = delete;

  bool Join(pid_t pid, std::string &error) const;
  // Moves every running process of the program (by the final path of its
  // executable) into the group; how many were moved. Only sockets they make
  // afterwards carry the group.
  int JoinProcessesOf(const std::string &executable) const;

  const std::string &Folder() const { return folder_; }
  // The group's path as nft names it (relative to kNftCgroupRoot) and its
  // depth in the hierarchy, the `level` nft matches at.
  const std::string &NftPath() const { return nftPath_; }
  int Level() const { return level_; }

 private:
  ProgramGroup(std::string folder, std::string parent, std::string nftPath, int level)
      : folder_(std::move(folder)),
        parent_(std::move(parent)),
        nftPath_(std::move(nftPath)),
        level_(level) {}

  std::string folder_;
  std::string parent_;
  std::string nftPath_;
  int level_ = 0;
};

}  // namespace corvane::native
