/*
 * Receives badge requests on a method channel and passes the parsed state to a callback on the
 * application's thread. The channel handler rejects unknown methods and bad arguments before
 * anything is posted. The handler object mainly marks a lifetime: its constructor installs the
 * channel handler and its destructor removes it.
 */
#include "runner/app_icon_badge.h"

#include "embedder/method_channel.h"

namespace corvane::runner {

std::optional<BadgeState> parseBadgeArguments(const embedder::EncodableValue &arguments) {
  const auto *map = arguments.getIf<embedder::EncodableMap>();
  if (map == nullptr) return std::nullopt;
  const embedder::EncodableValue *state = map->find("state");
  // A missing key and a value that is not a string both end as a null text, so they are refused
  // alike.
  const auto *text = state != nullptr ? state->getIf<std::string>() : nullptr;
  if (text == nullptr) return std::nullopt;
  // The match is exact and case-sensitive: "Connected" gives no state.
  if (*text == "connected") return BadgeState::Connected;
  if (*text == "connecting") return BadgeState::Connecting;
  if (*text == "clear") return BadgeState::Clear;
  return std::nullopt;
}

const char *badgeStateName(BadgeState state) {
  switch (state) {
    case BadgeState::Connected:
      return "connected";
    case BadgeState::Connecting:
      return "connecting";
    case BadgeState::Clear:
      break;
  }
  // Clear leaves the switch by its break, and a value outside the enum ends here too.
  return "clear";
}

AppIconBadgeHandler::AppIconBadgeHandler(embedder::PluginRegistrar &registrar,
                                         std::shared_ptr<embedder::TaskRunner> appThread,
                                         StateCallback onState)
    : messenger_(*registrar.messenger()) {
  embedder::MethodChannel(messenger_, kAppIconBadgeChannel)
      .setMethodCallHandler(
          [appThread = std::move(appThread), onState = std::move(onState)](
              const embedder::MethodCall &call, std::unique_ptr<embedder::MethodResult> result) {
            if (call.method != kSetConnectionBadgeMethod) {
              result->notImplemented();
              return;
            }
            const std::optional<BadgeState> state = parseBadgeArguments(call.arguments);
            if (!state) {
              result->error("bad_args",
                            "Expected a map whose \"state\" is connected, connecting or clear.");
              return;
            }
            // The state is copied into the task because the local is gone when it runs. Success
            // therefore means accepted, not yet shown.
            appThread->post([onState, state = *state] { onState(state); });
            result->success();
          });
}

AppIconBadgeHandler::~AppIconBadgeHandler() {
  // A null handler unregisters the channel. The temporary MethodChannel is enough, since the
  // messenger and the channel name identify the registration.
  embedder::MethodChannel(messenger_, kAppIconBadgeChannel).setMethodCallHandler(nullptr);
}

void AppIconBadgeHandler::registerWith(embedder::PluginRegistrar &registrar,
                                       std::shared_ptr<embedder::TaskRunner> appThread,
                                       StateCallback onState) {
  registrar.addPlugin(
      std::make_unique<AppIconBadgeHandler>(registrar, std::move(appThread), std::move(onState)));
}

}  // namespace corvane::runner
