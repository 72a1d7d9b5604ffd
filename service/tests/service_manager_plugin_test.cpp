// The product as Windows runs it: CorvaneVPNService.exe installs itself, the service manager
// starts it, and the plugin DLL, loaded by the registered desktop program, is answered over
// the named pipe; then the service is stopped and removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "native/adapter_table.h"
#include "native/child_process.h"
#include "native/clock.h"
#include "native/files.h"
#include "native/known_folders.h"
#include "native/paths.h"
#include "native/service_control.h"
#include "native/system_firewall.h"
#include "native/temporary_folder.h"
#include "service/client_authorization.h"
#include "service/engines/leak_protection_kill_switch.h"
#include "service/installer.h"
#include "service/manager_service.h"
#include "service/service_utilities.h"
#include "service/tests/recorded_access_lists.h"

namespace corvane::service {
namespace {

std::string Beside(const std::string &name) {
  return native::CombinePath(native::ParentDirectory(native::GetModuleFilePath()), name);
}

// Its exit code; 1000 when it could not start or ran past two minutes.
native::ExitCode RunProgram(const std::vector<std::string> &arguments) {
  native::ErrorCode error = 0;
  native::ChildProcessOptions options;
  options.arguments = arguments;
  auto started = native::StartChildProcess(options, error);
  if (!started) return 1000;
  if (!started->process->WaitForExit(120000)) {
    started->process->Terminate(1000);
    return 1000;
  }
  return started->process->GetExitCode();
}

std::string ReadAll(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void Copy(const std::string &from, const std::string &to) {
  std::error_code error;
  ASSERT_TRUE(native::CopyFileAtomically(from, to, error)) << from << ": " << error.message();
}

// What the product's armed kill switch can put in place on this machine: filters only where
// the filtering engine opens (Wine has none) and a tunnel adapter stands for them to permit
// (no OpenVPN session runs here, so the service's own OpenVPN adapter does not count).
std::string ProductFiltersWhenArmed() {
  std::unique_ptr<native::FirewallSession> session;
  const bool opens = native::CreateSystemFirewallEngine()->OpenSession(
                         "CorvaneVPN test probe", true, session) == native::kFirewallOk;
  session.reset();
  const auto adapters = native::CreateSystemAdapterTable();
  const bool tunnel = !FindAdapterLuids(*adapters, {"CorvaneVPN", "corvane-xray0"}).empty();
  return opens && tunnel ? "installed" : "absent";
}

// Each line appears in the answers, in this order.
void ExpectLinesInOrder(const std::string &answers, const std::vector<std::string> &lines) {
  std::size_t from = 0;
  for (const std::string &line : lines) {
    const std::size_t at = answers.find(line, from);
    EXPECT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << answers;
    if (at != std::string::npos) from = at + line.size();
  }
}

// What the registered program hears from a service that trusts its registration: the
// status, and the kill switch through the plugin blocking only while a tunnel is wanted and
// the switch is on, as the filters' state read straight from the service shows. `armed` is
// that state while it blocks: "installed" where the filters could be put in place.
void ExpectServed(const std::string &served, const std::string &armed) {
  ExpectLinesInOrder(served, {
                                 "Tunnel service manager ready; tunnel ",
                                 "stage: disconnected\n",
                                 "kill switch on: ok\n",
                                 "filters with no tunnel wanted: absent\n",
                                 "tunnel start: error ",
                                 "filters after the failed start: absent\n",
                                 "kill switch on again: ok\n",
                                 "filters with a tunnel wanted: " + armed + "\n",
                                 "kill switch off: ok\n",
                                 "filters with the switch off: absent\n",
                                 "kill switch on once more: ok\n",
                                 "filters wanted once more: " + armed + "\n",
                                 "user's stop: ok disconnected\n",
                                 "filters after the user's stop: absent\n",
                             });
}

// A release folder as the installer takes it: the service program (the product's, or one of
// the tests' under its name), the desktop program (the test's host of the plugin), the
// plugin, and the runtime files, here empty.
class ServiceManagerPluginTest : public ::testing::Test {
 protected:
  void TearDown() override {
    RunProgram({release_.Child(kServiceProgramName), "/uninstall"});
    std::error_code ignored;
    std::filesystem::remove_all(RecordedAccessListsFolder(), ignored);
  }

  void Release(const std::string &serviceProgram) {
    Copy(Beside(serviceProgram), release_.Child(kServiceProgramName));
    Copy(Beside("corvane_plugin_host.exe"), release_.Child(kDesktopProgramName));
    Copy(Beside("vpn_bridge_plugin.dll"), release_.Child("vpn_bridge_plugin.dll"));
    for (const auto &name : RuntimeFileNames()) {
      std::error_code error;
      ASSERT_TRUE(native::WriteFileAtomically(release_.Child(name), "", error)) << name;
    }
  }

  // Installs the release, checks the service manager's record and that it started the
  // service; returns the installed program's path.
  std::string InstallAndStart() {
    EXPECT_EQ(RunProgram({release_.Child(kServiceProgramName), "/install-development"}), 0u);
    native::ServiceConfig config;
    native::ErrorCode error = 0;
    EXPECT_TRUE(services_->QueryServiceConfig(kManagerServiceName, config, error))
        << native::FormatWindowsError(error);
    const std::string installed = native::CombinePath(
        native::CombinePath(
            native::CombinePath(native::GetKnownFolderPath(native::KnownFolder::ProgramFiles),
                                "CorvaneVPN"),
            "Service"),
        kServiceProgramName);
    EXPECT_TRUE(native::PathsEqual(config.binaryPath, installed)) << config.binaryPath;
    EXPECT_EQ(config.arguments, std::vector<std::string>{"/manager-service"});
    EXPECT_EQ(StateAfterWait(native::ServiceState::Running), native::ServiceState::Running);
    return installed;
  }

  // What the desktop program in folder was answered, one line per answer.
  std::string AnswersTo(const std::string &folder) {
    const std::string answers = native::CombinePath(folder, "answers.txt");
    EXPECT_EQ(RunProgram({native::CombinePath(folder, kDesktopProgramName), answers}), 0u)
        << ReadAll(answers);
    return ReadAll(answers);
  }

  // The same program from another folder is not the registered one.
  void ExpectOtherFolderRefused() {
    native::TemporaryFolder elsewhere("corvane-elsewhere");
    Copy(release_.Child(kDesktopProgramName), elsewhere.Child(kDesktopProgramName));
    Copy(release_.Child("vpn_bridge_plugin.dll"), elsewhere.Child("vpn_bridge_plugin.dll"));
    const std::string refused = AnswersTo(elsewhere.Path());
    EXPECT_NE(refused.find(std::string("kill switch on: error ") + kCallerMismatchText),
              std::string::npos)
        << refused;
    EXPECT_EQ(refused.find("kill switch on: ok"), std::string::npos) << refused;
  }

  void UninstallAndExpectGone() {
    ASSERT_EQ(RunProgram({release_.Child(kServiceProgramName), "/uninstall"}), 0u);
    native::ServiceConfig config;
    native::ErrorCode error = 0;
    EXPECT_FALSE(services_->QueryServiceConfig(kManagerServiceName, config, error));
    EXPECT_EQ(error, native::kServiceDoesNotExist);
  }

  native::ServiceState StateAfterWait(native::ServiceState wanted) {
    native::ServiceStatus status;
    native::ErrorCode error = 0;
    for (int i = 0; i < 1500; ++i) {
      if (!services_->QueryServiceStatus(kManagerServiceName, status, error)) {
        return native::ServiceState::Stopped;
      }
      if (status.state == wanted) break;
      native::DefaultClock().SleepMillis(20);
    }
    return status.state;
  }

  native::TemporaryFolder release_{"corvane-release"};
  std::unique_ptr<native::ServiceControl> services_ = native::CreateServiceControl();
};

TEST_F(ServiceManagerPluginTest, TheInstalledServiceAnswersThePluginAndIsRemovedAgain) {
  ASSERT_NO_FATAL_FAILURE(Release(kServiceProgramName));
  const std::string installed = InstallAndStart();

  // The registration names the desktop program, and only a protected registration is
  // believed: Wine keeps no access list, so there the service refuses every caller, and says
  // why in each reply.
  const bool protectedRegistration = native::IsPathProtected(
      native::CombinePath(native::ParentDirectory(installed), kRegistrationFileName));
  const std::string served = AnswersTo(release_.Path());
  if (protectedRegistration) {
    ExpectServed(served, ProductFiltersWhenArmed());
    ExpectOtherFolderRefused();
  } else {
    const std::string refused = "error " + std::string(kRegistrationInvalidText) + "\n";
    ExpectLinesInOrder(
        served, {
                    "Tunnel service manager unavailable: " + std::string(kRegistrationInvalidText),
                    "stage: disconnected\n",
                    "kill switch on: " + refused,
                    "filters with no tunnel wanted: " + refused,
                    "tunnel start: " + refused,
                    "kill switch on again: " + refused,
                    "filters with a tunnel wanted: " + refused,
                    "kill switch off: " + refused,
                    "user's stop: " + refused,
                    "filters after the user's stop: " + refused,
                });
  }

  UninstallAndExpectGone();
  if (!protectedRegistration) {
    GTEST_SKIP() << "Wine keeps no access list on the service's registration file, so the "
                    "product refuses every caller, as it must; the product serving the "
                    "registered program needs a Windows machine (the served half runs under "
                    "Wine with the access lists recorded, in the next case)";
  }
}

// The same service built with its access lists and filtering engine recorded: what it
// protects reads back protected, so under Wine too the registered program is served and
// another refused, and its kill switch puts its filters in place and lifts them again.
TEST_F(ServiceManagerPluginTest, WithRecordedAccessListsTheRegisteredProgramIsServed) {
  ASSERT_NO_FATAL_FAILURE(Release("corvane_recording_service.exe"));
  InstallAndStart();
  ExpectServed(AnswersTo(release_.Path()), "installed");
  ExpectOtherFolderRefused();
  UninstallAndExpectGone();
}

}  // namespace
}  // namespace corvane::service
