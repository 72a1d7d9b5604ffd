#pragma once

// Runs `work(begin, end)` over [0, count) in a few slices on the process's shared worker
// threads, done before it returns: the caller is often a task of the shared pool, where
// waiting on other pool tasks deadlocks once the pool is full, and a thread started per slice
// cost more than some of the slices. The caller runs slices too. An error in any slice is
// rethrown once all have ended, instead of ending the process.

#include <algorithm>
#include <cstddef>
#include <thread>

#include "client/app/api/control_plane/catalog/worker_group.h"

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
  WorkerGroup group(workers - 1);
  for (std::size_t index = 0; index < workers; ++index) {
    group.submit([&work, begin = std::min(count, index * slice),
                  end = std::min(count, (index + 1) * slice)] { work(begin, end); });
  }
  group.finish();
}

}  // namespace corvane::api
