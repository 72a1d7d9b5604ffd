#include "native/posix/process_identity.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace corvane::native {

std::optional<unsigned long long> ProcessStartTicks(long pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command may hold blanks and parentheses; the fields follow its last ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  for (int index = 3; fields >> field; ++index) {
    // A process that has ended but is not yet reaped no longer runs.
    if (index == 3 && (field == "Z" || field == "X")) return std::nullopt;
    if (index == 22) {
      try {
        return std::stoull(field);
      } catch (...) {
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

bool ProcessIsAlive(long pid, unsigned long long startTicks) {
  const auto start = ProcessStartTicks(pid);
  return start && *start == startTicks;
}

}  // namespace corvane::native
