#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "native/child_process.h"
#include "native/posix/unique_fd.h"
#include "native/temporary_folder.h"

namespace corvane::service::testing {

// Runs a program (never through a shell); its exit code, or -1.
inline int RunCommand(const std::vector<std::string> &arguments, std::string *output = nullptr) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  native::UniqueFd reader(pipeFds[0]), writer(pipeFds[1]);
  std::vector<std::string> words = arguments;
  std::vector<char *> argv;
  for (auto &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(writer.Get(), 1);
    ::dup2(writer.Get(), 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  writer.Reset();
  std::string text;
  char chunk[4096];
  ssize_t got;
  while ((got = ::read(reader.Get(), chunk, sizeof chunk)) > 0) text.append(chunk, got);
  if (output != nullptr) *output = text;
  int status = 0;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The file's text, or what could be read of it: files under /proc vanish with
// their process, mid-read too.
inline std::string ReadText(const std::string &path) {
  native::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  char chunk[4096];
  ssize_t got;
  while (file && (got = ::read(file.Get(), chunk, sizeof chunk)) > 0) text.append(chunk, got);
  return text;
}

// A test CA, a server certificate it signed and a second, unrelated CA, made
// with the openssl program in the folder.
struct TestCertificates {
  std::string ca, serverCert, serverKey, otherCa;
  std::string error;

  explicit TestCertificates(const native::TemporaryFolder &folder) {
    const auto path = [&](const char *name) { return folder.Child(name); };
    std::ofstream(path("server.ext")) << "basicConstraints=CA:FALSE\n"
                                         "keyUsage=digitalSignature,keyEncipherment\n"
                                         "extendedKeyUsage=serverAuth\n";
    const std::string openssl = "/usr/bin/openssl";
    const std::vector<std::vector<std::string>> steps = {
        {openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", path("ca.key"), "-out", path("ca.crt"), "-days", "2", "-subj",
         "/CN=cvov-test-ca"},
        {openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", path("other.key"), "-out", path("other.crt"), "-days", "2", "-subj",
         "/CN=cvov-other-ca"},
        {openssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", path("server.key"), "-out", path("server.csr"), "-subj", "/CN=cvov-server"},
        {openssl, "x509", "-req", "-in", path("server.csr"), "-CA", path("ca.crt"), "-CAkey",
         path("ca.key"), "-CAcreateserial", "-out", path("server.crt"), "-days", "2", "-extfile",
         path("server.ext")},
    };
    for (const auto &step : steps) {
      std::string output;
      if (RunCommand(step, &output) != 0) {
        error = "openssl failed: " + output;
        return;
      }
    }
    ca = ReadText(path("ca.crt"));
    otherCa = ReadText(path("other.crt"));
    serverCert = ReadText(path("server.crt"));
    serverKey = ReadText(path("server.key"));
  }
};

// Two network namespaces joined by a veth pair, named after this process:
// "server" (192.168.231.1) and "client" (192.168.231.2). Both go, with
// everything in them, when this goes.
class NamespacePair {
 public:
  NamespacePair() {
    RemoveAbandoned();
    const std::string id = std::to_string(::getpid());
    server_ = "cvov-" + id + "-s";
    client_ = "cvov-" + id + "-c";
    serverLink_ = "cvov" + id + "s";
    clientLink_ = "cvov" + id + "c";
    const std::string ip = "/usr/sbin/ip";
    const std::vector<std::vector<std::string>> steps = {
        {ip, "netns", "add", server_},
        {ip, "netns", "add", client_},
        {ip, "link", "add", serverLink_, "netns", server_, "type", "veth", "peer", "name",
         clientLink_, "netns", client_},
        // No IPv6 link-local address: its arrival, a second later, would be
        // a network change in the middle of a test.
        {ip, "-n", server_, "link", "set", serverLink_, "addrgenmode", "none"},
        {ip, "-n", client_, "link", "set", clientLink_, "addrgenmode", "none"},
        {ip, "-n", server_, "addr", "add", "192.168.231.1/24", "dev", serverLink_},
        {ip, "-n", client_, "addr", "add", "192.168.231.2/24", "dev", clientLink_},
        {ip, "-n", server_, "link", "set", serverLink_, "up"},
        {ip, "-n", client_, "link", "set", clientLink_, "up"},
        {ip, "-n", server_, "link", "set", "lo", "up"},
        {ip, "-n", client_, "link", "set", "lo", "up"},
    };
    for (const auto &step : steps) {
      std::string output;
      if (RunCommand(step, &output) != 0) {
        error_ = "ip failed: " + output;
        return;
      }
    }
    // The link's state settles a moment after it is set up; the service
    // must not see that as a change.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string link;
    while (std::chrono::steady_clock::now() < deadline) {
      RunCommand({ip, "-n", client_, "-o", "link", "show", "dev", clientLink_}, &link);
      if (link.find("state UP") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ~NamespacePair() {
    for (const auto &name : {client_, server_}) RunCommand({"/usr/sbin/ip", "netns", "del", name});
  }
  NamespacePair(const NamespacePair &) = delete;
  NamespacePair &operator=(const NamespacePair &) = delete;

  const std::string &Error() const { return error_; }
  const std::string &Server() const { return server_; }
  const std::string &Client() const { return client_; }
  const std::string &ClientLink() const { return clientLink_; }

  // Runs a program inside a namespace.
  int RunIn(const std::string &space, std::vector<std::string> arguments,
            std::string *output = nullptr) const {
    arguments.insert(arguments.begin(), {"/usr/sbin/ip", "netns", "exec", space});
    return RunCommand(arguments, output);
  }

 private:
  // Pairs left by an earlier run of these tests that died before it could
  // remove them: their process is gone.
  static void RemoveAbandoned() {
    std::string names;
    RunCommand({"/usr/sbin/ip", "netns", "list"}, &names);
    std::istringstream lines(names);
    std::string name;
    while (lines >> name) {
      if (name.rfind("cvov-", 0) != 0 || name.size() < 8) continue;
      const std::string pid = name.substr(5, name.size() - 7);
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      if (::kill(std::stoi(pid), 0) != 0 && errno == ESRCH) {
        RunCommand({"/usr/sbin/ip", "netns", "del", name});
      }
      std::getline(lines, name);
    }
  }

  std::string server_, client_, serverLink_, clientLink_, error_;
};

}  // namespace corvane::service::testing
