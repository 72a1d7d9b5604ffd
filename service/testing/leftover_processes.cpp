#include "service/testing/leftover_processes.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvane::service::testing {
namespace {

std::vector<pid_t> ProcessIds() {
  std::vector<pid_t> ids;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    ids.push_back(static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10)));
  }
  return ids;
}

// The parent from /proc/PID/stat; the name before it may hold spaces and parentheses.
pid_t ParentOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 1));
  char state = 0;
  pid_t parent = -1;
  fields >> state >> parent;
  return parent;
}

// Another user's process or one already gone reads as no program.
std::string ProgramOf(pid_t pid) {
  std::error_code error;
  std::string path =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
  // A program removed while it runs keeps its old path with this mark.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted))
    path.resize(path.size() - kDeleted.size());
  return path;
}

std::string PrefixOf(const std::string &folder) {
  std::error_code error;
  std::string prefix = std::filesystem::weakly_canonical(folder, error).string();
  if (prefix.empty()) prefix = folder;
  if (!prefix.ends_with('/')) prefix += '/';
  return prefix;
}

}  // namespace

std::vector<pid_t> ProcessesRunningFrom(const std::string &folder) {
  const std::string prefix = PrefixOf(folder);
  std::vector<pid_t> found;
  for (pid_t pid : ProcessIds()) {
    if (ProgramOf(pid).starts_with(prefix)) found.push_back(pid);
  }
  return found;
}

std::vector<pid_t> ChildProcesses() {
  const pid_t self = ::getpid();
  std::vector<pid_t> children;
  for (pid_t pid : ProcessIds()) {
    if (ParentOf(pid) == self) children.push_back(pid);
  }
  return children;
}

bool EndProcessesRunningFrom(const std::string &folder, std::chrono::milliseconds grace) {
  const std::string prefix = PrefixOf(folder);
  // Ended (a zombie has no program any more) or the pid is someone else's now.
  const auto gone = [&](pid_t pid) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
    return !ProgramOf(pid).starts_with(prefix);
  };
  std::vector<pid_t> left = ProcessesRunningFrom(folder);
  for (pid_t pid : left) ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (!left.empty()) {
    std::erase_if(left, gone);
    if (left.empty() || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (pid_t pid : left) {
    ::kill(pid, SIGKILL);
    // Only our own children can be waited for; the rest are reaped by whoever adopted them.
    if (ParentOf(pid) == ::getpid()) ::waitpid(pid, nullptr, 0);
  }
  return left.empty();
}

}  // namespace corvane::service::testing
