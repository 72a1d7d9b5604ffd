#pragma once

#include <string>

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

// The final path of the client's executable.
bool GetPipeClientImagePath(const native::PipeConnection &pipe, std::string &path);

// Reads a registration file: 2 to 32768 bytes, an even count, UTF-16LE code
// units without NUL, taken as they are. The file must be a plain file that
// only the service's user may change; anything else counts as missing.
bool ReadRegistrationFile(const std::string &filePath, std::string &text);

bool ReadRegisteredClientPath(const std::string &folder, std::string &path);

// Registers the desktop executable's final path (at most 16384 UTF-16 code
// units) in installFolder, replacing any earlier registration, protected.
bool RegisterAuthorizedClient(const std::string &installFolder, const std::string &executablePath);

// One line on the service's diagnostic output (standard error).
void ReportClientAuthorizationFailure(const std::string &reason, const std::string &registered,
                                      const std::string &caller);

}  // namespace corvane::service
