/*
 * Runs a copy of the service program as a separate process with /install and /uninstall, then
 * checks the exit code, the service's registration and the files on disk. SetUp builds a complete
 * product folder from the base fixture's files and removes the service folder, so a file found
 * there later was put there by the installer. The test is one long sequence in which each step
 * starts from what the step before left behind.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "native/recording/map_environment.h"
#include "service/engines/tests/service_process_fixture.h"
#include "service/installer.h"

namespace corvane::service::testing {
namespace {

namespace fs = std::filesystem;

class InstallerProcessTest : public ServiceProcessTest {
 protected:
  void SetUp() override {
    ServiceProcessTest::SetUp();
    fs::copy_file(service_.Binary(), installer_);
    fs::copy_file(CORVANE_STAND_IN_ENGINE, productFolder_ + "/CorvaneVPN");
    // A name the service folder lacks is filled with a copy of xray.exe, so the product folder is
    // complete by name. This must run before the service folder is removed below, since that
    // folder is the source.
    for (const auto &name : RuntimeFileNames()) {
      fs::copy_file(
          serviceFolder_ + "/" + (fs::exists(serviceFolder_ + "/" + name) ? name : "xray.exe"),
          productFolder_ + "/" + name);
    }
    fs::remove_all(serviceFolder_);
  }

  native::ServiceStatus ManagerStatus() {
    native::MapEnvironment environment;
    environment.Set("CORVANE_PROGRAM_DATA_DIR", programData_);
    native::ServiceStatus status;
    native::ErrorCode error = 0;
    if (!native::CreateServiceControl(environment)
             ->QueryServiceStatus("CorvaneVPNService", status, error)) {
      // A failed query is folded into the returned status, so a test can read the error from
      // exitCode, as with ENOENT once the service is unregistered.
      status.state = native::ServiceState::Stopped;
      status.exitCode = error;
    }
    return status;
  }

  std::string installer_ = productFolder_ + "/CorvaneVPNService";
};

TEST_F(InstallerProcessTest, InstallStartsTheServiceAndUninstallTakesEverythingAway) {
  ASSERT_EQ(RunProgram({installer_, "/install"}), 0);
  EXPECT_EQ(ManagerStatus().state, native::ServiceState::Running);
  EXPECT_TRUE(fs::exists(serviceFolder_ + "/CorvaneVPNService"));
  EXPECT_TRUE(fs::exists(serviceFolder_ + "/authorized-client.path"));

  EXPECT_EQ(RunProgram({installer_, "/install"}), 0) << "again while it runs";
  EXPECT_EQ(ManagerStatus().state, native::ServiceState::Running);

  const fs::path elsewhere = service_.Root() + "/Downloads";
  fs::create_directories(elsewhere);
  // The copy is made while the product folder still holds all its files, so a missing file cannot
  // account for the refusal that follows.
  for (const auto &entry : fs::directory_iterator(productFolder_)) {
    if (entry.is_regular_file()) fs::copy_file(entry.path(), elsewhere / entry.path().filename());
  }
  EXPECT_EQ(RunProgram({(elsewhere / "CorvaneVPNService").string(), "/install"}),
            kExitAccessDenied);

  ASSERT_EQ(RunProgram({installer_, "/uninstall"}), 0);
  EXPECT_EQ(ManagerStatus().exitCode, ENOENT) << "no longer registered";
  EXPECT_FALSE(fs::exists(serviceFolder_));
  EXPECT_FALSE(fs::exists(dataFolder_));
  EXPECT_TRUE(fs::exists(installer_)) << "the product folder is not the service's";
  EXPECT_EQ(RunProgram({installer_, "/uninstall"}), 0);

  // One absent runtime file is enough to refuse the install. The uninstall above removed the
  // service folder, so finding it again would mean files were copied before the check.
  fs::remove(productFolder_ + "/geosite.dat");
  EXPECT_EQ(RunProgram({installer_, "/install"}), kExitMissingFile);
  EXPECT_FALSE(fs::exists(serviceFolder_)) << "nothing changed";
}

}  // namespace
}  // namespace corvane::service::testing
