#pragma once

#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "client/app/api/control_plane/control_plane_store.h"
#include "client/app/storage/file_secure_store.h"
#include "client/app/storage/preference_store.h"

namespace corvane::api::testing {

// A settable UTC clock shared by everything a test builds.
struct FakeClock {
  UtcDateTime current =
      std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + std::chrono::hours{9};
  std::function<UtcDateTime()> function() {
    return [this] { return current; };
  }
  void advance(std::chrono::milliseconds by) { current += by; }
};

// Real preference and secure stores in a temporary app-support folder, reopened on demand
// as after a restart.
class StoreFixture {
 public:
  StoreFixture() { reopen(); }

  void reopen() {
    preferences = std::make_shared<storage::PreferenceStore>(folder());
    secure = std::make_shared<storage::FileSecureStore>(folder());
  }

  std::filesystem::path folder() const { return dir_.path().toStdString(); }

  ControlPlaneStoreEnvironment environment() {
    ControlPlaneStoreEnvironment environment;
    environment.now = clock.function();
    environment.randomBytes = [this](std::size_t count) {
      std::vector<std::uint8_t> bytes(count);
      for (auto &byte : bytes) byte = nextByte++;
      return bytes;
    };
    return environment;
  }

  std::shared_ptr<ControlPlaneStore> makeStore() {
    return std::make_shared<ControlPlaneStore>(preferences, secure, environment());
  }

  FakeClock clock;
  std::uint8_t nextByte = 0xA0;
  std::shared_ptr<storage::PreferenceStore> preferences;
  std::shared_ptr<storage::FileSecureStore> secure;

 private:
  QTemporaryDir dir_;
};

}  // namespace corvane::api::testing
