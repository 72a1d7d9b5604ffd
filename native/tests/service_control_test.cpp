/*
 * Exercises the service control end to end on a POSIX system: services are registered, queried,
 * changed, started, stopped and deleted under a temporary folder. The fixture points
 * CORVANE_PROGRAM_DATA_DIR at that folder, and the tests go through services_, checking both the
 * result and the errno value given as the error. Two tests reach around that interface, one by
 * killing the started process and one by writing a status into the record, to check what the next
 * query makes of it.
 */
#include "native/service_control.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "native/files.h"
#include "native/paths.h"
#include "native/posix/service_record.h"
#include "native/recording/map_environment.h"
#include "native/temporary_folder.h"

namespace corvane::native {
namespace {

class ServiceControlTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so root_ exists before environment_
  // takes its path, and environment_ before services_ is built from it.
  ServiceControlTest()
      : environment_({{"CORVANE_PROGRAM_DATA_DIR", root_.Path()}}),
        services_(CreateServiceControl(environment_)) {}

  // A valid configuration for tests to alter. The program sleeps for 30 seconds, long enough to be
  // still running while a test looks at it.
  ServiceConfig Config(const std::string &name = "WireGuardTunnel$CorvaneVPN") {
    ServiceConfig config;
    config.name = name;
    config.displayName = "CorvaneVPN WireGuard tunnel";
    config.description = "Runs the tunnel";
    config.binaryPath = "/bin/sleep";
    config.arguments = {"30"};
    config.startType = ServiceStartType::Automatic;
    config.restartDelaysMillis = {5000, 10000};
    return config;
  }

  // Expects the query to succeed, so it suits registered services only; a test for a missing one
  // calls QueryServiceStatus itself.
  ServiceStatus Query(const std::string &name = "WireGuardTunnel$CorvaneVPN") {
    ServiceStatus status;
    ErrorCode error = 0;
    EXPECT_TRUE(services_->QueryServiceStatus(name, status, error)) << error;
    return status;
  }

  // Opens the stored record directly, so that a test can write a status the service control did
  // not produce.
  FolderHandle Record(const std::string &name = "WireGuardTunnel$CorvaneVPN") {
    FolderHandle record;
    std::error_code error;
    EXPECT_TRUE(detail::OpenServiceRecord(ServiceRecordFolder("", environment_), name, false,
                                          record, error))
        << error.message();
    return record;
  }

  // Keep this order: the later members are built from the earlier ones, and destruction runs in
  // reverse, so the folder goes last.
  TemporaryFolder root_;
  MapEnvironment environment_;
  std::unique_ptr<ServiceControl> services_;
};

TEST_F(ServiceControlTest, KeepsConfigurationsInProtectedRecords) {
  ErrorCode error = 0;
  ASSERT_TRUE(services_->CreateService(Config(), error)) << error;
  // A second registration under the same name is refused with EEXIST rather than replacing the
  // first.
  EXPECT_FALSE(services_->CreateService(Config(), error));
  EXPECT_EQ(error, static_cast<ErrorCode>(EEXIST));

  ServiceConfig read;
  ASSERT_TRUE(services_->QueryServiceConfig("WireGuardTunnel$CorvaneVPN", read, error));
  EXPECT_EQ(read.displayName, "CorvaneVPN WireGuard tunnel");
  EXPECT_EQ(read.description, "Runs the tunnel");
  EXPECT_EQ(read.binaryPath, "/bin/sleep");
  EXPECT_EQ(read.arguments, std::vector<std::string>{"30"});
  EXPECT_EQ(read.startType, ServiceStartType::Automatic);
  EXPECT_EQ(read.restartDelaysMillis, (std::vector<std::uint32_t>{5000, 10000}));
  EXPECT_TRUE(IsPathProtected(ServiceRecordFolder("WireGuardTunnel$CorvaneVPN", environment_)));

  // The changed configuration goes back whole, under the name it was read with. The blank checks
  // that "with blank" returns as one argument and is not split in two.
  read.arguments = {"/manager-service", "with blank"};
  read.startType = ServiceStartType::Demand;
  ASSERT_TRUE(services_->ChangeServiceConfig(read, error));
  ServiceConfig changed;
  ASSERT_TRUE(services_->QueryServiceConfig("WireGuardTunnel$CorvaneVPN", changed, error));
  EXPECT_EQ(changed.arguments, read.arguments);
  EXPECT_EQ(changed.startType, ServiceStartType::Demand);
  EXPECT_EQ(Query().state, ServiceState::Stopped);

  ASSERT_TRUE(services_->DeleteService("WireGuardTunnel$CorvaneVPN", error));
  ServiceStatus status;
  EXPECT_FALSE(services_->QueryServiceStatus("WireGuardTunnel$CorvaneVPN", status, error));
  EXPECT_EQ(error, static_cast<ErrorCode>(ENOENT));
}

TEST_F(ServiceControlTest, RefusesNamesAndValuesThatWouldEscapeTheRecord) {
  ErrorCode error = 0;
  // Names with a slash or made only of dots would lead to another folder when used as a path
  // component, so each must give EINVAL.
  for (const std::string name : {"", ".", "..", "a/b", "../x"}) {
    EXPECT_FALSE(services_->CreateService(Config(name), error)) << name;
    EXPECT_EQ(error, static_cast<ErrorCode>(EINVAL));
  }
  ServiceConfig config = Config();
  // The name is valid here, so the refusal can only come from the line break in the argument.
  config.arguments = {"line\nbreak"};
  EXPECT_FALSE(services_->CreateService(config, error));
  EXPECT_EQ(error, static_cast<ErrorCode>(EINVAL));
}

TEST_F(ServiceControlTest, UnregisteredServicesAreNotFound) {
  ErrorCode error = 0;
  ServiceStatus status;
  ServiceConfig config;
  EXPECT_FALSE(services_->QueryServiceStatus("none", status, error));
  EXPECT_EQ(error, static_cast<ErrorCode>(ENOENT));
  // From here on only the refusal is checked, not the error code.
  EXPECT_FALSE(services_->StartService("none", error));
  EXPECT_FALSE(services_->StopService("none", error));
  EXPECT_FALSE(services_->DeleteService("none", error));
  EXPECT_FALSE(services_->ChangeServiceConfig(Config("none"), error));
  EXPECT_FALSE(services_->QueryServiceConfig("none", config, error));
}

TEST_F(ServiceControlTest, StartRunsTheCommandDetachedAndReportsItPending) {
  ErrorCode error = 0;
  ASSERT_TRUE(services_->CreateService(Config(), error));
  ASSERT_TRUE(services_->StartService("WireGuardTunnel$CorvaneVPN", error)) << error;
  const ServiceStatus status = Query();
  // The sleep program never reports a status of its own, so the service stays in StartPending for
  // as long as it runs.
  EXPECT_EQ(status.state, ServiceState::StartPending);
  // This must stop the test when it fails: kill with process id 0 further down would signal the
  // test's own process group.
  ASSERT_GT(status.processId, 0u);
  std::string image;
  // Resolving the link shows that the process exists; which program it runs is not compared.
  EXPECT_TRUE(ResolveFinalPath("/proc/" + std::to_string(status.processId) + "/exe", image));

  EXPECT_FALSE(services_->StartService("WireGuardTunnel$CorvaneVPN", error));
  EXPECT_EQ(error, static_cast<ErrorCode>(EALREADY));
  // It never said it takes a stop control.
  EXPECT_FALSE(services_->StopService("WireGuardTunnel$CorvaneVPN", error));
  EXPECT_EQ(error, static_cast<ErrorCode>(EACCES));

  ::kill(static_cast<pid_t>(status.processId), SIGKILL);
  // The end of a killed process shows only after a moment, so the state is polled every 5 ms for
  // at most 10 seconds. The expectation after the loop decides, whether the loop ended by state or
  // by time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Query().state != ServiceState::Stopped && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Ended without reporting: seen as stopped by a crash.
  EXPECT_EQ(Query().state, ServiceState::Stopped);
  // The killed process reported no exit code, so this value is supplied by the service control.
  EXPECT_EQ(Query().exitCode, 1067u);
  EXPECT_FALSE(services_->StopService("WireGuardTunnel$CorvaneVPN", error));
  EXPECT_EQ(error, static_cast<ErrorCode>(ENOTCONN));
}

TEST_F(ServiceControlTest, StartFailsForDisabledOrMissingPrograms) {
  ErrorCode error = 0;
  ServiceConfig disabled = Config("disabled");
  disabled.startType = ServiceStartType::Disabled;
  ASSERT_TRUE(services_->CreateService(disabled, error));
  EXPECT_FALSE(services_->StartService("disabled", error));
  EXPECT_EQ(error, static_cast<ErrorCode>(EPERM));

  ServiceConfig missing = Config("missing");
  // Registration does not require the program to exist; its absence shows only at the start, as
  // ENOENT.
  missing.binaryPath = root_.Child("no-such-program");
  ASSERT_TRUE(services_->CreateService(missing, error));
  EXPECT_FALSE(services_->StartService("missing", error));
  EXPECT_EQ(error, static_cast<ErrorCode>(ENOENT));
  // The failed start must not leave the service pending.
  EXPECT_EQ(Query("missing").state, ServiceState::Stopped);
}

TEST_F(ServiceControlTest, StatusOfAReusedProcessIdIsNotTrusted) {
  ErrorCode error = 0;
  ASSERT_TRUE(services_->CreateService(Config(), error));
  // A record naming this live process, but with another start time.
  detail::StoredStatus stored;
  stored.status.state = ServiceState::Running;
  // With stop accepted, the refusal below cannot be the EACCES of a service that takes no stop
  // control; it has to come from the process check.
  stored.status.controlsAccepted = kServiceAcceptStop;
  stored.status.processId = static_cast<std::uint32_t>(::getpid());
  // A process id alone can be reused, so the start time has to match as well. If this process
  // started at 1000, the record says 1001 and the service counts as stopped.
  stored.processStartTime = detail::ProcessStartTime(::getpid()).value() + 1;
  ASSERT_TRUE(detail::WriteServiceStatus(Record(), stored));
  EXPECT_EQ(Query().state, ServiceState::Stopped);
  EXPECT_FALSE(services_->StopService("WireGuardTunnel$CorvaneVPN", error));
  EXPECT_EQ(error, static_cast<ErrorCode>(ENOTCONN));

  // Back to the real start time: the same record now matches the live process and is believed.
  // StopService is not called in this state, as the process named is the test itself.
  stored.processStartTime -= 1;
  ASSERT_TRUE(detail::WriteServiceStatus(Record(), stored));
  EXPECT_EQ(Query().state, ServiceState::Running);
  EXPECT_EQ(Query().processId, static_cast<std::uint32_t>(::getpid()));
}

}  // namespace
}  // namespace corvane::native
