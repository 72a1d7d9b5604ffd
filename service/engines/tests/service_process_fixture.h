#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/manager_pipe/manager_frame.h"
#include "native/paths.h"
#include "native/pipe.h"
#include "native/pipe_client.h"
#include "native/recording/map_environment.h"
#include "native/service_control.h"
#include "service/testing/service_process.h"

namespace corvane::service::testing {

// Failed stays in place when the exchange breaks before a reply header is decoded; the bracketed
// text then tells which step broke.
struct Reply {
  manager_pipe::ManagerReplyStatus status = manager_pipe::ManagerReplyStatus::Failed;
  std::string text;
};

// The real service program in its private root (ServiceProcess) with the
// stand-in engines and tunnel libraries installed beside it.
class ServiceProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    // copy_file throws if the source is missing or the target already exists, so a bad setup fails
    // the test here.
    for (const char *program : {"sing-box.exe", "xray.exe"}) {
      fs::copy_file(CORVANE_STAND_IN_ENGINE, serviceFolder_ + "/" + program);
    }
    for (const char *file : {"tunnel.dll", "awg-tunnel.dll", "wireguard.dll", "wintun.dll"}) {
      std::ofstream(serviceFolder_ + "/" + file) << "stand-in";
    }
  }

  // Runs a program with the root's environment; its exit code, or -1.
  int RunProgram(const std::vector<std::string> &arguments) {
    std::vector<std::string> words = arguments;
    std::vector<char *> argv;
    for (auto &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = service_.Environment();
    // Added before the pointers are collected, because growing the vector later could move the
    // strings and leave envp dangling.
    variables.push_back("PATH=/usr/bin:/bin");
    std::vector<char *> envp;
    for (auto &variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    int status = 0;
    // The pid test comes first because waitpid(-1) would wait for any child. A failed exec gives
    // 127, while death by a signal gives -1.
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  // Services started through the service manager outlive this test's
  // processes; a failed test must not leave them running.
  void TearDown() override {
    native::MapEnvironment environment;
    environment.Set("CORVANE_PROGRAM_DATA_DIR", programData_);
    auto services = native::CreateServiceControl(environment);
    native::ErrorCode error = 0;
    for (const char *name : {"WireGuardTunnel$CorvaneVPN", "CorvaneVPNService"}) {
      services->StopService(name, error);
    }
  }

  // ASSERT_TRUE leaves only this helper, so the calling test continues after a failed start.
  void StartService() { ASSERT_TRUE(service_.Start()) << "the service did not answer"; }
  int StopService() { return service_.Stop(); }

  Reply Send(manager_pipe::ManagerCommand command, const std::string &payload = {}) {
    native::SystemPipeConnector connector;
    std::unique_ptr<native::PipeClientConnection> connection;
    native::ErrorCode error = 0;
    const std::string &path = service_.PipePath();
    Reply reply;
    if (connector.Open(path, connection, error) != native::PipeOpenResult::Opened) {
      reply.text = "<no pipe>";
      return reply;
    }
    manager_pipe::ManagerFrameHeader header;
    header.code = static_cast<std::uint32_t>(command);
    header.length = static_cast<std::uint32_t>(payload.size());
    const auto bytes = header.Encode();
    manager_pipe::ManagerFrameHeader::Bytes answer{};
    // The client reads before it writes. A greeting means the command may be sent and a second
    // header follows as the answer; any other first header is itself the reply, and the command is
    // never written.
    if (!connection->ReadExact(answer.data(), answer.size(), error)) {
      reply.text = "<transfer failed>";
      return reply;
    }
    auto decoded = manager_pipe::ManagerFrameHeader::Decode(answer);
    if (decoded.IsGreeting()) {
      if (!connection->WriteAll(bytes.data(), bytes.size(), error) ||
          (!payload.empty() && !connection->WriteAll(payload.data(), payload.size(), error)) ||
          !connection->ReadExact(answer.data(), answer.size(), error)) {
        reply.text = "<transfer failed>";
        return reply;
      }
      decoded = manager_pipe::ManagerFrameHeader::Decode(answer);
    }
    reply.status = static_cast<manager_pipe::ManagerReplyStatus>(decoded.code);
    reply.text.resize(decoded.length);
    // On a short read the decoded status is kept and only the text is replaced.
    if (decoded.length > 0 && !connection->ReadExact(reply.text.data(), decoded.length, error)) {
      reply.text = "<short reply>";
    }
    return reply;
  }

  // Polls until the reply text differs from `from` (10 s at most).
  Reply SendUntilChanged(manager_pipe::ManagerCommand command, const std::string &from) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Reply reply;
    // At least one command is sent, and a timeout returns the last unchanged reply. Bracketed
    // failure text also counts as a change.
    do {
      reply = Send(command);
      if (reply.text != from) return reply;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return reply;
  }

  static std::string Read(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  // Must stay the first member: the paths below are initialised from it in declaration order, and
  // it is destroyed after them.
  ServiceProcess service_;
  std::string programFiles_ = service_.Root() + "/ProgramFiles";
  std::string programData_ = service_.Root() + "/ProgramData";
  std::string productFolder_ = programFiles_ + "/CorvaneVPN";
  std::string serviceFolder_ = service_.ServiceFolder();
  std::string servicePath_ = service_.Binary();
  std::string dataFolder_ = programData_ + "/CorvaneVPN";
};

}  // namespace corvane::service::testing
