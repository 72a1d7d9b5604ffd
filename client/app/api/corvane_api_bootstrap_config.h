#pragma once

#include <QUrl>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <vector>

namespace corvane::api {

// What the backend announces under `api` in its bootstrap document.
struct CorvaneApiBootstrapConfig {
  std::vector<QUrl> baseUrls;  // normalised; endpoint entries before plain list entries
  std::optional<std::chrono::seconds> refreshInterval;
  std::optional<std::chrono::milliseconds> requestTimeout;

  // Never fails: anything that is not an object reads as an empty configuration.
  static CorvaneApiBootstrapConfig fromJson(const nlohmann::ordered_json &root);

  friend bool operator==(const CorvaneApiBootstrapConfig &,
                         const CorvaneApiBootstrapConfig &) = default;
};

}  // namespace corvane::api
