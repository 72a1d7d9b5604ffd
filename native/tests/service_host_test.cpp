#include "native/service_host.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>

#include "native/event.h"

namespace corvane::native {
namespace {

TEST(ServiceHostTest, TermBecomesTheStopControlEvenBeforeTheHandlerExists) {
  std::atomic<int> stops{0};
  bool registered = false;
  const bool ran = RunServiceDispatcher("TestService", [&] {
    EXPECT_EQ(RegisterServiceCtrlHandler("OtherService", [](std::uint32_t) {}), nullptr);
    // Signalled before any handler is installed.
    ::kill(::getpid(), SIGTERM);
    Event stopped;
    auto handle = RegisterServiceCtrlHandler("TestService", [&](std::uint32_t control) {
      if (control == kServiceControlStop) ++stops;
      stopped.Set();
    });
    registered = handle != nullptr;
    EXPECT_TRUE(stopped.WaitFor(10000));
    // The status of an unregistered service stays with the process.
    ServiceStatus status;
    status.state = ServiceState::Running;
    EXPECT_TRUE(handle->SetServiceStatus(status));
    stopped.Reset();
    ::kill(::getpid(), SIGINT);
    EXPECT_TRUE(stopped.WaitFor(10000));
  });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(registered);
  EXPECT_EQ(stops.load(), 2);
  // Outside the host there is nothing to register with.
  EXPECT_EQ(RegisterServiceCtrlHandler("TestService", [](std::uint32_t) {}), nullptr);
}

}  // namespace
}  // namespace corvane::native
