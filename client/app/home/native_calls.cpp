/*
 * Sorts a caught exception into one ErrorKind and derives from it a type name for logs, the
 * platform's own failure text and the answer whether it was a timeout. The other three functions
 * all start from classifyError, so its order of catch clauses settles the result for each of them.
 * They share no state and hand back plain values, while classifyError itself returns a pointer
 * into the exception it was given.
 */
#include "client/app/home/native_calls.h"

#include "client/app/api/control_plane/control_plane_service.h"
#include "client/app/api/control_plane/issued_profile.h"
#include "client/app/api/corvane_api_errors.h"
#include "client/app/api/corvane_request_cancellation.h"
#include "client/app/home/stores/wireguard_ipv6_policy.h"
#include "client/vpn_platform/vpn_platform_errors.h"

namespace corvane::home {

ClassifiedError classifyError(const std::exception_ptr &error) {
  if (!error) return {};
  try {
    // Rethrowing is how standard C++ gets at the type behind an exception_ptr. Clauses are tried
    // from the top, so the specific types must stay above std::exception, which would otherwise
    // turn them into other.
    std::rethrow_exception(error);
  } catch (const NativeCallTimedOut &e) {
    return {ErrorKind::nativeTimeout, &e};
  } catch (const api::CorvaneTimeoutException &e) {
    return {ErrorKind::apiTimeout, &e};
  } catch (const api::CorvaneRequestCancelled &e) {
    return {ErrorKind::cancelled, &e};
  } catch (const platform::PlatformException &e) {
    return {ErrorKind::platform, &e};
  } catch (const platform::MissingPluginException &e) {
    return {ErrorKind::missingPlugin, &e};
  } catch (const platform::UnsupportedOperationError &e) {
    return {ErrorKind::unsupported, &e};
  } catch (const api::ConnectionProfilePreparationException &e) {
    return {ErrorKind::preparation, &e};
  } catch (const WireGuardIpv6PolicyException &e) {
    return {ErrorKind::ipv6Policy, &e};
  } catch (const std::exception &e) {
    return {ErrorKind::other, &e};
  } catch (...) {
    return {ErrorKind::unknown, nullptr};
  }
}

std::string errorTypeName(const std::exception_ptr &error) {
  const ClassifiedError failure = classifyError(error);
  switch (failure.kind) {
    case ErrorKind::nativeTimeout:
      return "TimeoutException";
    case ErrorKind::platform:
      return "PlatformException";
    case ErrorKind::missingPlugin:
      return "MissingPluginException";
    case ErrorKind::unsupported:
      return "UnsupportedError";
    case ErrorKind::preparation:
      return "ConnectionProfilePreparationException";
    case ErrorKind::ipv6Policy:
      return "WireGuardIpv6PolicyException";
    // The pointer can be dereferenced because classifyError sets it for these kinds; none and
    // unknown leave it null and so take the generic name.
    case ErrorKind::apiTimeout:
    case ErrorKind::cancelled:
    case ErrorKind::other:
      return api::ControlPlaneService::errorTypeName(*failure.exception);
    case ErrorKind::none:
    case ErrorKind::unknown:
      break;
  }
  return "Exception";
}

std::optional<std::string> platformFailureText(const std::exception_ptr &error) {
  const ClassifiedError failure = classifyError(error);
  if (const auto *refused = failure.as<platform::PlatformException>()) {
    return refused->message().empty() ? refused->code() : refused->message();
  }
  if (failure.isPlatformUnavailable()) {
    const std::string text = failure.exception->what();
    return text.empty() ? std::string("Native VPN bridge is unavailable.") : text;
  }
  // An empty result tells connectNativeAttempt to word the error with friendlyApiError.
  return std::nullopt;
}

bool isTimeout(const std::exception_ptr &error) {
  return classifyError(error).isTimeout();
}

}  // namespace corvane::home
