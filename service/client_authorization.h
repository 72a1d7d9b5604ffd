#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "native/clock.h"
#include "native/files.h"

#include "native/pipe_server.h"

namespace corvane::service {

inline constexpr char kRegistrationFileName[] = "authorized-client.path";

// Refusal texts, as the caller is shown them.
inline constexpr char kRegistrationInvalidText[] =
    "Tunnel service client registration is missing or invalid. Running CorvaneVPN as "
    "Administrator will not repair this. Repair or reinstall CorvaneVPN, or re-register the "
    "exact development build.";
inline constexpr char kCallerUnresolvedText[] =
    "Tunnel service could not verify the calling CorvaneVPN executable.";
inline constexpr char kCallerMismatchText[] =
    "Tunnel service rejected this CorvaneVPN executable because it is not the registered app "
    "path. Running CorvaneVPN as Administrator will not repair this. Repair or reinstall "
    "CorvaneVPN, or re-register the exact development build you are launching.";

// True when the client at the other end of the pipe runs the executable
// registered in serviceFolder; otherwise refusal holds the reason to reply with.
// The registration is read afresh every time.
bool AuthorizePipeClient(const native::PipeConnection &pipe, const std::string &serviceFolder,
                         std::string &refusal);
// The same, keeping the registration it read in registered (empty when there
// was none) for a later look at the same connection.
bool AuthorizePipeClient(const native::PipeConnection &pipe, const std::string &serviceFolder,
                         std::string &registered, std::string &refusal);

// The caller's image held against a registration already read for this
// connection; refusal as above.
bool CheckPipeClientImage(const native::PipeConnection &pipe, const std::string &registered,
                          std::string &refusal);

// Reads a registration file: 2 to 32768 bytes, an even count, UTF-16LE code
// units without NUL, taken as they are. The file must be a plain file that
// only the service's user may change; anything else counts as missing.
bool ReadRegistrationFile(const std::string &filePath, std::string &text);

bool ReadRegisteredClientPath(const std::string &folder, std::string &path);

// Registers the desktop executable's final path (at most 16384 UTF-16 code
// units) in installFolder, replacing any earlier registration, protected.
bool RegisterAuthorizedClient(const std::string &installFolder, const std::string &executablePath);

// Refusals as the service's diagnostic output sees them: each one printable
// line (control characters in a path escaped, so no path can plant a line),
// and at most kLinesPerWindow lines in each window; the refusals past them are
// counted and told as one line when the next window opens. A flood of
// refused callers thus writes a bounded amount.
class RefusalReport {
 public:
  using Sink = std::function<void(std::string_view lines)>;
  static constexpr std::uint64_t kWindowMillis = 10000;
  static constexpr std::uint32_t kLinesPerWindow = 5;

  RefusalReport(native::Clock &clock, Sink sink);
  void Report(const std::string &reason, const std::string &registered, const std::string &caller);

 private:
  native::Clock &clock_;
  Sink sink_;
  std::mutex mutex_;
  bool windowOpen_ = false;
  std::uint64_t windowStart_ = 0;
  std::uint32_t shown_ = 0;
  std::uint64_t hidden_ = 0;
};

// The service's own, on standard error.
RefusalReport &DefaultRefusalReport();

void ReportClientAuthorizationFailure(const std::string &reason, const std::string &registered,
                                      const std::string &caller);

}  // namespace corvane::service
