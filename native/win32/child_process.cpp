/*
 * Starts a child process with chosen standard streams inside a job that ends it when the job
 * handle closes. StartChildProcess prepares the streams, the list of inheritable handles and the
 * job, creates the process suspended, puts it into the job and lets it run. The caller receives a
 * ChildProcess and a ProcessJob, each owning its handle. Waiting, asking for the exit code and
 * terminating all go through Reap, which records the end once.
 */
#include "native/child_process.h"

#include <windows.h>

#include "native/win32/command_line.h"
#include "native/win32/wide_text.h"

namespace corvane::native {
namespace {

HANDLE AsHandle(NativeHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Both kNoHandle and 0 stand for no handle, so callers may use either.
bool IsHandle(NativeHandle handle) {
  return handle != kNoHandle && handle != 0;
}

// An inheritable copy, for the child's standard streams only; closed once the child has it.
class InheritedHandle {
 public:
  InheritedHandle() = default;
  ~InheritedHandle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  InheritedHandle(const InheritedHandle &) = delete;
  InheritedHandle &operator=(const InheritedHandle &) = delete;

  // The copy is inheritable while the source stays as it was, so the caller's handle does not leak
  // into other children.
  bool Duplicate(HANDLE source) {
    return DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &handle_, 0, TRUE,
                           DUPLICATE_SAME_ACCESS) != 0;
  }
  bool OpenNull(DWORD access) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    handle_ = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, 0, nullptr);
    // Turned into null, the one value the destructor tests for.
    if (handle_ == INVALID_HANDLE_VALUE) handle_ = nullptr;
    return handle_ != nullptr;
  }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

class AttributeList {
 public:
  ~AttributeList() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  // The child inherits these handles and no other of this process's inheritable ones.
  bool InheritOnly(HANDLE *handles, std::size_t count) {
    SIZE_T size = 0;
    // This first call is meant to fail: it only reports the size needed for one attribute.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      // Cleared so that the destructor does not delete a list that was never initialised.
      list_ = nullptr;
      return false;
    }
    // The list keeps a pointer to the handles and does not copy them, so the array must outlive
    // it.
    return UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                     count * sizeof(HANDLE), nullptr, nullptr) != 0;
  }
  LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return list_; }

 private:
  // Holds the memory list_ points into, so it must not be resized once the list is set up.
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

// Closing a job made with kill-on-close ends every process still in it.
ProcessJob::~ProcessJob() {
  if (IsHandle(job_)) CloseHandle(AsHandle(job_));
}

// Never leaves a running process behind: one that has not ended is terminated with code 1 and
// waited for before its handle closes.
ChildProcess::~ChildProcess() {
  if (!IsHandle(handle_)) return;
  if (!reaped_ && !Reap(false)) {
    TerminateProcess(AsHandle(handle_), 1);
    WaitForSingleObject(AsHandle(handle_), INFINITE);
  }
  CloseHandle(AsHandle(handle_));
}

// Returns true once the process has ended and its exit code is stored; later calls return at once.
// Waiting on the handle decides this, as a process may itself exit with the value that means still
// active. After Terminate(5) the stored code is 5, whatever the system reports.
bool ChildProcess::Reap(bool block) {
  if (reaped_) return true;
  if (!IsHandle(handle_)) {
    reaped_ = true;
    exitCode_ = terminatedWith_.value_or(1);
    return true;
  }
  if (WaitForSingleObject(AsHandle(handle_), block ? INFINITE : 0) != WAIT_OBJECT_0) {
    return false;
  }
  DWORD code = 1;
  GetExitCodeProcess(AsHandle(handle_), &code);
  reaped_ = true;
  exitCode_ = terminatedWith_.value_or(static_cast<ExitCode>(code));
  return true;
}

bool ChildProcess::WaitForExit(std::uint32_t millis) {
  // Settles the cases without a usable handle or with a known end, so the wait below gets a valid
  // handle.
  if (Reap(false)) return true;
  if (WaitForSingleObject(AsHandle(handle_), millis) != WAIT_OBJECT_0) return false;
  return Reap(false);
}

ExitCode ChildProcess::GetExitCode() {
  return Reap(false) ? exitCode_ : kStillActive;
}

bool ChildProcess::Terminate(ExitCode code) {
  if (Reap(false)) return false;
  // Termination completes only later, so GetExitCode may still report the process as active for a
  // moment; the code is kept for the Reap that sees the end.
  terminatedWith_ = code;
  return TerminateProcess(AsHandle(handle_), code) != 0;
}

std::optional<StartedChild> StartChildProcess(const ChildProcessOptions &options,
                                              ErrorCode &error) {
  auto line = win32::CommandLineOf(options.arguments);
  if (!line) {
    error = ERROR_INVALID_PARAMETER;
    return std::nullopt;
  }
  InheritedHandle input, output, errors;
  // A stream not given becomes NUL. Errors share the output stream, so output has to be ready
  // before it is duplicated.
  const bool streams = (IsHandle(options.input) ? input.Duplicate(AsHandle(options.input))
                                                : input.OpenNull(GENERIC_READ)) &&
                       (IsHandle(options.output) ? output.Duplicate(AsHandle(options.output))
                                                 : output.OpenNull(GENERIC_WRITE)) &&
                       errors.Duplicate(output.Get());
  if (!streams) {
    error = LastErrorCode();
    return std::nullopt;
  }
  // Declared before attributes and so destroyed after it, as the list refers to this array.
  HANDLE inherited[] = {input.Get(), output.Get(), errors.Get()};
  AttributeList attributes;
  if (!attributes.InheritOnly(inherited, 3)) {
    error = LastErrorCode();
    return std::nullopt;
  }

  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) {
    error = LastErrorCode();
    return std::nullopt;
  }
  // Owns the job from here on, so each early return below closes it.
  auto ownedJob = std::make_unique<ProcessJob>(reinterpret_cast<NativeHandle>(job));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    error = LastErrorCode();
    return std::nullopt;
  }

  STARTUPINFOEXW startup{};
  // The size of the extended structure, which EXTENDED_STARTUPINFO_PRESENT requires for the handle
  // list to be read.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.Get();
  startup.StartupInfo.hStdOutput = output.Get();
  startup.StartupInfo.hStdError = errors.Get();
  startup.lpAttributeList = attributes.Get();
  // Given as the application name, so the program is not searched for along PATH. There must be at
  // least one argument.
  const std::wstring program = win32::Widen(options.arguments.front());
  const std::wstring folder = win32::Widen(options.workingFolder);
  PROCESS_INFORMATION started{};
  // Suspended until it is in the job, so not even its first instruction runs outside it.
  if (!CreateProcessW(program.c_str(), line->data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT |
                          CREATE_UNICODE_ENVIRONMENT,
                      nullptr, folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo,
                      &started)) {
    error = LastErrorCode();
    return std::nullopt;
  }
  // Takes over the process handle; the thread handle is still closed by hand on both paths below.
  auto child = std::make_unique<ChildProcess>(static_cast<ProcessId>(started.dwProcessId),
                                              reinterpret_cast<NativeHandle>(started.hProcess));
  if (!AssignProcessToJobObject(job, started.hProcess)) {
    error = LastErrorCode();
    CloseHandle(started.hThread);
    // The process is still suspended and has run nothing. The destructor of child then waits for
    // its end.
    child->Terminate(1);
    return std::nullopt;
  }
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  return StartedChild{std::move(child), std::move(ownedJob)};
}

ProcessId CurrentProcessId() {
  return static_cast<ProcessId>(GetCurrentProcessId());
}

}  // namespace corvane::native
