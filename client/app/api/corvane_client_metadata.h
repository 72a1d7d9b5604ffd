#pragma once

#include "client/app/api/corvane_api_headers.h"

#include <string>

namespace corvane::api {

// What the application knows about its own build.
struct CorvanePackageInfo {
  std::string appName;
  std::string packageName;
  std::string version;
  std::string buildNumber;
};

// What the platform reports about the machine and the runtime.
struct CorvanePlatformFacts {
  std::string osVersion;
  std::string architecture;  // x64, x86, arm64, ...
  std::string locale;
  std::string runtimeVersionText;
  int processorCount = 1;
};

// The application's identity, sent with every request. Collected once per client owner.
struct CorvaneClientMetadata {
  std::string clientName;
  std::string packageName;
  std::string appVersion;
  std::string appBuild;
  std::string platform;
  std::string osVersion;
  std::string cpuAbi;
  std::string locale;
  std::string runtimeVersion;
  std::string buildMode;
  int processorCount = 1;

  static CorvaneClientMetadata fromPackageInfo(const CorvanePackageInfo &package,
                                               const CorvanePlatformFacts &platform);
  // Reads the application object, the build's settings and the system facts.
  static CorvaneClientMetadata collect();

  // The eleven X-Corvane-* headers, values as they are (blank ones are dropped when sent).
  CorvaneHeaders toHeaderFields() const;

  friend bool operator==(const CorvaneClientMetadata &, const CorvaneClientMetadata &) = default;
};

}  // namespace corvane::api
