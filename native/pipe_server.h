#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "native/error_text.h"
#include "native/event.h"

namespace corvane::native {

enum class ClientImage { Registered, Other, Unverified };

// The service's end of one pipe connection.
class PipeConnection {
 public:
  virtual ~PipeConnection() = default;

  // Process id of the client as recorded when it connected; 0 when unknown.
  virtual std::uint32_t ClientProcessId() const = 0;

  // Name of the client's executable, for messages only: a name proves
  // nothing (a deleted program, a program in a mount namespace of its own).
  // False when the client process has gone or its image cannot be read.
  virtual bool ClientImagePath(std::string &path) const = 0;

  // Whether the client runs the very file at programPath: the file it was
  // started from (or its process says it runs) is held against that file's
  // identity, never against a name. Unverified when the client has gone,
  // cannot be examined, or lives in another user namespace than the service,
  // or in a mount namespace of another user namespace's (where it can make
  // any name, or its image's, lead elsewhere).
  // Never waits on a file system the client may serve.
  virtual ClientImage CompareClientImage(const std::string &programPath) const = 0;

  // True while nothing has arrived from the client.
  virtual bool NothingReceived() const = 0;

  // Reads exactly count bytes within limitMillis for the whole transfer, so
  // a writer that drips bytes cannot stretch it; a set stop event ends any
  // wait at once. False on time-out, stop, end of stream or error.
  virtual bool ReadExact(void *buffer, std::size_t count, std::uint32_t limitMillis,
                         const Event *stop) = 0;

  // Writes exactly count bytes under the same rules as ReadExact. A limit of
  // 0 writes what fits at once and never waits.
  virtual bool WriteExact(const void *buffer, std::size_t count, std::uint32_t limitMillis,
                          const Event *stop) = 0;

  // True while every byte read so far was written by the process that
  // connected, as the system vouches for each write. A connection handed to
  // another process (inherited or passed on) fails this once that process
  // writes.
  virtual bool ReadFromClientOnly() const = 0;

  // Waits until the client has taken everything written or has closed its end,
  // for at most limitMillis. False when it did not, or when stop is set.
  virtual bool Flush(std::uint32_t limitMillis, const Event *stop) = 0;

  // Closes the connection; later transfers fail.
  virtual void Disconnect() = 0;
};

enum class AcceptResult { Connected, Stopped, Failed };

// A listening pipe that any local user may connect to.
class PipeListener {
 public:
  virtual ~PipeListener() = default;
  // Waits, without limit, for the next client or for the stop event.
  virtual AcceptResult Accept(const Event &stop, std::unique_ptr<PipeConnection> &connection,
                              ErrorCode &error) = 0;
};

// Creates the pipe at path, open to every local user; a live pipe of the same
// name fails. On Linux the pipe is a socket: its folder is created when
// missing and must belong to this user (or root) and be writable by nobody
// else, so nobody can swap the socket; a stale socket left by a crashed server
// is replaced. The queue is deep enough that a few hundred callers being
// refused, each dialling again at once, still leave the registered app room
// to get in line. On Windows the pipe's instances are protected against
// remote clients and against users other than interactive ones, SYSTEM and
// administrators.
std::unique_ptr<PipeListener> CreatePipeListener(const std::string &path, ErrorCode &error,
                                                 int backlog = 256);

// True when CreatePipeListener failed in a way that trying again cannot
// mend: an unsafe pipe folder, a path too long, a security descriptor that
// cannot be built.
bool IsLastingPipeCreateError(ErrorCode error);

}  // namespace corvane::native
