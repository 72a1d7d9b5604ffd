/*
 * Finds the visitor's public address for display and verifies that traffic leaves through the VPN.
 * The display lookup asks the control plane first and turns to plain-text echo services only when
 * that answer is unusable. Verification works through a list of timed steps, asks the service for
 * a visitor answer in each, and stops at the first that passes. Both are coroutines that look at
 * the cancellation token again after waiting, since it may fire while a request is under way.
 */
#include "client/app/api/control_plane/visitor_checks.h"

#include <utility>

#include "client/app/api/control_plane/control_plane_client.h"
#include "client/app/api/control_plane/control_plane_service.h"
#include "client/app/api/control_plane/plain_text_fetch.h"
#include "client/app/api/control_plane/public_address.h"
#include "client/app/api/control_plane/visitor_network_status.h"
#include "client/vpn_domain/whitespace.h"

namespace corvane::api {
namespace {

constexpr std::chrono::seconds kEchoLimit{5};
// Leaves room for the longest IPv6 text, 45 characters, with some whitespace around it, and keeps
// a whole web page from being read as an address.
constexpr std::size_t kEchoMaxBytes = 64;

constexpr const char *kVerified = "CorvaneVPN internet access verified.";
constexpr const char *kNotVerified = "CorvaneVPN egress not verified.";
constexpr const char *kBaseline = "Visitor IP matches the pre-VPN baseline.";
constexpr const char *kMissing = "Visitor IP missing.";
constexpr const char *kNoResponse = "No verification response.";
constexpr const char *kCancelled = "Verification cancelled.";

// With nothing to ignore, every address passes. The comparison uses the parsed address, so another
// spelling of the ignored one is still recognised.
bool differs(const PublicAddress &address, const std::optional<PublicAddress> &ignore) {
  return !ignore || !address.sameAddress(*ignore);
}

// Runs from the strongest objection to the weakest: no address, then the address from before the
// VPN, then the flag. An unchanged address therefore fails even if the backend says the visitor is
// behind the service.
InternetVerificationResult assess(const VisitorNetworkStatus &status,
                                  const std::optional<std::string> &preVpnAddress) {
  const std::string visitor(domain::trimWhitespace(status.visitorIp.value_or("")));
  if (visitor.empty()) return {false, kMissing, std::nullopt};
  if (preVpnAddress && !domain::isBlank(*preVpnAddress) &&
      domain::trimWhitespace(*preVpnAddress) == visitor) {
    return {false, kBaseline, visitor};
  }
  return status.isBehindCorvane ? InternetVerificationResult{true, kVerified, visitor}
                                : InternetVerificationResult{false, kNotVerified, visitor};
}

}  // namespace

std::vector<QUrl> defaultAddressEchoServices() {
  return {QUrl("https://api.ipify.org/"), QUrl("https://icanhazip.com/"),
          QUrl("https://ifconfig.me/ip")};
}

QCoro::Task<std::optional<DisplayAddress>> lookupDisplayIp(std::optional<std::string> ignoreAddress,
                                                           CorvaneRequestCancellation cancellation,
                                                           ControlPlaneClient &client,
                                                           bool requireBehindCorvane,
                                                           std::vector<QUrl> echoServices) {
  if (cancellation.isCancelled()) co_return std::nullopt;
  // An ignore text that isn't a usable public address becomes empty here, and then nothing is
  // ignored.
  const std::optional<PublicAddress> ignore =
      ignoreAddress ? usablePublicAddress(*ignoreAddress) : std::nullopt;

  // Keeps a cancel, which ends the lookup, apart from other errors, which lead on to the echo
  // services.
  bool cancelledByError = false;
  try {
    const Json answer = co_await client.displayVisitor(cancellation);
    if (cancellation.isCancelled()) co_return std::nullopt;
    const Json &data = dataMap(asMap(answer));
    const VisitorNetworkStatus status = VisitorNetworkStatus::fromJson(data);
    // Looks at the raw field because the parsed status reads a missing flag or the text "true" as
    // false, and only a real boolean may settle the matter.
    const auto flag = data.find("is_behind_corvane");
    const auto address = status.visitorIp ? usablePublicAddress(*status.visitorIp) : std::nullopt;
    if (address && flag != data.end() && flag->is_boolean()) {
      // The backend gave a clear answer that the caller doesn't want. Asking the echo services as
      // well could bring the same address back without its flag.
      if (!differs(*address, ignore) || (requireBehindCorvane && !status.isBehindCorvane)) {
        co_return std::nullopt;
      }
      co_return DisplayAddress{address->text, status.isBehindCorvane};
    }
  } catch (const CorvaneRequestCancelled &) {
    cancelledByError = true;
  } catch (const std::exception &) {
    // The echo services below answer instead.
  }
  if (cancelledByError) co_return std::nullopt;

  const std::shared_ptr<CorvaneClock> clock = cancellation.clock();
  for (const QUrl &service : echoServices) {
    if (cancellation.isCancelled()) co_return std::nullopt;
    std::optional<std::string> text;
    try {
      text = co_await fetchPlainText(service, cancellation, clock, kEchoLimit, kEchoMaxBytes);
    } catch (const CorvaneRequestCancelled &) {
      cancelledByError = true;
    }
    if (cancelledByError) co_return std::nullopt;
    // No text means this service gave nothing to use, so the next one gets its turn.
    if (!text) continue;
    const auto address = usablePublicAddress(*text);
    // An echo service knows nothing of the VPN, so the flag is false here, whatever
    // requireBehindCorvane asks for.
    if (address && differs(*address, ignore)) co_return DisplayAddress{address->text, false};
  }
  co_return std::nullopt;
}

QCoro::Task<InternetVerificationResult> verifyInternetConnection(
    std::optional<std::string> preVpnAddress, CorvaneRequestCancellation cancellation,
    std::optional<CorvaneApiIdentity> identity, VerificationLog log, VerificationProgress progress,
    std::shared_ptr<ControlPlaneService> service, std::vector<InternetVerificationStep> steps,
    std::chrono::milliseconds alreadySpent) {
  const auto clock = service->clock();
  // Stands as the answer when steps is empty.
  InternetVerificationResult result{false, kNoResponse, std::nullopt};
  const int count = static_cast<int>(steps.size());
  for (int index = 0; index < count; ++index) {
    const InternetVerificationStep &step = steps[index];
    auto delay = step.delay;
    // Time the caller has already waited counts towards the first step only. With a delay of 2 s
    // and 3 s spent, the difference of -1 s is raised to 0 and the attempt starts at once.
    if (index == 0) delay = std::max(delay - alreadySpent, std::chrono::milliseconds(0));
    if (!co_await cancellation.wait(delay))
      co_return InternetVerificationResult{false, kCancelled, std::nullopt};
    if (progress) progress(index + 1, count);

    const auto started = clock->monotonicNow();
    // The predicate lets the service judge candidate answers by the same rules as the final
    // result. Its reference to preVpnAddress stays valid, as the parameter lives in the coroutine
    // frame during the co_await.
    const std::optional<Json> answer = co_await service->verifyVisitor(
        [&preVpnAddress](const Json &candidate) {
          return assess(VisitorNetworkStatus::fromJson(candidate), preVpnAddress).verified;
        },
        cancellation, identity, step.timeout);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock->monotonicNow() - started);
    // A cancel during the request outweighs any answer that came back, and that attempt isn't
    // logged.
    if (cancellation.isCancelled())
      co_return InternetVerificationResult{false, kCancelled, std::nullopt};

    // The answer handed back need not have passed the predicate, so it is assessed again to get
    // the message and address for this attempt.
    result = answer ? assess(VisitorNetworkStatus::fromJson(*answer), preVpnAddress)
                    : InternetVerificationResult{false, kNoResponse, std::nullopt};
    if (log) {
      log(result.verified ? "info" : "debug",
          "Internet verification " + std::to_string(index + 1) + "/" + std::to_string(count) +
              ": timeout=" + std::to_string(step.timeout.count()) +
              "ms, elapsed=" + std::to_string(elapsed.count()) + "ms, " + result.message);
    }
    if (result.verified) co_return result;
  }
  // No step passed, so the caller gets the reason from the last attempt.
  co_return result;
}

}  // namespace corvane::api
