#include "client/app/home/face/face_values.h"

#include <algorithm>
#include <thread>

#include "client/app/home/stores/split_tunnel_rule.h"
#include "client/vpn_domain/vpn_protocol.h"

namespace corvane::home {

ServerTextLookup serverTexts(const l10n::AppLocalizations &texts) {
  return [&texts](std::string_view key) -> std::string {
    if (key == "serverNoConfig") return std::string(texts.serverNoConfig());
    if (key == "checkingLabel") return std::string(texts.checkingLabel());
    if (key == "serverNoPing") return std::string(texts.serverNoPing());
    if (key == "serverReady") return std::string(texts.serverReady());
    return std::string(key);
  };
}

QVariantMap serverValue(const VpnServer &server, const ServerTextLookup &texts) {
  const ServerNames names = server.names();
  const bool exact = server.isExactServer();
  return {
      {"id", qs(server.profile.id)},
      {"displayName", qs(names.displayName)},
      {"subtitle", qs(names.subtitle)},
      {"countryCode", qs(server.profile.country)},
      {"flagEmoji", qs(server.profile.flagEmoji)},
      {"city", qs(server.profile.city)},
      {"dashboardLocationName", qs(names.dashboardLocationName)},
      {"countryName", qs(names.countryName)},
      {"groupName", qs(names.groupName)},
      {"latencyLabel", qs(server.latencyLabel(texts))},
      {"latencyMs", server.latencyMs.value_or(-1)},
      {"isExactServer", exact},
      {"isCategoryOnly", server.isCategoryOnly()},
  };
}

QVariantMap locationGroupValue(const ServerLocationGroup &group, const ServerTextLookup &texts) {
  QVariantList servers;
  for (const VpnServer &server : group.servers) servers.append(serverValue(server, texts));
  return {
      {"key", qs(group.key)},
      {"location", serverValue(group.location, texts)},
      {"servers", servers},
  };
}

namespace {

// Up to this many servers a single thread builds the maps.
constexpr std::size_t kServersPerWorker = 1000;
constexpr unsigned kMostWorkers = 8;

// Runs `work(begin, end)` over [0, count) in a few slices on threads of its own, joined before
// it returns (never on the shared pool, whose worker this may be).
template <typename Work>
void inSlices(std::size_t count, const Work &work) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers =
      std::min<std::size_t>({std::min(cores, kMostWorkers), count / kServersPerWorker + 1});
  if (workers <= 1) {
    work(0, count);
    return;
  }
  const std::size_t slice = (count + workers - 1) / workers;
  std::vector<std::jthread> threads;
  for (std::size_t begin = slice; begin < count; begin += slice) {
    threads.emplace_back(
        [&work, begin, end = std::min(count, begin + slice)] { work(begin, end); });
  }
  work(0, std::min(count, slice));
}

}  // namespace

std::shared_ptr<const ServerRowValues> ServerRowValues::build(std::uint64_t revision,
                                                              const std::vector<VpnServer> &servers,
                                                              const l10n::AppLocalizations &texts) {
  auto built = std::make_shared<ServerRowValues>();
  built->revision_ = revision;
  built->texts_ = &texts;
  built->servers_.resize(servers.size());
  const ServerTextLookup lookup = serverTexts(texts);
  inSlices(servers.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t index = begin; index < end; ++index) {
      built->servers_[index] = serverValue(servers[index], lookup);
    }
  });
  built->groups_ = groupServerSlotsByLocation(servers);
  built->rows_.reserve(static_cast<qsizetype>(built->groups_.size()));
  for (const ServerLocationSlots &group : built->groups_) built->rows_.append(built->rowOf(group));
  return built;
}

QList<QVariantMap> ServerRowValues::rowsFor(const std::vector<VpnServer> &servers,
                                            const std::optional<std::string> &categorySlug,
                                            std::string_view query) const {
  const bool byCategory = categorySlug && !categorySlug->empty();
  const std::vector<ServerLocationSlots> filtered = filterServerLocationSlots(
      servers, byCategory ? groupServerSlotsByLocation(servers, true) : groups_, categorySlug,
      query);
  QList<QVariantMap> rows;
  rows.reserve(static_cast<qsizetype>(filtered.size()));
  for (const ServerLocationSlots &placed : filtered) {
    rows.append(!byCategory && placed.whole ? rows_.at(static_cast<qsizetype>(*placed.whole))
                                            : rowOf(placed));
  }
  return rows;
}

QVariantMap ServerRowValues::rowOf(const ServerLocationSlots &placed) const {
  QVariantList nested;
  nested.reserve(static_cast<qsizetype>(placed.servers.size()));
  for (std::size_t index : placed.servers) nested.append(servers_[index]);
  return {
      {"key", qs(placed.key)},
      {"location", servers_[placed.location]},
      {"servers", nested},
  };
}

QVariantMap connectFailureValue(const std::optional<ConnectFailure> &failure) {
  if (!failure) {
    return {{"present", false},
            {"reason", QString()},
            {"detail", QString()},
            {"switchedProtocolLabel", QString()}};
  }
  return {
      {"present", true},
      {"reason", failure->reason == ConnectFailureReason::noNetwork
                     ? QStringLiteral("noNetwork")
                     : QStringLiteral("attemptFailed")},
      {"detail", qs(failure->detail)},
      {"switchedProtocolLabel", qs(failure->protocolLabel)},
  };
}

QVariantMap preferencesValue(const HomePreferences &p) {
  QVariantList rules;
  for (const SplitTunnelRule &rule : p.splitTunnelRules) {
    QStringList routes;
    for (const std::string &route : rule.routes) routes.append(qs(route));
    rules.append(QVariantMap{{"label", qs(rule.label)}, {"routes", routes}});
  }
  return {
      {"defaultProtocolKey", qs(p.defaultProtocolKey)},
      {"defaultProtocol",
       p.defaultProtocol ? qs(domain::memberName(*p.defaultProtocol)) : QString()},
      {"connectionCompatibilityCountryCode", qs(p.connectionCompatibilityCountryCode)},
      {"killSwitch", p.killSwitch},
      {"splitTunnelRules", rules},
      {"autoConnect", p.autoConnect},
      {"stableConnection", p.stableConnection},
      {"launchAtStartup", p.launchAtStartup},
      {"showNotifications", p.showNotifications},
      {"telemetryEnabled", p.telemetryEnabled},
      {"trackerBlocker", p.trackerBlocker},
      {"malwareShield", p.malwareShield},
      {"adBlocker", p.adBlocker},
      {"dnsLeakProtection", p.dnsLeakProtection},
      {"familyFilter", p.familyFilter},
  };
}

QVariantMap capabilitiesValue(const platform::PlatformCapabilities &c) {
  return {
      {"supportsLifecycle", c.supportsLifecycle},
      {"supportsTrafficStats", c.supportsTrafficStats},
      {"supportsSplitTunnel", c.supportsSplitTunnel},
  };
}

QVariantMap protocolOptionValue(const ProtocolPreferenceOption &option) {
  return {
      {"key", qs(option.key)},
      {"label", qs(option.label)},
      {"protocol", qs(domain::memberName(option.protocol))},
      {"canConnect", option.backendProtocol.access.canConnect != false},
  };
}

QVariantMap recentConnectionValue(const RecentConnection &recent, bool available) {
  return {
      {"serverName", qs(recent.serverName)},
      {"protocolName", qs(recent.protocolName)},
      {"serverId", recent.serverId ? static_cast<qlonglong>(*recent.serverId) : -1},
      {"serverSlug", qs(recent.serverSlug)},
      {"available", available},
  };
}

}  // namespace corvane::home
