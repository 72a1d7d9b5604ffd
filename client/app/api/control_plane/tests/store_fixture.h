#pragma once

#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "client/app/api/control_plane/control_plane_store.h"
#include "client/app/api/corvane_random_source.h"
#include "client/app/api/testing/fake_clock.h"
#include "client/app/storage/file_secure_store.h"
#include "client/app/storage/preference_store.h"

namespace corvane::api::testing {

inline const UtcDateTime kStartTime =
    std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + std::chrono::hours{9};

// Bytes counting up from a start value, so ids are predictable.
class CountingRandomSource final : public CorvaneRandomSource {
 public:
  explicit CountingRandomSource(std::uint8_t start = 0xA0) : next_(start) {}
  void fill(std::span<std::uint8_t> out) override {
    for (auto &byte : out) byte = next_++;
  }

 private:
  std::uint8_t next_;
};

// Real preference and secure stores in a temporary app-support folder, reopened on demand as
// after a restart, on a fake clock.
class StoreFixture {
  // First, so that it goes last: a store finishing a write it was not waited for would
  // otherwise put a file into the folder while it is removed, and leave it behind.
  QTemporaryDir dir_;

 public:
  StoreFixture() { reopen(); }

  void reopen() {
    preferences = std::make_shared<storage::PreferenceStore>(folder());
    secure = std::make_shared<storage::FileSecureStore>(folder());
  }

  std::filesystem::path folder() const { return dir_.path().toStdString(); }

  std::shared_ptr<ControlPlaneStore> makeStore() {
    return std::make_shared<ControlPlaneStore>(preferences, secure, clock, random);
  }

  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(kStartTime);
  std::shared_ptr<CountingRandomSource> random = std::make_shared<CountingRandomSource>();
  std::shared_ptr<storage::PreferenceStore> preferences;
  std::shared_ptr<storage::FileSecureStore> secure;
};

}  // namespace corvane::api::testing
