/*
 * Runs one asynchronous Windows read or write as if it were a blocking call with a time limit and
 * a stop event. The pipe client and server call it in loops, passing what MillisUntil finds left
 * of their deadline as the limit of each round.
 */
#include "native/win32/overlapped_io.h"

namespace corvane::native::win32 {

IoResult TransferOnce(HANDLE handle, bool write, void *buffer, DWORD count, DWORD limitMillis,
                      HANDLE stop, DWORD &transferred, DWORD &error) {
  transferred = 0;
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (overlapped.hEvent == nullptr) {
    error = GetLastError();
    return IoResult::Failed;
  }
  const BOOL started = write ? WriteFile(handle, buffer, count, nullptr, &overlapped)
                             : ReadFile(handle, buffer, count, nullptr, &overlapped);
  IoResult result = IoResult::Done;
  if (!started && GetLastError() != ERROR_IO_PENDING) {
    error = GetLastError();
    CloseHandle(overlapped.hEvent);
    return IoResult::Failed;
  }
  if (!started) {
    // The I/O event comes first, so bytes that are there together with the
    // stop are still taken.
    const HANDLE waits[2] = {overlapped.hEvent, stop};
    const DWORD signalled =
        WaitForMultipleObjects(stop != nullptr ? 2 : 1, waits, FALSE, limitMillis);
    if (signalled != WAIT_OBJECT_0) {
      result = signalled == WAIT_OBJECT_0 + 1 ? IoResult::Stopped
               : signalled == WAIT_TIMEOUT    ? IoResult::TimedOut
                                              : IoResult::Failed;
      error = result == IoResult::Failed ? GetLastError() : ERROR_OPERATION_ABORTED;
      // The cancel is only a request: the kernel may go on using buffer and overlapped until the
      // waiting GetOverlappedResult below returns, so neither may be given up before that call.
      CancelIoEx(handle, &overlapped);
    }
  }
  DWORD done = 0;
  if (GetOverlappedResult(handle, &overlapped, &done, TRUE)) {
    transferred = done;
    result = IoResult::Done;
  } else if (result == IoResult::Done) {
    error = GetLastError();
    result = IoResult::Failed;
  }
  CloseHandle(overlapped.hEvent);
  return result;
}

DWORD MillisUntil(ULONGLONG deadlineTick) {
  const ULONGLONG now = GetTickCount64();
  if (now >= deadlineTick) return 0;
  const ULONGLONG left = deadlineTick - now;
  // INFINITE is 0xFFFFFFFF, so a longer wait is cut to 0xFFFFFFFE and stays finite.
  return left >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(left);
}

}  // namespace corvane::native::win32
