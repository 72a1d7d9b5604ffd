#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/app/api/control_plane/tests/store_fixture.h"
#include "client/app/api/corvane_api_client.h"
#include "client/app/api/corvane_client_metadata.h"
#include "client/app/api/testing/fake_backend.h"
#include "client/app/api/testing/task_runner.h"

namespace corvane::api::testing {

inline CorvaneClientMetadata testMetadata() {
  return CorvaneClientMetadata::fromPackageInfo({"CorvaneVPN", "", "2.4.1", "57"},
                                                {"10.0.19045", "x64", "en_US", "6.4.2", 4});
}

inline CorvaneApiConfig configFor(const std::vector<const FakeBackend *> &backends) {
  std::string fallbacks;
  for (std::size_t i = 1; i < backends.size(); ++i) {
    if (!fallbacks.empty()) fallbacks += ",";
    fallbacks += CorvaneApiConfig::addressText(backends[i]->baseUrl());
  }
  return CorvaneApiConfig::fromSettings(CorvaneApiConfig::addressText(backends[0]->baseUrl()),
                                        fallbacks);
}

// Log lines as (level, message), for checks on what was said and what was never said.
struct LogRecorder {
  std::vector<std::pair<std::string, std::string>> lines;
  // Told of each line as it is said, for a caller that must know when.
  std::function<void(const std::string &level, const std::string &message)> onLine;

  CorvaneApiLog callback() {
    return [this](const std::string &level, const std::string &message) {
      lines.emplace_back(level, message);
      if (onLine) onLine(level, message);
    };
  }
  bool contains(const std::string &level, const std::string &message) const {
    for (const auto &line : lines) {
      if (line.first == level && line.second == message) return true;
    }
    return false;
  }
  bool mentions(const std::string &text) const {
    for (const auto &line : lines) {
      if (line.second.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// A scripted backend on 127.0.0.1 with the stores of StoreFixture and an API client over it.
class BackendFixture : public StoreFixture {
 public:
  std::shared_ptr<CorvaneApiClient> makeApiClient() {
    return std::make_shared<CorvaneApiClient>(configFor({&backend}), logs.callback(),
                                              testMetadata(), CorvaneCertificateTrustWarmUp{},
                                              CorvaneTransportOptions{.clock = clock});
  }

  template <typename T>
  T run(QCoro::Task<T> task) {
    return runTask(std::move(task), std::chrono::seconds(10));
  }

  // Declared first: clients go away before the server.
  FakeBackend backend;
  LogRecorder logs;
};

}  // namespace corvane::api::testing
