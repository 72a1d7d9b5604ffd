/*
 * Hands file text from the calling threads to one background thread through a single slot guarded
 * by `mutex_`. A call fills the slot or overwrites its text, and adds its promise to those already
 * there. The thread empties the slot, then builds and writes the text without the lock, and
 * answers every promise it took out.
 */
#include "client/app/storage/preference_writer.h"

#include <QPromise>

#include <exception>
#include <utility>

#include "client/app/storage/atomic_file.h"

namespace corvane::storage {

struct PreferenceWriter::Waiting {
  Text text;
  std::vector<std::shared_ptr<QPromise<PreferenceWriteResult>>> callers;
};

// `thread_` is the last member, so the lock, the slot and the flag exist before `run()` touches
// them.
PreferenceWriter::PreferenceWriter(std::filesystem::path path, mode_t mode)
    : path_(std::move(path)), mode_(mode), thread_([this] { run(); }) {}

PreferenceWriter::~PreferenceWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

QFuture<PreferenceWriteResult> PreferenceWriter::write(Text text) {
  auto promise = std::make_shared<QPromise<PreferenceWriteResult>>();
  QFuture<PreferenceWriteResult> future = promise->future();
  promise->start();
  {
    std::lock_guard lock(mutex_);
    if (!waiting_) waiting_ = std::make_unique<Waiting>();
    waiting_->text = std::move(text);
    waiting_->callers.push_back(std::move(promise));
  }
  wake_.notify_one();
  return future;
}

void PreferenceWriter::run() {
  for (;;) {
    std::unique_ptr<Waiting> next;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return waiting_ != nullptr || stopping_; });
      // The slot is empty here only when stopping, so a write still waiting is done before the
      // thread ends.
      if (!waiting_) return;
      next = std::move(waiting_);
    }
    PreferenceWriteResult result;
    try {
      result.written = writeFileAtomically(path_, next->text(), mode_, &result.error);
    } catch (const std::exception &error) {
      result.error = error.what();
    }
    for (const auto &caller : next->callers) {
      caller->addResult(result);
      caller->finish();
    }
  }
}

}  // namespace corvane::storage
