// The groups share the process's threads: each must still run all of its own work, keep its
// own errors, and finish even while every shared thread is held by another group.

#include "client/app/api/control_plane/catalog/worker_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace corvane::api {
namespace {

TEST(WorkerGroupTest, RunsEachTaskOnceAndRaisesTheFirstErrorOnFinish) {
  for (size_t threads : {size_t{0}, size_t{1}, size_t{5}}) {
    SCOPED_TRACE(threads);
    WorkerGroup workers(threads);
    std::vector<std::atomic<int>> runs(300);
    for (size_t i = 0; i < runs.size(); ++i) {
      workers.submit(
          [&runs, i] {
            ++runs[i];
            if (i == 17) throw std::runtime_error("chunk 17 failed");
          },
          i % 3 == 0);
    }
    try {
      workers.finish();
      ADD_FAILURE() << "the error was not raised";
    } catch (const std::runtime_error &error) {
      EXPECT_STREQ(error.what(), "chunk 17 failed");
    }
    for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << "task " << i;
    // Raised once: the group is usable again.
    std::atomic<size_t> pending = 10;
    for (int i = 0; i < 10; ++i) workers.submit([&pending] { pending.fetch_sub(1); });
    workers.helpUntil(pending);
    EXPECT_NO_THROW(workers.finish());
  }
}

TEST(WorkerGroupTest, FinishesOnItsWaiterWhileAnotherGroupHoldsEveryThread) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<size_t> held = 0;
  // More than any other group of these tests asks for: the shared threads are then exactly
  // these, and all of them are held.
  constexpr size_t kThreads = 8;
  WorkerGroup holding(kThreads);
  for (size_t i = 0; i < kThreads; ++i) {
    holding.submit([&] {
      ++held;
      std::unique_lock lock(mutex);
      released.wait(lock, [&] { return release; });
    });
  }
  // The group below must not wait for any of them.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (held.load() < kThreads && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(held.load(), kThreads);
  {
    WorkerGroup other(kThreads);
    std::atomic<int> done = 0;
    for (int i = 0; i < 50; ++i) other.submit([&done] { ++done; });
    other.finish();
    EXPECT_EQ(done.load(), 50);
  }
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  holding.finish();
}

TEST(WorkerGroupTest, GroupsOnSeveralThreadsAtOnceKeepTheirOwnCounts) {
  constexpr int kCallers = 4;
  std::vector<std::thread> callers;
  std::vector<long> sums(kCallers);
  // Not vector<bool>: its bits share words across the callers.
  std::vector<char> raised(kCallers);
  for (int caller = 0; caller < kCallers; ++caller) {
    callers.emplace_back([caller, &sums, &raised] {
      for (int round = 0; round < 20; ++round) {
        WorkerGroup workers(3);
        std::vector<long> parts(64);
        std::atomic<size_t> pending = parts.size();
        for (size_t i = 0; i < parts.size(); ++i) {
          workers.submit(
              [&, i] {
                parts[i] = static_cast<long>(i) * (caller + 1);
                pending.fetch_sub(1);
              },
              true);
        }
        // Only the odd callers' groups fail; the others must never see those errors.
        if (caller % 2 == 1) workers.submit([] { throw std::runtime_error("odd"); });
        workers.helpUntil(pending);
        try {
          workers.finish();
        } catch (const std::runtime_error &) {
          raised[caller] = true;
        }
        for (long part : parts) sums[caller] += part;
      }
    });
  }
  for (std::thread &thread : callers) thread.join();
  for (int caller = 0; caller < kCallers; ++caller) {
    EXPECT_EQ(sums[caller], 20L * (63 * 64 / 2) * (caller + 1)) << caller;
    EXPECT_EQ(raised[caller] != 0, caller % 2 == 1) << caller;
  }
}

TEST(WorkerGroupTest, FreesInTheBackgroundOnAnotherThread) {
  // Says where and when it was freed; the moved-from copies say nothing.
  struct Freed {
    std::mutex *mutex;
    std::condition_variable *changed;
    std::optional<std::thread::id> *where;
    bool owner = true;
    Freed(std::mutex &m, std::condition_variable &c, std::optional<std::thread::id> &w)
        : mutex(&m), changed(&c), where(&w) {}
    Freed(Freed &&other) noexcept : mutex(other.mutex), changed(other.changed), where(other.where) {
      other.owner = false;
    }
    ~Freed() {
      if (!owner) return;
      std::lock_guard lock(*mutex);
      *where = std::this_thread::get_id();
      changed->notify_all();
    }
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::thread::id> where;
  freeInBackground(Freed(mutex, changed, where));
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return where.has_value(); }));
  EXPECT_NE(*where, std::this_thread::get_id());
}

}  // namespace
}  // namespace corvane::api
