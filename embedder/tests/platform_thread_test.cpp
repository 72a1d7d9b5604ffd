/*
 * Checks that a PlatformThread runs posted tasks in order on its own thread, outlives tasks that
 * throw, and finishes its queue on stop() while refusing later posts. It also checks that a
 * QueuedTaskRunner runs tasks only inside runPending or runUntil, on the calling thread. Promises,
 * futures and joins order the threads where a check depends on it.
 */
#include "embedder/platform_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "embedder/queued_task_runner.h"

namespace corvane::embedder {
namespace {

TEST(PlatformThreadTasks, RunInPostedOrderOnTheirOwnThread) {
  PlatformThread thread("test");
  // Needs no lock: only tasks on the one thread write it, and the test reads it after stop() has
  // returned.
  std::vector<int> order;
  std::atomic<bool> allOnThread{true};
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(thread.post([&, i] {
      allOnThread = allOnThread && thread.isCurrentThread();
      order.push_back(i);
    }));
  }
  thread.stop();
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(allOnThread);
  EXPECT_FALSE(thread.isCurrentThread());
}

TEST(PlatformThreadTasks, ThrowingTaskDoesNotEndTheThread) {
  PlatformThread thread;
  std::promise<void> ran;
  thread.post([] { throw std::runtime_error("task failed on purpose"); });
  thread.post([] { throw 42; });
  thread.post([&] { ran.set_value(); });
  // The time limit turns a thread that died on a throw into a failed check instead of a hang.
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(PlatformThreadStop, DrainsQueuedTasksAndRefusesNewOnes) {
  PlatformThread thread;
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  thread.post([opened] { opened.wait(); });
  std::atomic<int> drained{0};
  std::atomic<int> refusedInside{0};
  for (int i = 0; i < 20; ++i) {
    thread.post([&] {
      ++drained;
      if (!thread.post([&] { ++drained; })) ++refusedInside;
    });
  }
  // stop() waits for the held queue, so calling it here would block before the gate could be
  // opened.
  std::thread stopper([&] { thread.stop(); });
  // Posting is refused from the moment stop() begins, while the queue is held.
  while (thread.post([] {})) std::this_thread::yield();
  // Opened only once posting is refused; earlier, some nested posts would be accepted and drained
  // could pass 20.
  gate.set_value();
  stopper.join();
  EXPECT_EQ(drained, 20);
  EXPECT_EQ(refusedInside, 20);

  // The lambda takes over the only strong reference, so watch expires only if the refused task is
  // destroyed.
  auto owned = std::make_shared<int>(1);
  std::weak_ptr<int> watch = owned;
  EXPECT_FALSE(thread.post([owned = std::move(owned)] {}));
  EXPECT_TRUE(watch.expired()) << "a refused task must be destroyed, not kept";
  thread.stop();
}

TEST(PlatformThreadStop, CannotBeCalledFromTheThreadItself) {
  PlatformThread thread;
  std::promise<bool> threw;
  thread.post([&] {
    try {
      thread.stop();
      threw.set_value(false);
    } catch (const std::logic_error &) {
      threw.set_value(true);
    }
  });
  EXPECT_TRUE(threw.get_future().get());
}

TEST(QueuedTaskRunnerTasks, RunOnlyWhenAskedIncludingNestedPosts) {
  QueuedTaskRunner runner;
  std::vector<int> order;
  runner.post([&] {
    order.push_back(1);
    // Queued behind the task that pushes 2, yet still run and counted by the same runPending call,
    // hence 3.
    runner.post([&] { order.push_back(3); });
  });
  runner.post([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(runner.runPending(), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(QueuedTaskRunnerTasks, RunUntilWaitsForTasksFromOtherThreads) {
  QueuedTaskRunner runner;
  // A plain bool is enough, because the other thread only posts; the write happens inside runUntil
  // on this thread.
  bool done = false;
  std::thread poster([&] { runner.post([&] { done = true; }); });
  EXPECT_TRUE(runner.runUntil([&] { return done; }));
  poster.join();
  EXPECT_FALSE(runner.runUntil([] { return false; }, std::chrono::milliseconds(1)));
}

TEST(QueuedTaskRunnerTasks, CloseDropsQueuedAndRefusesLaterTasks) {
  QueuedTaskRunner runner;
  bool ran = false;
  runner.post([&] { ran = true; });
  runner.close();
  EXPECT_FALSE(runner.post([&] { ran = true; }));
  EXPECT_EQ(runner.runPending(), 0u);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace corvane::embedder
