#pragma once

// Runs `work(begin, end)` over [0, count) in a few slices on threads of its own, joined before
// it returns: the caller is often a task of the shared pool, where waiting on other pool
// tasks deadlocks once the pool is full. The first slice runs on the caller. An error in any
// slice is rethrown once all have ended, instead of ending the process.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace corvane::api {

template <typename Work>
void inSlices(std::size_t count, std::size_t itemsPerWorker, std::size_t mostWorkers,
              const Work &work) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = std::max<std::size_t>(
      1, std::min({cores, mostWorkers, count / std::max<std::size_t>(1, itemsPerWorker) + 1}));
  const std::size_t slice = (count + workers - 1) / std::max<std::size_t>(1, workers);
  if (workers <= 1 || slice == 0) {
    work(std::size_t{0}, count);
    return;
  }
  std::vector<std::exception_ptr> failures(workers);
  const auto run = [&](std::size_t index) {
    try {
      work(std::min(count, index * slice), std::min(count, (index + 1) * slice));
    } catch (...) {
      failures[index] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> threads;
    for (std::size_t index = 1; index < workers; ++index) threads.emplace_back(run, index);
    run(0);
  }
  for (const std::exception_ptr &failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace corvane::api
