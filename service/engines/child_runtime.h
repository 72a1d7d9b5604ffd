#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "native/adapter_table.h"
#include "native/child_process.h"
#include "native/clock.h"
#include "native/environment.h"

namespace corvane::service {

inline constexpr std::uint64_t kRuntimeConfigLimitBytes = 0x20000;
inline constexpr std::uint32_t kStartupWatchMillis = 1000;
inline constexpr std::uint32_t kChildStopWaitMillis = 2000;
inline constexpr std::uint64_t kXrayAdapterWaitMillis = 6000;
inline constexpr std::uint64_t kXrayAdapterPollMillis = 200;
inline constexpr char kXrayAdapterName[] = "corvane-xray0";
inline constexpr std::size_t kLogTailBytes = 8192;

// One child engine as the service sees it.
struct ChildRuntimeState {
  std::mutex mutex;
  std::unique_ptr<native::ChildProcess> process;
  std::unique_ptr<native::ProcessJob> job;
  std::string state = "disconnected";
  std::string detail;
  std::string logPath;
};

struct ChildEngineProgram {
  std::string engineName;       // data folder and name in messages
  std::string programFile;      // in the service folder
  std::string argumentsBefore;  // blank-separated, before the configuration path
  std::string argumentsAfter;   // blank-separated, after it
  std::string configFile;       // in the engine's data folder
};

ChildEngineProgram SingBoxProgram();
ChildEngineProgram XrayProgram();

struct ChildRuntimeContext {
  const native::Environment *environment = &native::ProcessEnvironment();
  std::string serviceFolder;
  std::uint32_t startupWatchMillis = kStartupWatchMillis;
  std::uint32_t stopWaitMillis = kChildStopWaitMillis;
};

// Writes the document as <program data>/CorvaneVPN/<engine folder>/<file>
// through "<file>.tmp", protected; gives the configuration and log paths.
bool WriteProtectedRuntimeConfig(const std::string &payload, const std::string &engineFolder,
                                 const std::string &configFile,
                                 const native::Environment &environment, std::string &configPath,
                                 std::string &logPath, std::string &error);

// The last 8192 bytes of the file without trailing line ends and blanks.
std::string ReadFileTail(const std::string &path);

// The child's command line as text: the quoted program, the arguments before,
// the quoted configuration path, the arguments after.
std::string BuildChildCommandLine(const std::string &programPath, const ChildEngineProgram &engine,
                                  const std::string &configPath);

bool StartChildRuntime(ChildRuntimeState &runtime, const ChildEngineProgram &engine,
                       const std::string &payload, const ChildRuntimeContext &context,
                       std::string &error);
void StopChildRuntime(ChildRuntimeState &runtime,
                      std::uint32_t stopWaitMillis = kChildStopWaitMillis);
std::string DescribeChildRuntimeStatus(ChildRuntimeState &runtime, const std::string &engineName);

// Waits up to 6 s for the Xray adapter, giving up at once when Xray has died.
bool WaitForXrayAdapter(ChildRuntimeState &xrayRuntime, native::AdapterTable &adapters,
                        native::Clock &clock, std::string &error);

}  // namespace corvane::service
