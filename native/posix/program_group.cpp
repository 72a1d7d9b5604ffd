/*
 * Makes a cgroup version 2 child group that nft can match by path, moves processes into it and
 * takes it down again. Create finds the mounted hierarchy and this process's own cgroup, then
 * derives two paths from them: the folder used for file operations and the path relative to
 * kNftCgroupRoot. Joining means writing a process id to the group's cgroup.procs, and
 * JoinProcessesOf does that through Join for each match in /proc. The destructor moves this
 * process back to the parent first, because the kernel refuses to remove a group that still has
 * members.
 */
#include "native/posix/program_group.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace corvane::native {
namespace {}  // namespace

// A mountinfo line such as "30 23 0:26 / /sys/fs/cgroup rw shared:4 - cgroup2 cgroup2 rw" gives
// the type cgroup2, the root "/" and the point /sys/fs/cgroup.
std::string FindCgroupHierarchy() {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    // The number of optional fields before the separator varies, so the type is read from behind
    // it rather than by position.
    const auto separator = line.find(" - ");
    if (separator == std::string::npos) continue;
    std::istringstream tail(line.substr(separator + 3));
    std::string type;
    tail >> type;
    if (type != "cgroup2") continue;
    std::istringstream head(line.substr(0, separator));
    std::string id, parent, device, root, point;
    head >> id >> parent >> device >> root >> point;
    // Escaped blanks and the like: no path nft could be given either.
    if (root == "/" && point.find('\\') == std::string::npos) return point;
  }
  return {};
}

// The version 2 entry has the hierarchy number 0 and no controller list: "0::/user.slice" gives
// "/user.slice".
std::string OwnCgroup() {
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  while (std::getline(groups, line)) {
    if (line.rfind("0::", 0) == 0) return line.substr(3);
  }
  return {};
}

namespace {

// The flush makes the kernel take or refuse the text before the stream state is read; otherwise a
// refusal would come only when the file closes, after the result is settled.
bool WriteText(const std::string &path, const std::string &text) {
  std::ofstream file(path);
  file << text << std::flush;
  return static_cast<bool>(file);
}

// Groups of the prefix whose process is gone; a group something still runs
// in is refused by the kernel and stays.
void RemoveAbandoned(const std::string &parent, const std::string &prefix) {
  DIR *folder = ::opendir(parent.c_str());
  if (folder == nullptr) return;
  // Names are gathered first and removed after the listing is closed, so the folder does not
  // change while it is read.
  std::vector<std::string> abandoned;
  while (const dirent *entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size()) continue;
    const std::string pid = name.substr(prefix.size());
    if (!std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
    struct stat info {};
    if (::stat(("/proc/" + pid).c_str(), &info) != 0) abandoned.push_back(name);
  }
  ::closedir(folder);
  for (const auto &name : abandoned) ::rmdir((parent + "/" + name).c_str());
}

bool SafePathText(const std::string &text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '@' || c == ':';
  });
}

}  // namespace

std::unique_ptr<ProgramGroup> ProgramGroup::Create(const std::string &prefix, std::string &error) {
  const std::string hierarchy = FindCgroupHierarchy();
  const std::string own = OwnCgroup();
  if (hierarchy.empty() || own.empty() || own[0] != '/') {
    error = "no cgroup version 2 hierarchy is mounted";
    return nullptr;
  }
  const std::string root = kNftCgroupRoot;
  // The added slash keeps a sibling such as /sys/fs/cgroup2 from passing as a folder below the
  // root.
  if (hierarchy != root && hierarchy.rfind(root + "/", 0) != 0) {
    error = "the cgroup version 2 hierarchy is not below " + root;
    return nullptr;
  }
  const std::string parent = hierarchy + (own == "/" ? "" : own);
  const std::string name = prefix + std::to_string(::getpid());
  const std::string folder = parent + "/" + name;
  // The hierarchy below /sys/fs/cgroup, then the group inside it.
  std::string nftPath = hierarchy.substr(root.size()) + (own == "/" ? "" : own) + "/" + name;
  // With the hierarchy at /sys/fs/cgroup/unified, the cgroup /user.slice and the name app-812,
  // this leaves "unified/user.slice/app-812".
  nftPath.erase(0, nftPath.find_first_not_of('/'));
  if (!SafePathText(nftPath)) {
    error = "the cgroup path " + nftPath + " holds characters nft is not given";
    return nullptr;
  }
  RemoveAbandoned(parent, prefix);
  // A group already there under this process's id is used again.
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    error = "could not make the cgroup " + folder + ": " + std::strerror(errno);
    return nullptr;
  }
  const std::string inside = (own == "/" ? "" : own) + "/" + name;
  // Counted from the hierarchy's own root, not from kNftCgroupRoot: "/user.slice/app-812" is level
  // 2 wherever the hierarchy is mounted.
  const int level = static_cast<int>(std::count(inside.begin(), inside.end(), '/'));
  return std::unique_ptr<ProgramGroup>(new ProgramGroup(folder, parent, nftPath, level));
}

ProgramGroup::~ProgramGroup() {
  std::ifstream members(folder_ + "/cgroup.procs");
  pid_t member = 0;
  while (members >> member) {
    if (member == ::getpid()) {
      WriteText(parent_ + "/cgroup.procs", std::to_string(member));
      break;
    }
  }
  // Refused while a child or the desktop program still runs in it.
  ::rmdir(folder_.c_str());
}

bool ProgramGroup::Join(pid_t pid, std::string &error) const {
  // Zero must not reach the file, since the kernel takes it to mean the writing process.
  if (pid <= 0 || !WriteText(folder_ + "/cgroup.procs", std::to_string(pid))) {
    error = "could not move process " + std::to_string(pid) + " into " + folder_;
    return false;
  }
  return true;
}

int ProgramGroup::JoinProcessesOf(const std::string &executable) const {
  if (executable.empty()) return 0;
  DIR *processes = ::opendir("/proc");
  if (processes == nullptr) return 0;
  std::vector<pid_t> found;
  while (const dirent *entry = ::readdir(processes)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
    char target[4096];
    // readlink adds no terminating zero, so the text is built from the returned length. Processes
    // whose link cannot be read are passed over.
    const ssize_t length = ::readlink(("/proc/" + pid + "/exe").c_str(), target, sizeof target - 1);
    if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == executable) {
      found.push_back(static_cast<pid_t>(std::stol(pid)));
    }
  }
  ::closedir(processes);
  int joined = 0;
  std::string error;
  for (pid_t pid : found) {
    // A process that cannot be moved, for example because it ended since the listing, is left out
    // of the count.
    if (Join(pid, error)) ++joined;
  }
  return joined;
}

}  // namespace corvane::native
