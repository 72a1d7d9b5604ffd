/*
 * Runs one engine, Sing-box or Xray, as a child process and reports how it fares. A start stops
 * the previous engine, checks and writes the configuration, opens the log, launches the program
 * and watches it briefly; only an engine that outlives the watch is stored in the shared
 * ChildRuntimeState. The mutex there guards the handles and texts, and a later death is noticed by
 * a status query. The Xray adapter wait belongs after a successful start and uses those queries to
 * give up early.
 */
#include "service/engines/child_runtime.h"

#include <sstream>

#include "native/files.h"
#include "native/owned_folder.h"
#include "native/paths.h"
#include "service/engines/engine_document_paths.h"
#include "service/runtime_log.h"
#include "service/service_utilities.h"

namespace corvane::service {
namespace {

std::string WithWindowsError(const std::string &prefix, native::ErrorCode code) {
  return prefix + native::FormatWindowsError(code) + ".";
}

// The limit is inclusive: 0x20000 is 131072, so a payload of 131072 bytes passes and one of 131073
// does not.
bool PayloadIsValid(const std::string &payload) {
  return !payload.empty() && payload.size() <= kRuntimeConfigLimitBytes &&
         payload.find('\0') == std::string::npos;
}

// Splits at whitespace and knows no quotes: "run -c" gives "run" and "-c", and an empty text gives
// no words, so Xray gets no empty trailing argument. An argument that contains a blank cannot be
// expressed this way.
std::vector<std::string> SplitWords(const std::string &text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  std::string word;
  while (stream >> word) words.push_back(word);
  return words;
}

// Engine names are ASCII; anything else shows as '?'.
std::string Ascii(const std::string &text) {
  std::string ascii;
  for (unsigned char c : text) ascii += c < 128 ? static_cast<char>(c) : '?';
  return ascii;
}

// Any name but the exact "Xray" is checked by the sing-box rules, so a further engine needs its
// own case here.
EngineDocumentKind KindOf(const ChildEngineProgram &engine) {
  return engine.engineName == "Xray" ? EngineDocumentKind::Xray : EngineDocumentKind::SingBox;
}

}  // namespace

ChildEngineProgram SingBoxProgram() {
  return {"Sing-box", "sing-box.exe", "run -c", "--disable-color", "sing-box.json"};
}

ChildEngineProgram XrayProgram() {
  return {"Xray", "xray.exe", "run -config", "", "xray.json"};
}

bool WriteProtectedRuntimeConfig(const std::string &payload, const std::string &engineFolder,
                                 const std::string &configFile,
                                 const native::Environment &environment, std::string &configPath,
                                 std::string &logPath, std::string &error) {
  if (!PayloadIsValid(payload)) {
    error = "Tunnel runtime configuration size or content is invalid.";
    return false;
  }
  native::ErrorCode code = 0;
  native::FolderHandle folder;
  if (!OpenProtectedEngineFolder(engineFolder, environment, folder, code)) {
    error = WithWindowsError("Unable to create the protected tunnel runtime directory: ", code);
    return false;
  }
  const std::string path = folder.Child(configFile);
  native::AtomicWriteStep failedAt = native::AtomicWriteStep::kNone;
  std::error_code io;
  if (!native::WriteFileAtomically(folder, configFile, payload, io, &failedAt)) {
    error = WithWindowsError(failedAt == native::AtomicWriteStep::kCreate
                                 ? "Unable to create the protected tunnel config: "
                                 : "Unable to activate the protected tunnel config: ",
                             static_cast<native::ErrorCode>(io.value()));
    return false;
  }
  // Handed out only after the write has succeeded; a failure leaves the caller's strings as they
  // were. The log is merely named here, and StartChildRuntime creates it.
  configPath = path;
  logPath = folder.Child(kRuntimeLogFileName);
  return true;
}

std::string ReadFileTail(const std::string &path) {
  // Only a regular file, never through a link, and never a FIFO that would
  // hold a status query.
  std::string tail = native::ReadFileTail(path, kLogTailBytes);
  while (!tail.empty() && (tail.back() == '\r' || tail.back() == '\n' || tail.back() == ' ')) {
    tail.pop_back();
  }
  return tail;
}

std::string BuildChildCommandLine(const std::string &programPath, const ChildEngineProgram &engine,
                                  const std::string &configPath) {
  // StartChildRuntime builds its arguments as a list and does not call this, so a change of order
  // has to be made in both places.
  std::string line = QuoteCommandLineArgument(programPath) + " " + engine.argumentsBefore + " " +
                     QuoteCommandLineArgument(configPath);
  if (!engine.argumentsAfter.empty()) line += " " + engine.argumentsAfter;
  return line;
}

bool StartChildRuntime(ChildRuntimeState &runtime, const ChildEngineProgram &engine,
                       const std::string &payload, const ChildRuntimeContext &context,
                       std::string &error) {
  // Comes before any check, so a start that fails further down leaves the runtime "disconnected",
  // not running on its former configuration.
  StopChildRuntime(runtime, context.stopWaitMillis);
  const std::string name = Ascii(engine.engineName);

  // A payload of bad size or content skips the parser and is refused by
  // WriteProtectedRuntimeConfig below, which sets the message for it.
  if (PayloadIsValid(payload) &&
      !CheckEngineDocumentPaths(KindOf(engine), name, payload,
                                EngineDataFolder(engine.engineName, *context.environment),
                                context.serviceFolder, error)) {
    return false;
  }
  std::string configPath, logPath;
  if (!WriteProtectedRuntimeConfig(payload, engine.engineName, engine.configFile,
                                   *context.environment, configPath, logPath, error)) {
    return false;
  }

  const std::string program = native::CombinePath(context.serviceFolder, engine.programFile);
  if (context.serviceFolder.empty() || native::GetPathKind(program) != native::PathKind::File) {
    error = "The installed " + name + " runtime is missing.";
    return false;
  }

  // The folder is opened afresh by handle, so the log lands in the engine's
  // own folder whatever its name points at by now.
  native::FolderHandle folder;
  native::ErrorCode folderError = 0;
  std::error_code logError;
  native::OwnedHandle log;
  if (OpenProtectedEngineFolder(engine.engineName, *context.environment, folder, folderError)) {
    log = native::OpenOwnedFileForWriting(folder, kRuntimeLogFileName, true, true, logError);
  }
  if (!log) {
    error = WithWindowsError(
        "Unable to create the protected tunnel runtime log: ",
        folderError != 0 ? folderError : static_cast<native::ErrorCode>(logError.value()));
    return false;
  }

  native::ChildProcessOptions options;
  options.arguments.push_back(program);
  for (auto &word : SplitWords(engine.argumentsBefore)) options.arguments.push_back(word);
  options.arguments.push_back(configPath);
  for (auto &word : SplitWords(engine.argumentsAfter)) options.arguments.push_back(word);
  options.workingFolder = context.serviceFolder;
  options.output = log.Get();
  native::ErrorCode code = 0;
  auto started = native::StartChildProcess(options, code);
  // The handle is only lent through options.output, so it has to stay open until the start call
  // has returned. Later reads of the log go by path.
  log.Reset();
  if (!started) {
    error = WithWindowsError("Unable to start the privileged tunnel runtime: ", code);
    return false;
  }

  // False means the child is still running after the watch time, and only then do its handles move
  // into the runtime. An engine that dies sooner is never stored: its exit code and log tail go
  // into error, and the state stays as the stop above left it.
  if (!started->process->WaitForExit(context.startupWatchMillis)) {
    std::lock_guard lock(runtime.mutex);
    runtime.process = std::move(started->process);
    runtime.job = std::move(started->job);
    runtime.state = "connected";
    runtime.detail.clear();
    runtime.logPath = logPath;
    return true;
  }
  const native::ExitCode exitCode = started->process->GetExitCode();
  const std::string tail = ReadFileTail(logPath);
  error = name + " exited during startup with code " + std::to_string(exitCode) + ".";
  if (!tail.empty()) error += " " + tail;
  return false;
}

void StopChildRuntime(ChildRuntimeState &runtime, std::uint32_t stopWaitMillis) {
  // The handles are moved out under the lock but used after its release, so the wait of up to
  // stopWaitMillis does not hold up a status query, which already sees "disconnected".
  std::unique_ptr<native::ChildProcess> process;
  std::unique_ptr<native::ProcessJob> job;
  {
    std::lock_guard lock(runtime.mutex);
    process = std::move(runtime.process);
    job = std::move(runtime.job);
    runtime.state = "disconnected";
    runtime.detail.clear();
  }
  if (process) {
    if (process->GetExitCode() == native::kStillActive) {
      process->Terminate(0);
      process->WaitForExit(stopWaitMillis);
    }
    process.reset();
  }
  // Ends whatever the engine itself started.
  job.reset();
}

std::string DescribeChildRuntimeStatus(ChildRuntimeState &runtime, const std::string &engineName) {
  std::lock_guard lock(runtime.mutex);
  // A wait of zero only polls. The first query after a death drops the handles and stores the
  // detail; later ones find no process and repeat the stored text until a start or stop clears it.
  if (runtime.process && runtime.process->WaitForExit(0)) {
    const native::ExitCode exitCode = runtime.process->GetExitCode();
    runtime.process.reset();
    runtime.job.reset();
    const std::string tail = ReadFileTail(runtime.logPath);
    runtime.detail =
        engineName + " stopped unexpectedly with exit code " + std::to_string(exitCode) + ".";
    if (!tail.empty()) runtime.detail += " " + tail;
    runtime.state = "error";
  }
  if (runtime.state == "error" && !runtime.detail.empty()) return "error\n" + runtime.detail;
  return runtime.state;
}

bool WaitForXrayAdapter(ChildRuntimeState &xrayRuntime, native::AdapterTable &adapters,
                        native::Clock &clock, std::string &error) {
  const std::uint64_t deadline = clock.TickMillis() + kXrayAdapterWaitMillis;
  auto lower = [](std::string text) {
    for (char &c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return text;
  };
  // The deadline is tested after the sleep, so 6000 ms in steps of 200 ms gives at most about 30
  // looks, fewer when the calls themselves take time.
  for (;;) {
    for (const auto &adapter : adapters.ListAdapters()) {
      // Only the alias is lowered, so kXrayAdapterName has to stay in lower case. An adapter whose
      // index is still 0 does not count yet.
      if (lower(adapter.alias) == kXrayAdapterName && adapter.index != 0) return true;
    }
    const std::string status = DescribeChildRuntimeStatus(xrayRuntime, "Xray");
    if (status.rfind("error", 0) == 0) {
      error = status;
      return false;
    }
    clock.SleepMillis(kXrayAdapterPollMillis);
    if (clock.TickMillis() >= deadline) {
      error = "Xray started but its corvane-xray0 adapter did not appear.";
      return false;
    }
  }
}

}  // namespace corvane::service
