#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "native/error_text.h"

namespace corvane::native {

// The client's end of one pipe connection. Transfers block until done, or
// until the limit set by LimitTransfers has run out.
class PipeClientConnection {
 public:
  virtual ~PipeClientConnection() = default;
  // Bounds all later transfers together: once limitMillis have passed from
  // this call, a transfer that would still have to wait fails with
  // kPipeTimeoutError.
  virtual void LimitTransfers(std::uint32_t limitMillis) = 0;
  // False with the system error when the transfer failed or the other side
  // closed first.
  virtual bool WriteAll(const void *buffer, std::size_t count, ErrorCode &error) = 0;
  virtual bool ReadExact(void *buffer, std::size_t count, ErrorCode &error) = 0;
};

enum class PipeOpenResult {
  Opened,
  NotFound,  // no pipe of that name is listening: the server is not running
  Busy,      // the server is not taking more connections right now
  Failed,    // any other error, in error
};

// The error of a transfer whose limit ran out: ETIMEDOUT on Linux,
// ERROR_SEM_TIMEOUT (121) on Windows.
extern const ErrorCode kPipeTimeoutError;

// Opens pipes by path. Never waits: a busy pipe answers Busy at once.
class PipeConnector {
 public:
  virtual ~PipeConnector() = default;
  virtual PipeOpenResult Open(const std::string &path,
                              std::unique_ptr<PipeClientConnection> &connection,
                              ErrorCode &error) = 0;
};

// This platform's named pipes, as the build chose them.
class SystemPipeConnector final : public PipeConnector {
 public:
  PipeOpenResult Open(const std::string &path, std::unique_ptr<PipeClientConnection> &connection,
                      ErrorCode &error) override;
};

}  // namespace corvane::native
