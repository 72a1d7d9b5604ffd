#include "native/pipe_server.h"

#include <windows.h>
// After windows.h.
#include <sddl.h>

#include <algorithm>
#include <vector>

#include "native/win32/final_path.h"
#include "native/win32/overlapped_io.h"
#include "native/win32/wide_text.h"

namespace corvane::native {
namespace {

// SYSTEM and administrators everything; interactive users read and write but
// not FILE_CREATE_PIPE_INSTANCE (part of GENERIC_WRITE on a pipe), so no user
// can add an instance of their own and take the app's requests. Protected,
// so nothing is inherited.
constexpr wchar_t kPipeSecurity[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x12019b;;;IU)";
constexpr DWORD kPipeBufferBytes = 4096;

HANDLE StopHandle(const Event *stop) {
  return stop != nullptr ? reinterpret_cast<HANDLE>(stop->WaitHandle()) : nullptr;
}

bool ProcessImageName(HANDLE process, std::wstring &image) {
  std::vector<wchar_t> buffer(32768);
  DWORD length = static_cast<DWORD>(buffer.size());
  if (!QueryFullProcessImageNameW(process, 0, buffer.data(), &length) || length == 0 ||
      length >= buffer.size()) {
    return false;
  }
  image.assign(buffer.data(), length);
  return true;
}

class WindowsPipeConnection final : public PipeConnection {
 public:
  WindowsPipeConnection(HANDLE pipe, std::uint32_t pid, HANDLE process)
      : pipe_(pipe), pid_(pid), process_(process) {}

  ~WindowsPipeConnection() override {
    Disconnect();
    if (process_ != nullptr) CloseHandle(process_);
  }
  WindowsPipeConnection(const WindowsPipeConnection &) = delete;
  WindowsPipeConnection &operator=(const WindowsPipeConnection &) = delete;

  std::uint32_t ClientProcessId() const override { return pid_; }

  bool ClientImagePath(std::string &path) const override {
    std::wstring image;
    if (process_ == nullptr || !ProcessImageName(process_, image) || !StillRunning()) return false;
    path = win32::Narrow(image);
    return true;
  }

  // Both sides as final paths, compared as Windows compares names, so a
  // caller started through a link, a junction or a short name matches the
  // registration of its target.
  ClientImage CompareClientImage(const std::string &programPath) const override {
    std::wstring image;
    std::wstring callerPath;
    if (process_ == nullptr || !ProcessImageName(process_, image) ||
        !win32::FinalPathOf(image, callerPath)) {
      return ClientImage::Unverified;
    }
    // The process handle, held since the connection, keeps its id from
    // naming another process; what was read is the caller's while it runs.
    if (!StillRunning()) return ClientImage::Unverified;
    std::wstring registered;
    if (!win32::FinalPathOf(win32::Widen(programPath), registered)) return ClientImage::Other;
    return win32::SamePathText(callerPath, registered) ? ClientImage::Registered
                                                       : ClientImage::Other;
  }

  bool NothingReceived() const override {
    DWORD available = 0;
    return !received_ && pipe_ != nullptr &&
           PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr) && available == 0;
  }

  bool ReadExact(void *buffer, std::size_t count, std::uint32_t limitMillis,
                 const Event *stop) override {
    return Transfer(false, buffer, count, limitMillis, stop);
  }

  bool WriteExact(const void *buffer, std::size_t count, std::uint32_t limitMillis,
                  const Event *stop) override {
    return Transfer(true, const_cast<void *>(buffer), count, limitMillis, stop);
  }

  // Windows records no writer for each write, and any process of the caller's
  // user may duplicate its handle anyway; the check of the process that
  // connected is what there is.
  bool ReadFromClientOnly() const override { return true; }

  // Windows tells no count of what the client has yet to take; a client
  // closes its end once it has read its reply, so that close is waited for.
  // Whatever it still writes is dropped.
  bool Flush(std::uint32_t limitMillis, const Event *stop) override {
    if (pipe_ == nullptr) return false;
    const ULONGLONG deadline = GetTickCount64() + limitMillis;
    char discard[256];
    for (;;) {
      DWORD got = 0;
      DWORD error = 0;
      const auto result =
          win32::TransferOnce(pipe_, false, discard, sizeof discard, win32::MillisUntil(deadline),
                              StopHandle(stop), got, error);
      if (result != win32::IoResult::Done && result != win32::IoResult::Failed) return false;
      if (result == win32::IoResult::Failed) {
        return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
      }
      if (got == 0) return true;
    }
  }

  // Each connection has an instance of its own, so the handle is only closed: a disconnect
  // would throw away what the client has yet to read, a refusal written without waiting
  // among it, and the client would see a broken pipe instead of the reason.
  void Disconnect() override {
    if (pipe_ == nullptr) return;
    CloseHandle(pipe_);
    pipe_ = nullptr;
  }

 private:
  bool Transfer(bool write, void *buffer, std::size_t count, std::uint32_t limitMillis,
                const Event *stop) {
    if (pipe_ == nullptr) return false;
    const ULONGLONG deadline = GetTickCount64() + limitMillis;
    auto *bytes = static_cast<char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
      const DWORD part = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
      DWORD moved = 0;
      DWORD error = 0;
      const auto result =
          win32::TransferOnce(pipe_, write, bytes + done, part, win32::MillisUntil(deadline),
                              StopHandle(stop), moved, error);
      if (moved > 0 && !write) received_ = true;
      if (result != win32::IoResult::Done || moved == 0) return false;
      done += moved;
    }
    return true;
  }

  bool StillRunning() const { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

  HANDLE pipe_;
  std::uint32_t pid_;
  HANDLE process_;
  bool received_ = false;
};

class WindowsPipeListener final : public PipeListener {
 public:
  WindowsPipeListener(std::wstring name, PSECURITY_DESCRIPTOR security, HANDLE first)
      : name_(std::move(name)), security_(security), pending_(first) {}

  ~WindowsPipeListener() override {
    if (pending_ != nullptr) CloseHandle(pending_);
    LocalFree(security_);
  }
  WindowsPipeListener(const WindowsPipeListener &) = delete;
  WindowsPipeListener &operator=(const WindowsPipeListener &) = delete;

  // One instance listens at a time; the next is made once this one has its
  // client, and a caller arriving between the two finds the pipe busy.
  AcceptResult Accept(const Event &stop, std::unique_ptr<PipeConnection> &connection,
                      ErrorCode &error) override {
    for (;;) {
      if (stop.IsSet()) return AcceptResult::Stopped;
      if (pending_ == nullptr) {
        pending_ = CreateInstance(name_, security_, false);
        if (pending_ == nullptr) {
          error = GetLastError();
          return AcceptResult::Failed;
        }
      }
      switch (Connect(stop, error)) {
        case AcceptResult::Stopped:
          return AcceptResult::Stopped;
        case AcceptResult::Failed:
          // This instance is spoiled; the next call starts with a fresh one.
          CloseHandle(pending_);
          pending_ = nullptr;
          if (error == ERROR_NO_DATA) continue;  // the client came and went
          return AcceptResult::Failed;
        case AcceptResult::Connected:
          break;
      }
      // A stopping server takes no new clients.
      if (stop.IsSet()) return AcceptResult::Stopped;
      HANDLE pipe = pending_;
      pending_ = nullptr;
      ULONG pid = 0;
      HANDLE process = nullptr;
      if (GetNamedPipeClientProcessId(pipe, &pid) && pid != 0) {
        process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
      }
      connection = std::make_unique<WindowsPipeConnection>(pipe, pid, process);
      return AcceptResult::Connected;
    }
  }

  static HANDLE CreateInstance(const std::wstring &name, PSECURITY_DESCRIPTOR security,
                               bool first) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security, FALSE};
    const DWORD openMode =
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    HANDLE pipe = CreateNamedPipeW(
        name.c_str(), openMode,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, kPipeBufferBytes, kPipeBufferBytes, 0, &attributes);
    return pipe == INVALID_HANDLE_VALUE ? nullptr : pipe;
  }

 private:
  AcceptResult Connect(const Event &stop, ErrorCode &error) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr) {
      error = GetLastError();
      return AcceptResult::Failed;
    }
    AcceptResult result = AcceptResult::Connected;
    if (!ConnectNamedPipe(pending_, &overlapped)) {
      const DWORD started = GetLastError();
      if (started == ERROR_IO_PENDING) {
        const HANDLE waits[2] = {overlapped.hEvent, StopHandle(&stop)};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
          CancelIoEx(pending_, &overlapped);
          result = AcceptResult::Stopped;
        }
        DWORD unused = 0;
        if (!GetOverlappedResult(pending_, &overlapped, &unused, TRUE) &&
            result == AcceptResult::Connected) {
          error = GetLastError();
          result = AcceptResult::Failed;
        }
      } else if (started != ERROR_PIPE_CONNECTED) {
        error = started;
        result = AcceptResult::Failed;
      }
    }
    CloseHandle(overlapped.hEvent);
    return result;
  }

  std::wstring name_;
  PSECURITY_DESCRIPTOR security_;
  HANDLE pending_;
};

}  // namespace

std::unique_ptr<PipeListener> CreatePipeListener(const std::string &path, ErrorCode &error,
                                                 int /*backlog*/) {
  PSECURITY_DESCRIPTOR security = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kPipeSecurity, SDDL_REVISION_1,
                                                            &security, nullptr)) {
    error = ERROR_INVALID_SECURITY_DESCR;
    return nullptr;
  }
  std::wstring name = win32::Widen(path);
  // The first instance proves that no other server, nor anyone squatting on
  // the name, holds the pipe.
  HANDLE first = WindowsPipeListener::CreateInstance(name, security, true);
  if (first == nullptr) {
    error = GetLastError();
    LocalFree(security);
    return nullptr;
  }
  return std::make_unique<WindowsPipeListener>(std::move(name), security, first);
}

bool IsLastingPipeCreateError(ErrorCode error) {
  switch (error) {
    case ERROR_INVALID_SECURITY_DESCR:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return true;
    default:
      return false;
  }
}

}  // namespace corvane::native
