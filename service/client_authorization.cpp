#include "service/client_authorization.h"

#include <cstdio>

#include "native/files.h"
#include "native/paths.h"
#include "service/utf16.h"

namespace corvane::service {
namespace {

constexpr std::uint64_t kMaxRegistrationBytes = 32768;
constexpr std::size_t kMaxRegisteredUnits = 16384;

}  // namespace

bool ReadRegistrationFile(const std::string &filePath, std::string &text) {
  // The file is what lets a program drive the service; one that others could
  // have rewritten proves nothing.
  if (native::GetPathKind(filePath) != native::PathKind::File ||
      !native::IsPathProtected(filePath)) {
    return false;
  }
  std::error_code error;
  const auto bytes = native::ReadFileLimited(filePath, kMaxRegistrationBytes, error);
  if (!bytes || bytes->size() < 2 || bytes->size() % 2 != 0) return false;
  for (std::size_t i = 0; i < bytes->size(); i += 2) {
    if ((*bytes)[i] == '\0' && (*bytes)[i + 1] == '\0') return false;
  }
  auto decoded = DecodeUtf16Le(*bytes);
  if (!decoded || decoded->empty()) return false;
  text = std::move(*decoded);
  return true;
}

bool ReadRegisteredClientPath(const std::string &folder, std::string &path) {
  return ReadRegistrationFile(native::CombinePath(folder, kRegistrationFileName), path);
}

bool GetPipeClientImagePath(const native::PipeConnection &pipe, std::string &path) {
  if (pipe.ClientProcessId() == 0) return false;
  std::string image;
  if (!pipe.ClientImagePath(image) || image.empty() || image.size() > 32767) return false;
  return native::ResolveFinalPath(image, path);
}

bool AuthorizePipeClient(const native::PipeConnection &pipe, const std::string &serviceFolder,
                         std::string &refusal) {
  std::string registered;
  if (!ReadRegisteredClientPath(serviceFolder, registered)) {
    ReportClientAuthorizationFailure("authorization file is missing or invalid", {}, {});
    refusal = kRegistrationInvalidText;
    return false;
  }
  std::string caller;
  if (!GetPipeClientImagePath(pipe, caller)) {
    ReportClientAuthorizationFailure("caller executable could not be resolved", registered, {});
    refusal = kCallerUnresolvedText;
    return false;
  }
  if (!native::PathsEqual(registered, caller)) {
    ReportClientAuthorizationFailure("registered client path does not match caller", registered,
                                     caller);
    refusal = kCallerMismatchText;
    return false;
  }
  return true;
}

bool RegisterAuthorizedClient(const std::string &installFolder, const std::string &executablePath) {
  std::string finalPath;
  if (!native::ResolveFinalPath(executablePath, finalPath)) return false;
  const auto units = EncodeUtf16Le(finalPath);
  if (!units || units->empty() || units->size() / 2 > kMaxRegisteredUnits) return false;
  const std::string file = native::CombinePath(installFolder, kRegistrationFileName);
  std::error_code error;
  if (!native::WriteFileAtomically(file, *units, error)) return false;
  return native::ProtectPath(file);
}

void ReportClientAuthorizationFailure(const std::string &reason, const std::string &registered,
                                      const std::string &caller) {
  std::string line = "CorvaneVPN WireGuard client authorization failed: " + reason;
  if (!registered.empty()) line += "; registered=" + registered;
  if (!caller.empty()) line += "; caller=" + caller;
  line += "\r\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace corvane::service
