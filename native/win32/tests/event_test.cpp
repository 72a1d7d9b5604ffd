/*
 * Checks that an event's own queries and its Win32 wait handle report the same state, through
 * repeated sets, resets and sets made by another thread.
 */
#include "native/event.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

namespace corvane::native {
namespace {

HANDLE Handle(const Event &event) {
  return reinterpret_cast<HANDLE>(event.WaitHandle());
}

// The Win32 event is signalled exactly while the event is set, so it can be waited on with
// other handles.
TEST(Win32EventTest, TheWaitHandleFollowsSetAndReset) {
  Event event;
  EXPECT_FALSE(event.IsSet());
  EXPECT_EQ(WaitForSingleObject(Handle(event), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(event.WaitFor(10));
  event.Set();
  event.Set();
  EXPECT_TRUE(event.IsSet());
  EXPECT_TRUE(event.WaitFor(0));
  EXPECT_EQ(WaitForSingleObject(Handle(event), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(Handle(event), 0), static_cast<DWORD>(WAIT_OBJECT_0))
      << "manual reset: a wait does not clear it";
  event.Reset();
  EXPECT_FALSE(event.IsSet());
  EXPECT_EQ(WaitForSingleObject(Handle(event), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  const Event initially(true);
  EXPECT_TRUE(initially.IsSet());
  EXPECT_EQ(WaitForSingleObject(Handle(initially), 0), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST(Win32EventTest, ASetFromAnotherThreadWakesWaitsOfBothKinds) {
  Event stop;
  Event other;
  std::thread setter([&] { stop.Set(); });
  // Only stop is ever set, so the wait must end with its index, 1, whichever of the thread and the
  // wait starts first.
  const HANDLE both[2] = {Handle(other), Handle(stop)};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE),
            static_cast<DWORD>(WAIT_OBJECT_0 + 1));
  setter.join();
  stop.Wait();
  // The event is still set after the handle wait and Wait, so without this reset WaitFor would
  // return at once instead of depending on the second thread's Set.
  stop.Reset();
  std::thread again([&] { stop.Set(); });
  EXPECT_TRUE(stop.WaitFor(60000));
  again.join();
}

}  // namespace
}  // namespace corvane::native
