#pragma once

#include <functional>
#include <memory>
#include <string>

#include "native/clock.h"
#include "native/environment.h"
#include "native/service_control.h"

namespace corvane::service {

// The programs' file names: Windows finds and starts programs by their .exe suffix.
#ifdef _WIN32
inline constexpr char kServiceProgramName[] = "CorvaneVPNService.exe";
inline constexpr char kDesktopProgramName[] = "CorvaneVPN.exe";
#else
inline constexpr char kServiceProgramName[] = "CorvaneVPNService";
inline constexpr char kDesktopProgramName[] = "CorvaneVPN";
#endif
inline constexpr char kManagerServiceDisplayName[] = "CorvaneVPN Tunnel Service";
inline constexpr char kManagerServiceDescription[] =
    "Manages CorvaneVPN privileged tunnel operations. The desktop UI remains unelevated.";

inline constexpr int kExitNotElevated = 740;
inline constexpr int kExitMissingFile = 2;
inline constexpr int kExitAccessDenied = 5;
inline constexpr int kExitServiceDidNotStop = 1460;
inline constexpr int kExitServiceDidNotStart = 1062;

// The runtime files copied beside the installed service, in order.
const std::vector<std::string> &RuntimeFileNames();

struct InstallDependencies {
  std::shared_ptr<native::ServiceControl> services;
  const native::Environment *environment = &native::ProcessEnvironment();
  native::Clock *clock = &native::DefaultClock();
  // The running program.
  std::string modulePath;
  std::function<bool()> isProcessElevated;
};

// The real process: the service manager, this program, root as elevation.
InstallDependencies DefaultInstallDependencies();

bool IsProcessElevated();
bool IsExistingFile(const std::string &path);
// Copies the file over any existing target (through a temporary beside it,
// so a program that runs is replaced rather than rewritten).
bool CopyRuntimeFile(const std::string &sourceFolder, const std::string &installFolder,
                     const std::string &name, native::ErrorCode &error);
// Deletes the file; one that cannot be deleted now is left for a later cleanup.
void DeleteFileOrScheduleAtReboot(const std::string &path);

// Exit codes as the installer reads them.
int InstallService(bool development, const InstallDependencies &dependencies);
int UninstallService(const InstallDependencies &dependencies);

}  // namespace corvane::service
