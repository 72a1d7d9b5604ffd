/*
 * Calls InstallService and UninstallService directly, with a temporary folder tree, a fake service
 * control, a manual clock and an elevation flag in place of the real system. The fixture lays out
 * a product folder and fills the dependencies, the tests change one circumstance, and the checks
 * read the exit code, the files on disk and what the fake recorded. The dependencies keep their
 * own pointer to the fake, so a test that replaces the fake has to hand over the new one as well.
 */
#include "service/installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "native/recording/manual_clock.h"
#include "native/recording/map_environment.h"
#include "native/temporary_folder.h"
#include "service/client_authorization.h"
#include "service/engines/tests/fake_service_control.h"
#include "service/manager_dispatcher.h"
#include "service/manager_service.h"

namespace corvane::service {
namespace {

namespace fs = std::filesystem;
using native::ServiceState;
using testing::FakeServiceControl;

// Uses lstat, so a symbolic link would report its own mode and not its target's. The mask 07777
// keeps the set-id and sticky bits, so an expected 0700 also proves that none of those is set. If
// lstat fails, the failure is recorded and the zeroed structure gives mode 0.
mode_t ModeOf(const std::string &path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The members are public because the arrange functions in the failure table reach them through a
// plain InstallerTest reference, which protected access would not allow.
class InstallerTest : public ::testing::Test {
 public:
  InstallerTest() {
    environment_.Set("CORVANE_PROGRAM_FILES_DIR", root_.Child("ProgramFiles"));
    environment_.Set("CORVANE_PROGRAM_DATA_DIR", root_.Child("ProgramData"));
    fs::create_directories(productFolder_);
    fs::create_directories(root_.Child("ProgramData"));
    Populate(productFolder_);
    // Copies the shared pointer: assigning a new fake to services_ later leaves this copy on the
    // old one.
    dependencies_.services = services_;
    dependencies_.environment = &environment_;
    dependencies_.clock = &clock_;
    dependencies_.modulePath = productFolder_ + "/CorvaneVPNService";
    // Reads elevated_ at call time, so a test can change the flag after the dependencies are set
    // up.
    dependencies_.isProcessElevated = [this] { return elevated_; };
  }

  // A product layout: the service program, the desktop program and the
  // runtime files, programs executable.
  static void Populate(const std::string &folder) {
    fs::create_directories(folder);
    // Opening an output stream truncates the file, so calling Populate again restores the original
    // contents as well as any files removed in between.
    std::ofstream(folder + "/CorvaneVPNService") << "service program";
    std::ofstream(folder + "/CorvaneVPN") << "desktop program";
    for (const auto &name : RuntimeFileNames()) std::ofstream(folder + "/" + name) << name;
    for (const char *program : {"CorvaneVPNService", "CorvaneVPN", "sing-box.exe", "xray.exe"}) {
      // Gives the programs mode 0740. The install test expects 0700 on the copies, so it would
      // fail if the installer merely carried the source mode over. fs::permissions throws for a
      // missing file, so the two engine programs must be among the runtime file names.
      fs::permissions(folder + "/" + program, fs::perms::owner_all | fs::perms::group_read);
    }
  }

  std::string Installed(const std::string &name) const { return installFolder_ + "/" + name; }

  // Declared first because the folder strings below are initialised from it, and members are
  // initialised in declaration order.
  native::TemporaryFolder root_;
  std::string productFolder_ = root_.Child("ProgramFiles") + "/CorvaneVPN";
  // Lies inside the product folder, so removing the installation must take this subfolder and
  // leave its parent alone.
  std::string installFolder_ = productFolder_ + "/Service";
  std::string dataFolder_ = root_.Child("ProgramData") + "/CorvaneVPN";
  native::MapEnvironment environment_;
  native::ManualClock clock_;
  std::shared_ptr<FakeServiceControl> services_ = std::make_shared<FakeServiceControl>();
  InstallDependencies dependencies_;
  bool elevated_ = true;
};

TEST_F(InstallerTest, InstallCopiesProtectsRegistersAndStartsTheService) {
  ASSERT_EQ(InstallService(false, dependencies_), 0);
  // Only the owner gets access: 0700 for the folder and the programs, 0600 for a library, which
  // needs no execute bit.
  EXPECT_EQ(ModeOf(installFolder_), 0700u);
  EXPECT_EQ(ModeOf(Installed("CorvaneVPNService")), 0700u);
  EXPECT_EQ(ModeOf(Installed("tunnel.dll")), 0600u);
  EXPECT_EQ(ModeOf(Installed("sing-box.exe")), 0700u);
  for (const auto &name : RuntimeFileNames()) EXPECT_TRUE(fs::exists(Installed(name))) << name;
  std::string registered;
  ASSERT_TRUE(ReadRegisteredClientPath(installFolder_, registered));
  // The recorded path is compared in canonical form, so the test also holds when the temporary
  // folder is reached through a symbolic link.
  EXPECT_EQ(registered, fs::canonical(productFolder_ + "/CorvaneVPN").string());

  const auto &service = services_->services.at(kManagerServiceName);
  EXPECT_EQ(service.config.displayName, "CorvaneVPN Tunnel Service");
  EXPECT_EQ(service.config.description,
            "Manages CorvaneVPN privileged tunnel operations. The desktop UI remains unelevated.");
  EXPECT_EQ(service.config.binaryPath, Installed("CorvaneVPNService"));
  EXPECT_EQ(service.config.arguments, std::vector<std::string>{"/manager-service"});
  EXPECT_EQ(service.config.startType, native::ServiceStartType::Automatic);
  EXPECT_EQ(service.config.restartDelaysMillis, (std::vector<std::uint32_t>{2000, 5000}));
  EXPECT_EQ(service.state, ServiceState::Running);
  // Installing registers the manager service alone; the tunnel service must not exist yet.
  EXPECT_EQ(services_->services.count(kWireGuardTunnelServiceName), 0u);

  // Again while it runs, registered with an older path: stopped, replaced, reconfigured.
  services_->services.at(kManagerServiceName).config.binaryPath = "/old/CorvaneVPNService";
  // Changes a source file's content, so the check at the end can tell a replaced copy from one
  // left over from the first install.
  std::ofstream(productFolder_ + "/geoip.dat") << "newer";
  // Drops the calls of the first install, so the list below holds those of the second one alone.
  services_->calls.clear();
  ASSERT_EQ(InstallService(false, dependencies_), 0);
  // The order matters: the running service is stopped before its files are replaced, and started
  // after its settings are brought up to date. Creation is attempted although the service is
  // registered, and the change that follows is what replaces the old path.
  EXPECT_EQ(services_->calls,
            (std::vector<std::string>{"stop CorvaneVPNService", "create CorvaneVPNService",
                                      "change CorvaneVPNService", "start CorvaneVPNService"}));
  EXPECT_EQ(services_->services.at(kManagerServiceName).config.binaryPath,
            Installed("CorvaneVPNService"));
  std::ifstream geoip(Installed("geoip.dat"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(geoip), {}), "newer");
}

TEST_F(InstallerTest, DevelopmentBuildInstallsFromItsOwnFolder) {
  // This folder lies outside the program files folder, so the same layout that installs from the
  // product folder is refused here unless the first argument is true.
  const std::string build = root_.Child("build");
  Populate(build);
  dependencies_.modulePath = build + "/CorvaneVPNService";
  EXPECT_EQ(InstallService(false, dependencies_), kExitAccessDenied);
  EXPECT_FALSE(fs::exists(installFolder_)) << "refused before anything changed";
  ASSERT_EQ(InstallService(true, dependencies_), 0);
  std::string registered;
  ASSERT_TRUE(ReadRegisteredClientPath(installFolder_, registered));
  // The product folder holds a desktop program too, so this shows that the one next to the running
  // program is registered. The service files still go to the usual install folder.
  EXPECT_EQ(registered, fs::canonical(build + "/CorvaneVPN").string());
}

// Each row spoils one thing in an otherwise good setup and names the exit code expected.
// installFolderMade tells how far the install got: the missing-file and elevation checks come
// before any change, while the service errors arise after the folder was made. A refused creation
// passes the system's own error through, here EPERM.
TEST_F(InstallerTest, FailuresEndWithTheirExitCode) {
  struct Case {
    const char *what;
    std::function<void(InstallerTest &)> arrange;
    int exitCode;
    bool installFolderMade;
  };
  const Case cases[] = {
      {"not elevated", [](InstallerTest &t) { t.elevated_ = false; }, kExitNotElevated, false},
      {"geo data missing", [](InstallerTest &t) { fs::remove(t.productFolder_ + "/geosite.dat"); },
       kExitMissingFile, false},
      {"desktop program missing",
       [](InstallerTest &t) { fs::remove(t.productFolder_ + "/CorvaneVPN"); }, kExitMissingFile,
       false},
      {"running program missing",
       [](InstallerTest &t) { t.dependencies_.modulePath = t.productFolder_ + "/gone"; },
       kExitMissingFile, false},
      {"old service does not stop",
       [](InstallerTest &t) {
         // Indexing the map adds the service, so the installer finds an old one running; the stop
         // then leaves it in StopPending.
         t.services_->services[kManagerServiceName].state = ServiceState::Running;
         t.services_->stateAfterStop = ServiceState::StopPending;
       },
       kExitServiceDidNotStop, true},
      {"start refused", [](InstallerTest &t) { t.services_->startError = EACCES; },
       kExitServiceDidNotStart, true},
      {"never running",
       [](InstallerTest &t) { t.services_->stateAfterStart = ServiceState::StartPending; },
       kExitServiceDidNotStart, true},
      {"creation refused", [](InstallerTest &t) { t.services_->createError = EPERM; }, EPERM, true},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.what);
    InstallerTest &self = *this;
    // Undoes what the previous row arranged or installed, so rows do not depend on their order.
    // The new fake must also go into dependencies_, which would otherwise keep using the old one
    // with its injected error.
    fs::remove_all(installFolder_);
    Populate(productFolder_);
    elevated_ = true;
    services_ = std::make_shared<FakeServiceControl>();
    dependencies_.services = services_;
    dependencies_.modulePath = productFolder_ + "/CorvaneVPNService";
    item.arrange(self);
    EXPECT_EQ(InstallService(false, dependencies_), item.exitCode);
    EXPECT_EQ(fs::exists(installFolder_), item.installFolderMade);
  }
}

TEST_F(InstallerTest, UninstallRemovesServicesAndEveryFileItKnowsTwiceOver) {
  ASSERT_EQ(InstallService(false, dependencies_), 0);
  // Adds a running tunnel service, which the install does not create, so the uninstall has two
  // services to remove.
  services_->services[kWireGuardTunnelServiceName].state = ServiceState::Running;
  // Leftovers in the data folders of the engines, including a temporary file, and a log under the
  // program files folder outside the product folder.
  const std::string files[] = {
      dataFolder_ + "/WireGuard/CorvaneVPN.conf",
      dataFolder_ + "/WireGuard/log.bin",
      dataFolder_ + "/WireGuard/runtime.log",
      dataFolder_ + "/Sing-box/sing-box.json",
      dataFolder_ + "/Sing-box/runtime.log",
      dataFolder_ + "/OpenVPN/runtime.log",
      dataFolder_ + "/Xray/xray.json.tmp",
      root_.Child("ProgramFiles") + "/AmneziaWG/Data/log.bin",
  };
  for (const auto &file : files) {
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file) << "x";
  }
  // A file the uninstaller does not know. It must survive, and with it the Xray folder, while the
  // temporary file beside it goes.
  std::ofstream(dataFolder_ + "/Xray/notes.txt") << "not ours";

  ASSERT_EQ(UninstallService(dependencies_), 0);
  EXPECT_TRUE(services_->services.empty());
  EXPECT_FALSE(fs::exists(installFolder_));
  EXPECT_TRUE(fs::exists(productFolder_ + "/CorvaneVPNService")) << "the product folder stays";
  for (const char *folder : {"/WireGuard", "/Sing-box", "/OpenVPN"}) {
    EXPECT_FALSE(fs::exists(dataFolder_ + folder)) << folder;
  }
  EXPECT_FALSE(fs::exists(root_.Child("ProgramFiles") + "/AmneziaWG"));
  EXPECT_TRUE(fs::exists(dataFolder_ + "/Xray/notes.txt")) << "what is not ours keeps its folder";
  EXPECT_FALSE(fs::exists(dataFolder_ + "/Xray/xray.json.tmp"));

  // With nothing left to remove, uninstalling still succeeds. Without elevation it is refused even
  // then, so the elevation check does not depend on there being work to do.
  EXPECT_EQ(UninstallService(dependencies_), 0);
  elevated_ = false;
  EXPECT_EQ(UninstallService(dependencies_), kExitNotElevated);
}

}  // namespace
}  // namespace corvane::service
