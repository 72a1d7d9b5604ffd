#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "embedder/encodable_value.h"
#include "embedder/plugin_registrar.h"
#include "embedder/task_runner.h"

namespace corvane::runner {

inline constexpr char kAppIconBadgeChannel[] = "corvanevpn.app_icon_badge";
inline constexpr char kSetConnectionBadgeMethod[] = "setConnectionBadge";

enum class BadgeState { Clear, Connecting, Connected };

// "connected", "connecting" or "clear" under the key "state" of a map; none otherwise.
std::optional<BadgeState> parseBadgeArguments(const embedder::EncodableValue &arguments);
const char *badgeStateName(BadgeState state);

// The runner's side of the badge channel, registered like a plugin so the engine's teardown
// removes it. Calls arrive on the platform thread; each accepted state is handed to
// `onState` on the application's thread, in the order the calls came.
class AppIconBadgeHandler : public embedder::Plugin {
 public:
  using StateCallback = std::function<void(BadgeState)>;

  AppIconBadgeHandler(embedder::PluginRegistrar &registrar,
                      std::shared_ptr<embedder::TaskRunner> appThread, StateCallback onState);
  ~AppIconBadgeHandler() override;

  static void registerWith(embedder::PluginRegistrar &registrar,
                           std::shared_ptr<embedder::TaskRunner> appThread, StateCallback onState);

 private:
  embedder::BinaryMessenger &messenger_;
};

}  // namespace corvane::runner
