#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "native/manager_frame.h"
#include "native/paths.h"
#include "native/pipe.h"
#include "native/pipe_client.h"
#include "native/temporary_folder.h"
#include "service/client_authorization.h"

namespace corvane::service::testing {

struct Reply {
  native::ManagerReplyStatus status = native::ManagerReplyStatus::Failed;
  std::string text;
};

// The real service program in a temporary machine: program files, program
// data and the pipe folder under one root, the stand-in engines installed
// beside it, this test program registered as its client.
class ServiceProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directories(serviceFolder_);
    fs::create_directories(programData_);
    fs::create_directories(pipeFolder_);
    fs::copy_file(CORVANE_SERVICE_PROGRAM, servicePath_);
    for (const char *program : {"sing-box.exe", "xray.exe"}) {
      fs::copy_file(CORVANE_STAND_IN_ENGINE, serviceFolder_ + "/" + program);
    }
    for (const char *file : {"tunnel.dll", "awg-tunnel.dll", "wireguard.dll", "wintun.dll"}) {
      std::ofstream(serviceFolder_ + "/" + file) << "stand-in";
    }
    ASSERT_TRUE(RegisterAuthorizedClient(serviceFolder_, native::GetModuleFilePath()));
  }

  void TearDown() override { StopService(); }

  std::vector<std::string> Environment() const {
    return {"CORVANE_PROGRAM_FILES_DIR=" + programFiles_,
            "CORVANE_PROGRAM_DATA_DIR=" + programData_, "CORVANE_PIPE_DIR=" + pipeFolder_,
            "PATH=/usr/bin:/bin"};
  }

  // Runs the program with the arguments and the machine's environment; the
  // exit code, or -1 when it could not run.
  int RunProgram(const std::vector<std::string> &arguments) {
    const pid_t pid = Spawn(arguments);
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  pid_t Spawn(const std::vector<std::string> &arguments) {
    std::vector<std::string> words = arguments;
    std::vector<char *> argv;
    for (auto &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = Environment();
    std::vector<char *> envp;
    for (auto &variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    return pid;
  }

  void StartService() {
    service_ = Spawn({servicePath_, "/manager-service"});
    ASSERT_GT(service_, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Send(native::ManagerCommand::Ping).text == "ready") return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FAIL() << "the service did not answer";
  }

  // Stops the service as the service manager would; its exit code.
  int StopService() {
    if (service_ <= 0) return -1;
    ::kill(service_, SIGTERM);
    int status = 0;
    ::waitpid(service_, &status, 0);
    service_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  Reply Send(native::ManagerCommand command, const std::string &payload = {}) {
    native::UnixPipeConnector connector;
    std::unique_ptr<native::PipeClientConnection> connection;
    native::ErrorCode error = 0;
    const std::string path = pipeFolder_ + "/" + native::kTunnelManagerPipeName;
    Reply reply;
    if (connector.Open(path, connection, error) != native::PipeOpenResult::Opened) {
      reply.text = "<no pipe>";
      return reply;
    }
    native::ManagerFrameHeader header;
    header.code = static_cast<std::uint32_t>(command);
    header.length = static_cast<std::uint32_t>(payload.size());
    const auto bytes = header.Encode();
    native::ManagerFrameHeader::Bytes answer{};
    if (!connection->WriteAll(bytes.data(), bytes.size(), error) ||
        (!payload.empty() && !connection->WriteAll(payload.data(), payload.size(), error)) ||
        !connection->ReadExact(answer.data(), answer.size(), error)) {
      reply.text = "<transfer failed>";
      return reply;
    }
    const auto decoded = native::ManagerFrameHeader::Decode(answer);
    reply.status = static_cast<native::ManagerReplyStatus>(decoded.code);
    reply.text.resize(decoded.length);
    if (decoded.length > 0 && !connection->ReadExact(reply.text.data(), decoded.length, error)) {
      reply.text = "<short reply>";
    }
    return reply;
  }

  // Polls until the reply text differs from `from` (10 s at most).
  Reply SendUntilChanged(native::ManagerCommand command, const std::string &from) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Reply reply;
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

  native::TemporaryFolder root_;
  std::string programFiles_ = root_.Child("ProgramFiles");
  std::string programData_ = root_.Child("ProgramData");
  std::string pipeFolder_ = root_.Child("pipe");
  std::string productFolder_ = programFiles_ + "/CorvaneVPN";
  std::string serviceFolder_ = productFolder_ + "/Service";
  std::string servicePath_ = serviceFolder_ + "/CorvaneVPNService";
  std::string dataFolder_ = programData_ + "/CorvaneVPN";
  pid_t service_ = -1;
};

}  // namespace corvane::service::testing
