// A stand-in for the sing-box and Xray programs in tests: it echoes its
// command line, prints the lines its document asks for, can bring up a
// stand-in adapter, and then exits with the asked code or runs until ended.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "native/adapter_table.h"
#include "native/known_folders.h"
#include "native/recording/virtual_adapter.h"

int main(int argc, char **argv) {
  std::string text;
  if (argc >= 4) {
    std::ifstream file(argv[3]);
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  const auto document = nlohmann::json::parse(text, nullptr, false);
  const auto plan = document.is_object() ? document.value("standIn", nlohmann::json::object())
                                         : nlohmann::json::object();
  if (plan.value("echo", true)) {
    std::string line = "argv:";
    for (int i = 0; i < argc; ++i) line += std::string(" [") + argv[i] + "]";
    std::printf("%s\n", line.c_str());
    char cwd[4096] = {};
    if (::getcwd(cwd, sizeof cwd) != nullptr) std::printf("cwd: %s\n", cwd);
  }
  if (argc < 4) return 64;
  for (const auto &item : plan.value("lines", nlohmann::json::array())) {
    std::printf("%s\n", item.get<std::string>().c_str());
  }
  std::fflush(stdout);
  std::unique_ptr<corvane::native::VirtualAdapter> adapter;
  if (plan.contains("adapter")) {
    std::error_code error;
    adapter = corvane::native::CreateVirtualAdapter(
        corvane::native::VirtualAdapterFolder(
            corvane::native::GetKnownFolderPath(corvane::native::KnownFolder::ProgramData)),
        plan["adapter"].value("name", "corvane-xray0"), {"10.9.0.2"},
        plan["adapter"].value("index", corvane::native::kAssignIndex), error);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(plan.value("exitAfterMs", 0)));
  if (plan.contains("exitCode")) {
    adapter.reset();
    return plan["exitCode"].get<int>();
  }
  for (;;) ::pause();
}
