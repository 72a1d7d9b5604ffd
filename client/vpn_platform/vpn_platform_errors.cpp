/*
 * Builds the what() texts of the platform exceptions.
 */
#include "client/vpn_platform/vpn_platform_errors.h"

namespace corvane::platform {

// The base is initialised before the members, so its text is built before the moves empty the
// parameters; an empty message leaves the code alone.
PlatformException::PlatformException(std::string code, std::string message, domain::VpnMap details)
    : std::runtime_error(message.empty() ? code : code + ": " + message),
      code_(std::move(code)),
      message_(std::move(message)),
      details_(std::move(details)) {}

MissingPluginException::MissingPluginException(std::string method)
    : std::runtime_error("No implementation found for method " + method +
                         " on channel vpn_platform"),
      method_(std::move(method)) {}

}  // namespace corvane::platform
