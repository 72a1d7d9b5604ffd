// The product as Windows runs it: CorvaneVPNService.exe installs itself, the service manager
// starts it, and the plugin DLL, loaded by the registered desktop program, is answered over
// the named pipe; then the service is stopped and removed.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "native/child_process.h"
#include "native/clock.h"
#include "native/files.h"
#include "native/known_folders.h"
#include "native/paths.h"
#include "native/service_control.h"
#include "native/temporary_folder.h"
#include "service/client_authorization.h"
#include "service/installer.h"
#include "service/manager_service.h"
#include "service/service_utilities.h"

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

// A release folder as the installer takes it: the service program, the desktop program (the
// test's host of the plugin), the plugin, and the runtime files, here empty.
class ServiceManagerPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Copy(Beside(kServiceProgramName), release_.Child(kServiceProgramName));
    Copy(Beside("corvane_plugin_host.exe"), release_.Child(kDesktopProgramName));
    Copy(Beside("vpn_bridge_plugin.dll"), release_.Child("vpn_bridge_plugin.dll"));
    for (const auto &name : RuntimeFileNames()) {
      std::error_code error;
      ASSERT_TRUE(native::WriteFileAtomically(release_.Child(name), "", error)) << name;
    }
  }

  void TearDown() override { RunProgram({release_.Child(kServiceProgramName), "/uninstall"}); }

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
  ASSERT_EQ(RunProgram({release_.Child(kServiceProgramName), "/install-development"}), 0u);
  native::ServiceConfig config;
  native::ErrorCode error = 0;
  ASSERT_TRUE(services_->QueryServiceConfig(kManagerServiceName, config, error))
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

  // The registration names the desktop program, and only a protected registration is
  // believed: Wine keeps no access list, so there the service refuses every caller, and says
  // why in each reply.
  const bool protectedRegistration = native::IsPathProtected(
      native::CombinePath(native::ParentDirectory(installed), kRegistrationFileName));
  const std::string answers = release_.Child("answers.txt");
  ASSERT_EQ(RunProgram({release_.Child(kDesktopProgramName), answers}), 0u) << ReadAll(answers);
  const std::string served = ReadAll(answers);
  EXPECT_NE(served.find("stage: disconnected\n"), std::string::npos) << served;
  if (protectedRegistration) {
    EXPECT_NE(served.find("Tunnel service manager ready; tunnel "), std::string::npos) << served;
    EXPECT_NE(served.find("kill switch on: ok\n"), std::string::npos) << served;
    EXPECT_NE(served.find("filters: installed\n"), std::string::npos) << served;
    EXPECT_NE(served.find("kill switch off: ok\n"), std::string::npos) << served;

    // The same program from another folder is not the registered one.
    native::TemporaryFolder elsewhere("corvane-elsewhere");
    Copy(release_.Child(kDesktopProgramName), elsewhere.Child(kDesktopProgramName));
    Copy(release_.Child("vpn_bridge_plugin.dll"), elsewhere.Child("vpn_bridge_plugin.dll"));
    const std::string refusedAnswers = elsewhere.Child("answers.txt");
    ASSERT_EQ(RunProgram({elsewhere.Child(kDesktopProgramName), refusedAnswers}), 0u);
    const std::string refused = ReadAll(refusedAnswers);
    EXPECT_NE(refused.find(std::string("kill switch on: error ") + kCallerMismatchText),
              std::string::npos)
        << refused;
  } else {
    const std::string refusal = kRegistrationInvalidText;
    EXPECT_NE(served.find("Tunnel service manager unavailable: " + refusal), std::string::npos)
        << served;
    EXPECT_NE(served.find("kill switch on: error " + refusal + "\n"), std::string::npos) << served;
    EXPECT_NE(served.find("filters: error " + refusal + "\n"), std::string::npos) << served;
    EXPECT_NE(served.find("kill switch off: error " + refusal + "\n"), std::string::npos) << served;
  }

  ASSERT_EQ(RunProgram({release_.Child(kServiceProgramName), "/uninstall"}), 0u);
  EXPECT_FALSE(services_->QueryServiceConfig(kManagerServiceName, config, error));
  EXPECT_EQ(error, native::kServiceDoesNotExist);
  if (!protectedRegistration) {
    GTEST_SKIP() << "Wine keeps no access list on the service's registration file, so the "
                    "service refuses every caller, as it must; serving the registered program "
                    "(ping, status, kill switch) needs a Windows machine";
  }
}

}  // namespace
}  // namespace corvane::service
