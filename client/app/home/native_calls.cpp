#include "client/app/home/native_calls.h"

#include "client/app/api/control_plane/control_plane_service.h"
#include "client/app/api/control_plane/issued_profile.h"
#include "client/app/api/corvane_api_errors.h"
#include "client/app/home/stores/wireguard_ipv6_policy.h"
#include "client/vpn_platform/vpn_platform_errors.h"

namespace corvane::home {

std::string errorTypeName(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const NativeCallTimedOut &) {
    return "TimeoutException";
  } catch (const platform::PlatformException &) {
    return "PlatformException";
  } catch (const platform::MissingPluginException &) {
    return "MissingPluginException";
  } catch (const platform::UnsupportedOperationError &) {
    return "UnsupportedError";
  } catch (const api::ConnectionProfilePreparationException &) {
    return "ConnectionProfilePreparationException";
  } catch (const WireGuardIpv6PolicyException &) {
    return "WireGuardIpv6PolicyException";
  } catch (const std::exception &e) {
    return api::ControlPlaneService::errorTypeName(e);
  } catch (...) {
    return "Exception";
  }
}

std::optional<std::string> platformFailureText(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const platform::PlatformException &e) {
    return e.message().empty() ? e.code() : e.message();
  } catch (const platform::MissingPluginException &e) {
    const std::string text = e.what();
    return text.empty() ? std::string("Native VPN bridge is unavailable.") : text;
  } catch (const platform::UnsupportedOperationError &e) {
    const std::string text = e.what();
    return text.empty() ? std::string("Native VPN bridge is unavailable.") : text;
  } catch (...) {
    return std::nullopt;
  }
}

bool isTimeout(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const NativeCallTimedOut &) {
    return true;
  } catch (const api::CorvaneTimeoutException &) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace corvane::home
