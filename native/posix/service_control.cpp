/*
 * Keeps services as folders of files and runs their programs as detached processes. A service
 * counts as registered once its record folder holds a regular config file, which EncodeConfig lays
 * out as key=value lines and DecodeConfig reads back. Starting loads that config, refuses a
 * disabled or active service and passes on to Launch, which forks the program and stores a
 * start-pending status with its process id and start time. Stopping relies on that stored identity
 * to signal the right process. Methods open the record and then work through its handle, and
 * failures go through Fail, which sets an errno value.
 */
#include "native/service_control.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <vector>

#include "native/files.h"
#include "native/known_folders.h"
#include "native/paths.h"
#include "native/posix/service_record.h"
#include "native/posix/unique_fd.h"

namespace corvane::native {

// The methods below return the plain errno names, so each constant here must keep the same value
// as the code used there, or callers that compare against it no longer recognise the case.
const ErrorCode kServiceDoesNotExist = ENOENT;
const ErrorCode kServiceExists = EEXIST;
const ErrorCode kServiceAlreadyRunning = EALREADY;
const ErrorCode kServiceNotActive = ENOTCONN;
const ErrorCode kServiceCannotAcceptControl = EACCES;

namespace {

// The presence of this file as a regular file is what makes a record a registered service.
constexpr char kConfigFile[] = "config";

const char *StartTypeName(ServiceStartType type) {
  switch (type) {
    case ServiceStartType::Automatic:
      return "automatic";
    case ServiceStartType::Demand:
      return "demand";
    case ServiceStartType::Disabled:
      return "disabled";
  }
  return "demand";
}

// The name becomes a single folder name below the root, so separators and the two dot names are
// refused.
bool ValidName(const std::string &name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// A line feed inside a value would start a new line and be read back as another key; a zero byte
// is refused as well.
bool ValidValue(const std::string &value) {
  return value.find('\n') == std::string::npos && value.find('\0') == std::string::npos;
}

// One key=value line per item, with argument and restart repeated in order: two arguments "-p" and
// "80" become "argument=-p" and "argument=80". Gives nullopt when a text value cannot be held on
// one line.
std::optional<std::string> EncodeConfig(const ServiceConfig &config) {
  std::ostringstream text;
  auto line = [&](const char *key, const std::string &value) {
    if (!ValidValue(value)) return false;
    text << key << '=' << value << '\n';
    return true;
  };
  if (!line("display", config.displayName) || !line("description", config.description) ||
      !line("binary", config.binaryPath) || !line("start", StartTypeName(config.startType))) {
    return std::nullopt;
  }
  for (const auto &argument : config.arguments) {
    if (!line("argument", argument)) return std::nullopt;
  }
  // The result is not looked at because a number in digits passes ValidValue.
  for (auto delay : config.restartDelaysMillis) line("restart", std::to_string(delay));
  return text.str();
}

// Reads what EncodeConfig writes. The name is not in the text and comes from the caller. Unknown
// keys are skipped and absent ones keep the defaults of ServiceConfig, but a line without '='
// rejects the whole text.
std::optional<ServiceConfig> DecodeConfig(const std::string &name, const std::string &text) {
  ServiceConfig config;
  config.name = name;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Only the first '=' divides the line, so "argument=--port=80" gives the value "--port=80".
    const auto equals = line.find('=');
    if (equals == std::string::npos) return std::nullopt;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "display") {
      config.displayName = value;
    } else if (key == "description") {
      config.description = value;
    } else if (key == "binary") {
      config.binaryPath = value;
    } else if (key == "argument") {
      config.arguments.push_back(value);
    } else if (key == "start") {
      // An unknown start type is read as demand, the same fallback StartTypeName uses.
      config.startType = value == "automatic"  ? ServiceStartType::Automatic
                         : value == "disabled" ? ServiceStartType::Disabled
                                               : ServiceStartType::Demand;
    } else if (key == "restart") {
      try {
        config.restartDelaysMillis.push_back(static_cast<std::uint32_t>(std::stoul(value)));
      } catch (...) {
        return std::nullopt;
      }
    }
  }
  return config;
}

// The pending states count as active too, so a service still starting is not started a second
// time.
bool IsActive(const ServiceStatus &status) {
  return status.state != ServiceState::Stopped;
}

class FileServiceControl final : public ServiceControl {
 public:
  explicit FileServiceControl(const Environment &environment)
      : root_(ServiceRecordFolder("", environment)) {}

  bool CreateService(const ServiceConfig &config, ErrorCode &error) override {
    if (!ValidName(config.name)) return Fail(error, EINVAL);
    const auto text = EncodeConfig(config);
    // The name and values are checked before the record is opened, so a refused configuration
    // leaves the disk untouched.
    if (!text) return Fail(error, EINVAL);
    std::error_code io;
    FolderHandle record;
    if (!detail::OpenServiceRecord(root_, config.name, true, record, io)) {
      return Fail(error, io.value());
    }
    // Anything under the config name counts as taken, even a folder or a link, although Registered
    // accepts only a regular file.
    if (GetPathKindIn(record, kConfigFile) != PathKind::Missing) return Fail(error, EEXIST);
    if (!WriteFileAtomically(record, kConfigFile, *text, io)) return Fail(error, io.value());
    return true;
  }

  // Replaces the whole file; the caller must pass the complete configuration, not just the fields
  // that change.
  bool ChangeServiceConfig(const ServiceConfig &config, ErrorCode &error) override {
    if (!ValidName(config.name)) return Fail(error, EINVAL);
    FolderHandle record;
    if (!Registered(config.name, record)) return Fail(error, ENOENT);
    const auto text = EncodeConfig(config);
    if (!text) return Fail(error, EINVAL);
    std::error_code io;
    if (!WriteFileAtomically(record, kConfigFile, *text, io)) return Fail(error, io.value());
    return true;
  }

  bool QueryServiceConfig(const std::string &name, ServiceConfig &config,
                          ErrorCode &error) override {
    FolderHandle record;
    if (!ValidName(name) || !Registered(name, record)) return Fail(error, ENOENT);
    const auto text = ReadRegularFile(record, kConfigFile, 1 << 20);
    if (!text) return Fail(error, EIO);
    // Decoded into a separate object first, so the caller's config stays as it was when the text
    // is refused.
    auto decoded = DecodeConfig(name, *text);
    if (!decoded) return Fail(error, EINVAL);
    config = std::move(*decoded);
    return true;
  }

  bool DeleteService(const std::string &name, ErrorCode &error) override {
    FolderHandle record;
    if (!ValidName(name) || !Registered(name, record)) return Fail(error, ENOENT);
    // Everything in the record is the service manager's own: its entries go
    // (links themselves, never what they lead to), then the folder.
    UniqueFd listing(::openat(FolderFd(record), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Release hands the descriptor over to the directory stream, and closedir then closes it.
    // Closing it through UniqueFd as well would close it twice.
    DIR *entries = listing ? ::fdopendir(listing.Release()) : nullptr;
    if (entries == nullptr) return Fail(error, static_cast<int>(LastErrorCode()));
    // The names are gathered before anything is removed, so the folder does not change while it is
    // being listed.
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(entries)) {
      const std::string entryName = entry->d_name;
      if (entryName != "." && entryName != "..") names.push_back(entryName);
    }
    ::closedir(entries);
    for (const auto &entryName : names) RemoveFolderEntry(record, entryName);
    FolderHandle services;
    std::error_code io;
    if (!detail::OpenServiceRecords(root_, false, services, io)) return Fail(error, io.value());
    if (!RemoveEmptySubfolder(services, name))
      return Fail(error, static_cast<int>(LastErrorCode()));
    return true;
  }

  // True means the program was launched, not that it is up: the status is start-pending until the
  // program reports its own. QueryServiceConfig has already checked the name by the time
  // Registered is called again.
  bool StartService(const std::string &name, ErrorCode &error) override {
    ServiceConfig config;
    if (!QueryServiceConfig(name, config, error)) return false;
    if (config.startType == ServiceStartType::Disabled) return Fail(error, EPERM);
    FolderHandle record;
    if (!Registered(name, record)) return Fail(error, ENOENT);
    if (IsActive(detail::LiveServiceStatus(record))) return Fail(error, EALREADY);
    return Launch(config, record, error);
  }

  // Sends SIGTERM and returns without waiting; the stored status is not changed here, so callers
  // must query it to learn when the service has stopped.
  bool StopService(const std::string &name, ErrorCode &error) override {
    FolderHandle record;
    if (!ValidName(name) || !Registered(name, record)) return Fail(error, ENOENT);
    const ServiceStatus status = detail::LiveServiceStatus(record);
    if (!IsActive(status) || status.processId == 0) return Fail(error, ENOTCONN);
    if ((status.controlsAccepted & kServiceAcceptStop) == 0) return Fail(error, EACCES);
    // Held by a process handle, and that process checked once more to be
    // the one that reported, so an id reused meanwhile is never signalled.
    const auto stored = detail::ReadServiceStatus(record);
    // The handle is opened before the start time is compared. Once the comparison holds, the
    // handle stays bound to that process even if it ends; the other way round, the id could pass
    // to a new process between the check and the opening.
    UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, status.processId, 0)));
    if (!process) return Fail(error, static_cast<int>(LastErrorCode()));
    if (!stored || detail::ProcessStartTime(status.processId) != stored->processStartTime) {
      return Fail(error, ENOTCONN);
    }
    if (::syscall(SYS_pidfd_send_signal, process.Get(), SIGTERM, nullptr, 0) != 0) {
      return Fail(error, static_cast<int>(LastErrorCode()));
    }
    return true;
  }

  bool QueryServiceStatus(const std::string &name, ServiceStatus &status,
                          ErrorCode &error) override {
    FolderHandle record;
    if (!ValidName(name) || !Registered(name, record)) return Fail(error, ENOENT);
    status = detail::LiveServiceStatus(record);
    return true;
  }

 private:
  // Returns false in each case so that callers can fail in a single statement. A zero code becomes
  // EIO, so a failed helper that left its error unset is not reported as success.
  static bool Fail(ErrorCode &error, int code) {
    error = static_cast<ErrorCode>(code != 0 ? code : EIO);
    return false;
  }

  // Links are not followed: a link named config is Other, which Registered does not accept. Any
  // failure to look the entry up counts as Missing.
  static PathKind GetPathKindIn(const FolderHandle &folder, const char *name) {
    struct stat info {};
    if (::fstatat(FolderFd(folder), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
      return PathKind::Missing;
    if (S_ISREG(info.st_mode)) return PathKind::File;
    if (S_ISDIR(info.st_mode)) return PathKind::Directory;
    return PathKind::Other;
  }

  // A service is registered when its record, the service manager's own, holds
  // a configuration file.
  bool Registered(const std::string &name, FolderHandle &record) const {
    // The reason for a failure is dropped here and callers report ENOENT instead. On success the
    // record stays open, so the caller goes on with the same folder that was checked.
    std::error_code io;
    return detail::OpenServiceRecord(root_, name, false, record, io) &&
           GetPathKindIn(record, kConfigFile) == PathKind::File;
  }

  // Runs the command line detached: its own session, no terminal, standard
  // streams on /dev/null, reparented so nobody has to reap it. The new process
  // waits until its start-pending status is stored, so that status can never
  // overwrite what the program itself reports. Between fork and exec only
  // async-signal-safe calls are made.
  bool Launch(const ServiceConfig &config, const FolderHandle &record, ErrorCode &error) {
    // Checked before the fork because a failing execv happens in the detached process, where its
    // exit code 127 reaches nobody here.
    if (::access(config.binaryPath.c_str(), X_OK) != 0) {
      return Fail(error, static_cast<int>(LastErrorCode()));
    }
    // The argument list is built before the fork, since allocating memory in the child is not
    // async-signal-safe. The pointers in argv lead into words, which must not change or go away
    // before execv.
    std::vector<std::string> words{config.binaryPath};
    words.insert(words.end(), config.arguments.begin(), config.arguments.end());
    std::vector<char *> argv;
    for (auto &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // The first pipe brings the service's process id back to this process; the second holds the
    // service until it is told to go on. Both close on exec, so the program does not inherit them.
    int pidPipe[2];
    int goPipe[2];
    if (::pipe2(pidPipe, O_CLOEXEC) != 0) return Fail(error, static_cast<int>(LastErrorCode()));
    UniqueFd pidReader(pidPipe[0]), pidWriter(pidPipe[1]);
    if (::pipe2(goPipe, O_CLOEXEC) != 0) return Fail(error, static_cast<int>(LastErrorCode()));
    UniqueFd goReader(goPipe[0]), goWriter(goPipe[1]);

    const pid_t child = ::fork();
    if (child < 0) return Fail(error, static_cast<int>(LastErrorCode()));
    if (child == 0) {
      pidReader.Reset();
      // A copy of the write end kept here would keep the pipe open, and the service's read below
      // would not see its end if the launching process closed its side or died.
      goWriter.Reset();
      ::setsid();
      // The second fork lets the middle process exit at once, which reparents the service. The
      // service is also not the leader of the new session, so it cannot gain a controlling
      // terminal by opening one.
      const pid_t service = ::fork();
      if (service != 0) ::_exit(service < 0 ? 1 : 0);
      const pid_t self = ::getpid();
      if (::write(pidWriter.Get(), &self, sizeof self) != sizeof self) ::_exit(127);
      char go = 0;
      // The read gives 0 when the launching process closes the pipe without sending the byte, and
      // the service then ends without running the program.
      if (::read(goReader.Get(), &go, 1) != 1) ::_exit(127);
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      ::syscall(SYS_close_range, 3u, ~0u, 0);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    // With this process's write end closed, the read below ends when the children die before
    // sending an id; otherwise it would wait forever.
    pidWriter.Reset();
    goReader.Reset();
    pid_t service = 0;
    // An id is far smaller than the size up to which pipe writes are atomic, so it arrives whole
    // or not at all.
    const bool gotPid = ::read(pidReader.Get(), &service, sizeof service) == sizeof service;
    if (gotPid) {
      detail::StoredStatus pending;
      pending.status.state = ServiceState::StartPending;
      pending.status.processId = static_cast<std::uint32_t>(service);
      // The start time is taken while the service waits for the go byte, and StopService later
      // compares it to tell this process from another that was given the same id.
      pending.processStartTime = detail::ProcessStartTime(pending.status.processId).value_or(0);
      detail::WriteServiceStatus(record, pending);
      const char go = 1;
      [[maybe_unused]] auto sent = ::write(goWriter.Get(), &go, 1);
    }
    // When no id arrived, closing the pipe without the byte makes a waiting service exit instead
    // of hanging.
    goWriter.Reset();
    int status = 0;
    // This reaps the middle process, which exits right after its fork, so the wait is short. A
    // signal that interrupts the wait only restarts it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Covers a missing id and a failed second fork, for which the middle process exits with 1. A
    // failing execv is not seen here.
    if (!gotPid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return Fail(error, ECHILD);
    return true;
  }

  std::string root_;
};

}  // namespace

// An empty name gives the folder that holds the records, which FileServiceControl keeps as its
// root; the name "agent" gives the folder agent inside it.
std::string ServiceRecordFolder(const std::string &name, const Environment &environment) {
  const std::string root =
      CombinePath(GetKnownFolderPath(KnownFolder::ProgramData, environment), "corvane-services");
  return name.empty() ? root : CombinePath(root, name);
}

std::unique_ptr<ServiceControl> CreateServiceControl(const Environment &environment) {
  return std::make_unique<FileServiceControl>(environment);
}

}  // namespace corvane::native
