/*
 * Decides whether the program at the other end of a pipe may use the service, by holding its
 * executable against one path registered in a file. Registration writes that path as UTF-16LE;
 * authorization reads it back, compares the caller's image and, on refusal, fills in a text for
 * the caller and reports the details separately. Reports pass through one rate-limited object
 * shared by the whole process, so its counters are guarded by a mutex.
 */
#include "service/client_authorization.h"

#include <cstdio>
#include <optional>

#include "native/files.h"
#include "native/paths.h"
#include "service/runtime_log.h"
#include "service/utf16.h"

namespace corvane::service {
namespace {

// The two limits agree: 16384 units of two bytes are exactly 32768 bytes, so the longest path that
// can be registered can also be read back.
constexpr std::uint64_t kMaxRegistrationBytes = 32768;
constexpr std::size_t kMaxRegisteredUnits = 16384;

}  // namespace

namespace {

// The reading rules on what the file held.
bool DecodeRegistration(const std::string &bytes, std::string &text) {
  if (bytes.size() < 2 || bytes.size() % 2 != 0) return false;
  // Looks at whole code units, since a single zero byte is normal: the letter A is stored as 41
  // 00. Only a pair of zeros is a NUL, which would let the text end early for code that reads C
  // strings.
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    if (bytes[i] == '\0' && bytes[i + 1] == '\0') return false;
  }
  auto decoded = DecodeUtf16Le(bytes);
  if (!decoded || decoded->empty()) return false;
  // text is assigned only after every check has passed, so a rejected file leaves it untouched.
  text = std::move(*decoded);
  return true;
}

}  // namespace

bool ReadRegistrationFile(const std::string &filePath, std::string &text) {
  // Read afresh on every connection, so a rewritten registration takes effect with the
  // next request. The file is what lets a program drive the service; one that others
  // could have rewritten proves nothing.
  std::error_code error;
  const auto bytes = native::ReadProtectedFile(filePath, kMaxRegistrationBytes, error);
  return bytes && DecodeRegistration(*bytes, text);
}

bool ReadRegisteredClientPath(const std::string &folder, std::string &path) {
  return ReadRegistrationFile(native::CombinePath(folder, kRegistrationFileName), path);
}

bool AuthorizePipeClient(const native::PipeConnection &pipe, const std::string &serviceFolder,
                         std::string &refusal) {
  std::string registered;
  return AuthorizePipeClient(pipe, serviceFolder, registered, refusal);
}

bool AuthorizePipeClient(const native::PipeConnection &pipe, const std::string &serviceFolder,
                         std::string &registered, std::string &refusal) {
  // Cleared before reading and again on failure, so the caller never mistakes an old or rejected
  // path for a registration.
  registered.clear();
  if (!ReadRegisteredClientPath(serviceFolder, registered)) {
    registered.clear();
    ReportClientAuthorizationFailure("authorization file is missing or invalid", {}, {});
    refusal = kRegistrationInvalidText;
    return false;
  }
  return CheckPipeClientImage(pipe, registered, refusal);
}

bool CheckPipeClientImage(const native::PipeConnection &pipe, const std::string &registered,
                          std::string &refusal) {
  // Only Registered lets the caller in; each other result ends in a refusal.
  const native::ClientImage image = pipe.CompareClientImage(registered);
  if (image == native::ClientImage::Registered) return true;
  // The image's name only goes into the report; what decided was the file.
  std::string caller;
  // Failing to get the name does not change the verdict; the report then leaves out the caller
  // part.
  if (!pipe.ClientImagePath(caller)) caller.clear();
  if (image == native::ClientImage::Unverified) {
    ReportClientAuthorizationFailure("caller executable could not be resolved", registered, caller);
    refusal = kCallerUnresolvedText;
  } else {
    ReportClientAuthorizationFailure("registered client path does not match caller", registered,
                                     caller);
    refusal = kCallerMismatchText;
  }
  return false;
}

bool RegisterAuthorizedClient(const std::string &installFolder, const std::string &executablePath) {
  // The resolved path is what gets stored, so the registration names the executable itself rather
  // than a link to it.
  std::string finalPath;
  if (!native::ResolveFinalPath(executablePath, finalPath)) return false;
  const auto units = EncodeUtf16Le(finalPath);
  // units holds bytes, hence the division by two before comparing with the limit in code units.
  if (!units || units->empty() || units->size() / 2 > kMaxRegisteredUnits) return false;
  const std::string file = native::CombinePath(installFolder, kRegistrationFileName);
  std::error_code error;
  // The atomic write comes first and protection second, because protection applies to the file now
  // standing at that path. Success is returned only when both steps worked.
  if (!native::WriteFileAtomically(file, *units, error)) return false;
  return native::ProtectPath(file);
}

RefusalReport::RefusalReport(native::Clock &clock, Sink sink)
    : clock_(clock), sink_(std::move(sink)) {}

// With 5 lines per 10000 ms, eight refusals in one window write five lines and hide three. The
// first refusal after the window has run out writes "3 more times", then its own line. No timer
// does this, so hidden refusals stay untold until another one arrives.
void RefusalReport::Report(const std::string &reason, const std::string &registered,
                           const std::string &caller) {
  std::string lines;
  {
    std::lock_guard lock(mutex_);
    const std::uint64_t now = clock_.TickMillis();
    if (!windowOpen_ || now - windowStart_ >= kWindowMillis) {
      if (hidden_ > 0) {
        lines = "CorvaneVPN WireGuard client authorization failed " + std::to_string(hidden_) +
                " more times, not shown\r\n";
      }
      windowOpen_ = true;
      windowStart_ = now;
      shown_ = 0;
      hidden_ = 0;
    }
    if (shown_ >= kLinesPerWindow) {
      ++hidden_;
    } else {
      ++shown_;
      // Appended, not assigned, because lines may already hold the summary of the previous window.
      lines += "CorvaneVPN WireGuard client authorization failed: ";
      AppendPrintable(lines, reason);
      if (!registered.empty()) {
        lines += "; registered=";
        AppendPrintable(lines, registered);
      }
      if (!caller.empty()) {
        lines += "; caller=";
        AppendPrintable(lines, caller);
      }
      lines += "\r\n";
    }
  }
  // Written outside the lock: a slow reader of the output holds up one
  // writer, never every refusal behind it.
  if (!lines.empty()) sink_(lines);
}

RefusalReport &DefaultRefusalReport() {
  // Built on the first call and shared from then on; C++ makes this initialisation safe between
  // threads.
  static RefusalReport report(native::DefaultClock(), [](std::string_view lines) {
    std::fwrite(lines.data(), 1, lines.size(), stderr);
  });
  return report;
}

void ReportClientAuthorizationFailure(const std::string &reason, const std::string &registered,
                                      const std::string &caller) {
  DefaultRefusalReport().Report(reason, registered, caller);
}

}  // namespace corvane::service
