#pragma once

#include <windows.h>

namespace corvane::native::win32 {

enum class IoResult { Done, TimedOut, Stopped, Failed };

// One overlapped read or write of at most count bytes. Waits at most
// limitMillis (INFINITE for no limit), and not at all past a set stop event
// (or none); an operation still pending then is cancelled and waited for, so
// the buffer is free again when this returns. An operation that finished
// before its cancel took hold is Done, its bytes kept.
IoResult TransferOnce(HANDLE handle, bool write, void *buffer, DWORD count, DWORD limitMillis,
                      HANDLE stop, DWORD &transferred, DWORD &error);

// Milliseconds until the deadline of a transfer, 0 once it has passed.
DWORD MillisUntil(ULONGLONG deadlineTick);

}  // namespace corvane::native::win32
