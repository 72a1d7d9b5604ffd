/*
 * Connects to a named pipe as a client and moves exact numbers of bytes over it.
 * SystemPipeConnector opens the pipe for overlapped use and hands it to a connection object, whose
 * WriteAll and ReadExact share one loop around TransferOnce. Until LimitTransfers is called, they
 * wait without limit.
 */
#include "native/pipe_client.h"

#include <windows.h>

#include <algorithm>
#include <optional>

#include "native/win32/overlapped_io.h"
#include "native/win32/wide_text.h"

namespace corvane::native {

const ErrorCode kPipeTimeoutError = ERROR_SEM_TIMEOUT;

namespace {

class WindowsPipeClientConnection final : public PipeClientConnection {
 public:
  explicit WindowsPipeClientConnection(HANDLE pipe) : pipe_(pipe) {}
  ~WindowsPipeClientConnection() override { CloseHandle(pipe_); }
  WindowsPipeClientConnection(const WindowsPipeClientConnection &) = delete;
  WindowsPipeClientConnection &operator=(const WindowsPipeClientConnection &) = delete;

  void LimitTransfers(std::uint32_t limitMillis) override {
    // One deadline for all transfers that follow, not a new limit for each: after 5000, a write
    // that takes 3000 leaves 2000 for the read. Another call starts afresh.
    deadline_ = GetTickCount64() + limitMillis;
  }

  bool WriteAll(const void *buffer, std::size_t count, ErrorCode &error) override {
    return Transfer(true, const_cast<void *>(buffer), count, error);
  }

  bool ReadExact(void *buffer, std::size_t count, ErrorCode &error) override {
    return Transfer(false, buffer, count, error);
  }

 private:
  bool Transfer(bool write, void *buffer, std::size_t count, ErrorCode &error) {
    auto *bytes = static_cast<char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
      // TransferOnce takes a DWORD count, so a part is at most 1 GiB, and 3 GiB needs at least
      // three rounds.
      const DWORD part = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
      const DWORD limit = deadline_ ? win32::MillisUntil(*deadline_) : INFINITE;
      DWORD moved = 0;
      DWORD failure = 0;
      switch (
          win32::TransferOnce(pipe_, write, bytes + done, part, limit, nullptr, moved, failure)) {
        case win32::IoResult::Done:
          break;
        case win32::IoResult::TimedOut:
        case win32::IoResult::Stopped:
          // Bytes of earlier rounds have already moved and their number is not reported, so the
          // caller cannot resume the transfer from here.
          error = kPipeTimeoutError;
          return false;
        case win32::IoResult::Failed:
          error = failure;
          return false;
      }
      // Without this, a transfer that succeeds with no bytes would keep the loop going for ever.
      if (moved == 0) {
        error = ERROR_BROKEN_PIPE;
        return false;
      }
      done += moved;
    }
    return true;
  }

  HANDLE pipe_;
  std::optional<ULONGLONG> deadline_;
};

}  // namespace

PipeOpenResult SystemPipeConnector::Open(const std::string &path,
                                         std::unique_ptr<PipeClientConnection> &connection,
                                         ErrorCode &error) {
  const std::wstring name = win32::Widen(path);
  // Write access without FILE_APPEND_DATA, which on a pipe is the right to
  // create instances and is granted to nobody but the service's own kind.
  // The service may identify this client, never act as it.
  HANDLE pipe =
      CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    switch (error) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        return PipeOpenResult::NotFound;
      // The pipe exists but has no free instance right now; a result of its own lets the caller
      // tell this from a lasting failure.
      case ERROR_PIPE_BUSY:
        return PipeOpenResult::Busy;
      default:
        return PipeOpenResult::Failed;
    }
  }
  connection = std::make_unique<WindowsPipeClientConnection>(pipe);
  return PipeOpenResult::Opened;
}

}  // namespace corvane::native
