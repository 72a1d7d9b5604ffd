#pragma once

#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "client/app/api/corvane_api_identity.h"
#include "client/app/api/corvane_request_cancellation.h"

namespace corvane::api {

class ControlPlaneClient;
class ControlPlaneService;

// The public address to show and whether the backend counts it as behind the service.
struct DisplayAddress {
  std::string address;
  bool isBehindCorvane = false;
  friend bool operator==(const DisplayAddress &, const DisplayAddress &) = default;
};

// Outside plain-text services that answer a GET with the caller's public address, asked in
// order when the backend cannot tell.
std::vector<QUrl> defaultAddressEchoServices();

// The user's current public address: the backend's display visitor answer, else the echo
// services. `ignoreAddress` (the address before connecting) is never returned. Never fails.
QCoro::Task<std::optional<DisplayAddress>> lookupDisplayIp(
    std::optional<std::string> ignoreAddress, CorvaneRequestCancellation cancellation,
    ControlPlaneClient &client, bool requireBehindCorvane,
    std::vector<QUrl> echoServices = defaultAddressEchoServices());

struct InternetVerificationStep {
  std::chrono::milliseconds delay{0};
  std::chrono::milliseconds timeout{0};
};

struct InternetVerificationResult {
  bool verified = false;
  std::string message;
  std::optional<std::string> visitorIp;
  friend bool operator==(const InternetVerificationResult &,
                         const InternetVerificationResult &) = default;
};

using VerificationLog = std::function<void(const std::string &level, const std::string &message)>;
using VerificationProgress = std::function<void(int attempt, int attempts)>;

// Whether traffic really leaves through the VPN: a visitor answer over fresh connections that
// names a new address flagged as behind the service. Never fails; every outcome is a result.
QCoro::Task<InternetVerificationResult> verifyInternetConnection(
    std::optional<std::string> preVpnAddress, CorvaneRequestCancellation cancellation,
    std::optional<CorvaneApiIdentity> identity, VerificationLog log, VerificationProgress progress,
    std::shared_ptr<ControlPlaneService> service, std::vector<InternetVerificationStep> steps,
    std::chrono::milliseconds alreadySpent);

}  // namespace corvane::api
