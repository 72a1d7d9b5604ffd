/*
 * Puts a table of failures through the four questions the controller asks of an error: its kind,
 * its log name, the platform's text and whether it was a time-out. Each row carries a ready-made
 * exception pointer, from no error at all to an int, and the loop hands that same pointer to the
 * four functions, so their answers have to agree about one failure. The rows share no state, so
 * their order does not matter.
 */
#include <gtest/gtest.h>

#include "client/app/api/control_plane/issued_profile.h"
#include "client/app/api/corvane_api_errors.h"
#include "client/app/api/corvane_request_cancellation.h"
#include "client/app/home/native_calls.h"
#include "client/app/home/stores/wireguard_ipv6_policy.h"
#include "client/vpn_platform/vpn_platform_errors.h"

namespace corvane::home {
namespace {

// A null typeName leaves the log name unchecked for that row. An empty platformText expects no
// text at all, except in the missing-plugin row, whose text is checked apart from the table.
struct ClassifyCase {
  const char *name;
  std::exception_ptr error;
  ErrorKind kind;
  const char *typeName;
  std::optional<std::string> platformText;
  bool timeout;
};

// One look at a failure answers its kind, its log name, the platform's text and whether it
// was a time-out; the platform's empty texts fall back as the dashboard shows them.
TEST(ClassifyErrorTest, NamesEveryKindTheControllerDecidesOn) {
  // The native and the API time-out are separate kinds, yet both must answer true to isTimeout; a
  // cancelled request must not.
  const std::vector<ClassifyCase> cases = {
      {"None", nullptr, ErrorKind::none, "Exception", std::nullopt, false},
      {"NativeTimeout", std::make_exception_ptr(NativeCallTimedOut()), ErrorKind::nativeTimeout,
       "TimeoutException", std::nullopt, true},
      {"ApiTimeout", std::make_exception_ptr(api::CorvaneTimeoutException("late")),
       ErrorKind::apiTimeout, nullptr, std::nullopt, true},
      {"Cancelled", std::make_exception_ptr(api::CorvaneRequestCancelled()), ErrorKind::cancelled,
       nullptr, std::nullopt, false},
      {"PlatformWithMessage",
       std::make_exception_ptr(platform::PlatformException("connect_failed", "Engine refused.")),
       ErrorKind::platform, "PlatformException", "Engine refused.", false},
      {"PlatformCodeOnly",
       std::make_exception_ptr(platform::PlatformException("connect_failed", "")),
       ErrorKind::platform, "PlatformException", "connect_failed", false},
      {"MissingPlugin", std::make_exception_ptr(platform::MissingPluginException("connect")),
       ErrorKind::missingPlugin, "MissingPluginException", std::nullopt, false},
      {"UnsupportedEmpty", std::make_exception_ptr(platform::UnsupportedOperationError("")),
       ErrorKind::unsupported, "UnsupportedError", "Native VPN bridge is unavailable.", false},
      {"Preparation",
       std::make_exception_ptr(api::ConnectionProfilePreparationException(nullptr, "p1", {})),
       ErrorKind::preparation, "ConnectionProfilePreparationException", std::nullopt, false},
      {"Ipv6Policy",
       std::make_exception_ptr(WireGuardIpv6PolicyException(WireGuardIpv6PolicyException::kEmpty)),
       ErrorKind::ipv6Policy, "WireGuardIpv6PolicyException", std::nullopt, false},
      {"Other", std::make_exception_ptr(std::runtime_error("boom")), ErrorKind::other, nullptr,
       std::nullopt, false},
      {"NotAnException", std::make_exception_ptr(42), ErrorKind::unknown, "Exception", std::nullopt,
       false},
  };
  for (const ClassifyCase &c : cases) {
    SCOPED_TRACE(c.name);
    const ClassifiedError failure = classifyError(c.error);
    EXPECT_EQ(failure.kind, c.kind);
    // The exception pointer is set for anything derived from std::exception, even when the kind is
    // only "other". It stays null for no error and for the int 42, so callers must check it before
    // use.
    EXPECT_EQ(failure.exception != nullptr,
              c.kind != ErrorKind::none && c.kind != ErrorKind::unknown);
    if (c.typeName) {
      EXPECT_EQ(errorTypeName(c.error), c.typeName);
    }
    if (c.kind == ErrorKind::missingPlugin) {
      // Its own text (naming the method) rather than the fallback.
      ASSERT_TRUE(platformFailureText(c.error));
      EXPECT_FALSE(platformFailureText(c.error)->empty());
    } else {
      // Compares optionals, so an empty string does not pass for no text.
      EXPECT_EQ(platformFailureText(c.error), c.platformText);
    }
    EXPECT_EQ(isTimeout(c.error), c.timeout);
  }
}

}  // namespace
}  // namespace corvane::home
