/*
 * Installs and removes the manager service and its runtime files, and reports the result as an
 * exit code. Installing looks at the source files and the program's own location first, so a
 * refusal there leaves a working installation as it was. It then prepares the protected folder,
 * stops the old service, replaces the files, registers the desktop program and only then creates
 * or updates the service and starts it. Removal deals with the services first, then the files,
 * then the folders left empty. Both take their services, clock and environment from the
 * InstallDependencies passed in.
 */
#include "service/installer.h"

#include "native/elevation.h"
#include "native/error_text.h"
#include "native/files.h"
#include "native/known_folders.h"
#include "native/owned_folder.h"
#include "native/paths.h"
#include "service/client_authorization.h"
#include "service/engines/wireguard_tunnel.h"
#include "service/manager_dispatcher.h"
#include "service/manager_service.h"
#include "service/runtime_log.h"

namespace corvane::service {
namespace {

// Used for creating and for changing the service alike, so a repeated install ends with the same
// settings as a first one.
native::ServiceConfig ManagerServiceConfig(const std::string &installedPath) {
  native::ServiceConfig config;
  config.name = kManagerServiceName;
  config.displayName = kManagerServiceDisplayName;
  config.description = kManagerServiceDescription;
  config.binaryPath = installedPath;
  config.arguments = {"/manager-service"};
  config.startType = native::ServiceStartType::Automatic;
  config.restartDelaysMillis = {2000, 5000};
  return config;
}

// A failed call may leave no error code behind. Returning that 0 would read as success, so it
// becomes the input/output error; an error of 5 is passed on as 5.
int Code(native::ErrorCode error) {
  return static_cast<int>(error != 0 ? error : native::InputOutputErrorCode());
}

}  // namespace

// One list drives the check, the copy, the protection and the removal, so a name added here is
// covered by all four. Each file is required: one that is missing stops the installation. The list
// is built on the first call and lives until the program ends, so the reference stays valid.
const std::vector<std::string> &RuntimeFileNames() {
  static const std::vector<std::string> names = {"tunnel.dll", "awg-tunnel.dll", "wireguard.dll",
                                                 "wintun.dll", "sing-box.exe",   "xray.exe",
                                                 "geoip.dat",  "geosite.dat"};
  return names;
}

bool IsProcessElevated() {
  return native::IsProcessElevated();
}

// Anything present that is not a directory passes, not just regular files.
bool IsExistingFile(const std::string &path) {
  const native::PathKind kind = native::GetPathKind(path);
  return kind != native::PathKind::Missing && kind != native::PathKind::Directory;
}

namespace {

// The error is set only on failure; after a success it keeps whatever it held before.
bool CopyFileOver(const std::string &source, const std::string &target, native::ErrorCode &error) {
  std::error_code io;
  if (native::CopyFileAtomically(source, target, io)) return true;
  error = static_cast<native::ErrorCode>(io.value());
  return false;
}

}  // namespace

bool CopyRuntimeFile(const std::string &sourceFolder, const std::string &installFolder,
                     const std::string &name, native::ErrorCode &error) {
  const std::string source = native::CombinePath(sourceFolder, name);
  // Checked here so that a missing source, or a folder of that name, gives file-not-found rather
  // than whatever the copy would report.
  if (!IsExistingFile(source)) {
    error = native::FileNotFoundErrorCode();
    return false;
  }
  return CopyFileOver(source, native::CombinePath(installFolder, name), error);
}

void DeleteFileOrScheduleAtReboot(const std::string &path) {
  // Nothing here deletes files at the next start; what cannot go now stays
  // for a later cleanup, and keeps its folder with it.
  std::error_code error;
  // The error is dropped on purpose: one file that stays must not keep the removal from going on
  // to the next.
  native::RemoveFile(path, error);
}

// The clock and the environment keep the defaults set in the struct.
InstallDependencies DefaultInstallDependencies() {
  InstallDependencies dependencies;
  dependencies.services = native::CreateServiceControl();
  dependencies.modulePath = native::GetModuleFilePath();
  dependencies.isProcessElevated = IsProcessElevated;
  return dependencies;
}

int InstallService(bool development, const InstallDependencies &dependencies) {
  if (!dependencies.isProcessElevated()) return kExitNotElevated;
  const std::string programFiles =
      native::GetKnownFolderPath(native::KnownFolder::ProgramFiles, *dependencies.environment);
  const std::string sourceFolder = native::ParentDirectory(dependencies.modulePath);
  const std::string productFolder = native::CombinePath(programFiles, "CorvaneVPN");
  const std::string installFolder = native::CombinePath(productFolder, "Service");
  const std::string installedPath = native::CombinePath(installFolder, kServiceProgramName);
  // The installer sits one level above the installed copy: CorvaneVPN/CorvaneVPNService installs
  // CorvaneVPN/Service/CorvaneVPNService, with .exe added on Windows.
  const std::string expectedInstaller = native::CombinePath(productFolder, kServiceProgramName);
  const std::string desktopPath = native::CombinePath(sourceFolder, kDesktopProgramName);

  // These checks come before any folder is made or service stopped, so an incomplete source folder
  // costs the user nothing.
  if (programFiles.empty() || !IsExistingFile(dependencies.modulePath) ||
      !IsExistingFile(desktopPath)) {
    return kExitMissingFile;
  }
  for (const auto &name : RuntimeFileNames()) {
    if (!IsExistingFile(native::CombinePath(sourceFolder, name))) return kExitMissingFile;
  }
  // Outside development only the program in the product folder may install. That also makes the
  // product folder the source of the runtime files and the desktop program.
  if (!development && !native::PathsReferToSameFile(dependencies.modulePath, expectedInstaller)) {
    return kExitAccessDenied;
  }

  std::error_code io;
  if (!native::EnsureFolder(productFolder, native::FolderAccess::Default, io)) return io.value();
  if (!native::EnsureFolder(installFolder, native::FolderAccess::Protected, io)) return io.value();
  // Applied to a new and an existing folder alike, and before any file is copied into it.
  if (!native::ProtectPath(installFolder)) return Code(native::LastErrorCode());

  native::ServiceControl &services = *dependencies.services;
  native::ErrorCode error = 0;
  native::ServiceConfig existing;
  const bool exists = services.QueryServiceConfig(kManagerServiceName, existing, error);
  // The old service has to be down before its files are replaced. If it does not stop in time,
  // nothing has been copied yet and the old files remain whole.
  if (exists && !StopServiceAndWait(services, kManagerServiceName, *dependencies.clock, error)) {
    return kExitServiceDidNotStop;
  }

  // A run of the installed copy itself has nothing to copy.
  if (!native::PathsReferToSameFile(dependencies.modulePath, installedPath) &&
      !CopyFileOver(dependencies.modulePath, installedPath, error)) {
    return Code(error);
  }
  for (const auto &name : RuntimeFileNames()) {
    if (!CopyRuntimeFile(sourceFolder, installFolder, name, error)) return Code(error);
  }
  // Protection follows the copying because a copy puts a new file in the old one's place.
  if (!native::ProtectPath(installedPath)) return kExitAccessDenied;
  for (const auto &name : RuntimeFileNames()) {
    if (!native::ProtectPath(native::CombinePath(installFolder, name))) return kExitAccessDenied;
  }
  // Done before the service starts, since the service checks its pipe callers against the
  // registered program.
  if (!RegisterAuthorizedClient(installFolder, desktopPath)) return kExitAccessDenied;

  const native::ServiceConfig config = ManagerServiceConfig(installedPath);
  // Creation is tried first, and only "already exists" leads on to a change of the settings. When
  // that change fails too, its error replaces the first and is the one returned.
  if (!services.CreateService(config, error)) {
    if (error != native::kServiceExists || !services.ChangeServiceConfig(config, error))
      return Code(error);
  }

  // A service that already runs is no failure here; it goes on to the same wait as one just
  // started.
  if (!services.StartService(kManagerServiceName, error) &&
      error != native::kServiceAlreadyRunning) {
    return kExitServiceDidNotStart;
  }
  // A start request that was accepted is not yet a running service, so success needs the Running
  // state within 12000 ms.
  return WaitForServiceState(services, kManagerServiceName, native::ServiceState::Running,
                             kServiceWaitMillis, *dependencies.clock, error)
             ? 0
             : kExitServiceDidNotStart;
}

// Removes what it can and goes on past failures: once elevation is confirmed the result is 0, also
// when nothing was installed.
int UninstallService(const InstallDependencies &dependencies) {
  if (!dependencies.isProcessElevated()) return kExitNotElevated;
  native::ServiceControl &services = *dependencies.services;
  native::Clock &clock = *dependencies.clock;
  std::string ignored;
  // Without a network the tunnel service is stopped but no pinned route is removed.
  StopWireGuardTunnelService(services, nullptr, clock, ignored);

  for (const char *name : {kWireGuardTunnelServiceName, kManagerServiceName}) {
    native::ServiceConfig config;
    native::ErrorCode error = 0;
    if (!services.QueryServiceConfig(name, config, error)) continue;
    // The result is not looked at: deletion is tried even for a service that did not stop in time.
    StopServiceAndWait(services, name, clock, error);
    services.DeleteService(name, error);
  }

  const native::Environment &environment = *dependencies.environment;
  const std::string programFiles =
      native::GetKnownFolderPath(native::KnownFolder::ProgramFiles, environment);
  const std::string installFolder =
      native::CombinePath(native::CombinePath(programFiles, "CorvaneVPN"), "Service");
  // Without the Program Files path there is no folder to name, so this part is skipped and the
  // data folders are still handled.
  if (!programFiles.empty()) {
    DeleteFileOrScheduleAtReboot(native::CombinePath(installFolder, kServiceProgramName));
    for (const auto &name : RuntimeFileNames()) {
      DeleteFileOrScheduleAtReboot(native::CombinePath(installFolder, name));
    }
    DeleteFileOrScheduleAtReboot(native::CombinePath(installFolder, kRegistrationFileName));
    // The product folder above stays, as it is where a normal install is run from.
    native::RemoveEmptyFolder(installFolder);

    const std::string amnezia = native::CombinePath(programFiles, "AmneziaWG");
    const std::string amneziaData = native::CombinePath(amnezia, "Data");
    // The innermost folder goes first, so that its parent can be empty when its own turn comes.
    DeleteFileOrScheduleAtReboot(native::CombinePath(amneziaData, "log.bin"));
    native::RemoveEmptyFolder(amneziaData);
    native::RemoveEmptyFolder(amnezia);
  }

  const std::string programData =
      native::GetKnownFolderPath(native::KnownFolder::ProgramData, environment);
  native::FolderHandle root, dataFolder;
  std::error_code io;
  // Only folders of the service's own, held by handle and never reached
  // through a link: a folder someone swapped in keeps its files.
  if (!programData.empty() && native::OpenFolder(programData, root, io) &&
      native::OpenExistingOwnedFolder(root, kProductDataFolderName, dataFolder)) {
    struct EngineFiles {
      const char *folder;
      std::vector<std::string> files;
    };
    // Files are removed by name only, so a folder holding anything else stays. The .tmp names are
    // listed so that a leftover temporary does not keep its folder from being empty.
    const EngineFiles engines[] = {
        {"WireGuard", {"CorvaneVPN.conf", "CorvaneVPN.conf.tmp", "log.bin", kRuntimeLogFileName}},
        {"Sing-box", {"sing-box.json", "sing-box.json.tmp", kRuntimeLogFileName}},
        {"OpenVPN", {kRuntimeLogFileName}},
        {"Xray", {"xray.json", "xray.json.tmp", kRuntimeLogFileName}},
    };
    for (const auto &engine : engines) {
      native::FolderHandle folder;
      // An engine whose folder is absent or not the service's own is passed over, and the others
      // are still cleaned.
      if (!native::OpenExistingOwnedFolder(dataFolder, engine.folder, folder)) continue;
      for (const auto &file : engine.files) native::RemoveFolderEntry(folder, file);
      native::RemoveEmptySubfolder(dataFolder, engine.folder);
    }
    // Comes last, because it succeeds only once the engine folders are gone.
    native::RemoveEmptySubfolder(root, kProductDataFolderName);
  }
  return 0;
}

}  // namespace corvane::service
