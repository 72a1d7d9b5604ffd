/*
 * Maps the displayed connection state to one of three badge words and sends it over the badge
 * channel as a map with the key "state".
 */
#include "runner/app_icon_badge_client.h"

#include "embedder/method_channel.h"
#include "runner/app_icon_badge.h"

namespace corvane::runner {

const char *badgeStateFor(home::ConnectionStateType state) {
  switch (state) {
    case home::ConnectionStateType::connected:
      return "connected";
    case home::ConnectionStateType::connecting:
    case home::ConnectionStateType::verifying:
    case home::ConnectionStateType::reconnecting:
      return "connecting";
    // Listed without a default label, so a compiler can warn when a new connection state is not
    // handled here.
    case home::ConnectionStateType::disconnected:
    case home::ConnectionStateType::error:
      break;
  }
  return "clear";
}

void sendConnectionBadge(embedder::BinaryMessenger &appMessenger, const char *state) {
  embedder::MethodChannel(appMessenger, kAppIconBadgeChannel)
      .invokeMethod(kSetConnectionBadgeMethod,
                    embedder::EncodableValue(embedder::EncodableMap{{"state", state}}),
                    std::make_unique<embedder::MethodResultFunctions>(nullptr, nullptr, nullptr));
}

}  // namespace corvane::runner
