#include "client/app/home/face/face_values.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "client/app/api/parallel_slices.h"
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

namespace {

// Texts many servers share (countries, groups, cities, labels) made into one QString each.
class SharedTexts {
 public:
  QString operator()(std::string_view text) {
    auto found = texts_.find(text);
    if (found != texts_.end()) return found->second;
    // The key views the map's own copy, which a rehash does not move.
    auto [it, added] = owned_.emplace(text);
    return texts_.emplace(*it, qs(text)).first->second;
  }

 private:
  std::unordered_set<std::string> owned_;
  std::unordered_map<std::string_view, QString> texts_;
};

template <typename Shared>
QVariantMap serverValueOf(const VpnServer &server, const ServerNames &names,
                          const ServerTextLookup &texts, Shared &&shared) {
  return {
      {QStringLiteral("id"), qs(server.profile.id)},
      {QStringLiteral("displayName"), qs(names.displayName)},
      {QStringLiteral("subtitle"), shared(names.subtitle)},
      {QStringLiteral("countryCode"), shared(server.profile.country)},
      {QStringLiteral("flagEmoji"), shared(server.profile.flagEmoji)},
      {QStringLiteral("city"), shared(server.profile.city)},
      {QStringLiteral("dashboardLocationName"), shared(names.dashboardLocationName)},
      {QStringLiteral("countryName"), shared(names.countryName)},
      {QStringLiteral("groupName"), shared(names.groupName)},
      {QStringLiteral("latencyLabel"), shared(server.latencyLabel(texts))},
      {QStringLiteral("latencyMs"), server.latencyMs.value_or(-1)},
      {QStringLiteral("isExactServer"), names.isExactServer},
      {QStringLiteral("isCategoryOnly"), names.isCategoryOnly},
  };
}

}  // namespace

QVariantMap serverValue(const VpnServer &server, const ServerTextLookup &texts) {
  return serverValueOf(server, server.names(), texts,
                       [](std::string_view text) { return qs(text); });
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

}  // namespace

std::shared_ptr<const ServerRowValues> ServerRowValues::build(
    std::uint64_t revision, std::shared_ptr<const std::vector<VpnServer>> servers,
    const l10n::AppLocalizations &texts, const std::shared_ptr<const ServerRowValues> &previous) {
  auto built = std::make_shared<ServerRowValues>();
  built->revision_ = revision;
  built->texts_ = &texts;
  built->servers_ = std::move(servers);
  const std::vector<VpnServer> &listed = *built->servers_;
  built->names_.resize(listed.size());
  built->values_.resize(listed.size());
  const ServerTextLookup lookup = serverTexts(texts);
  const ServerRowValues *before =
      previous && previous->texts_ == &texts && previous->servers_ ? previous.get() : nullptr;
  const std::size_t kept = before ? std::min(before->servers_->size(), listed.size()) : 0;
  api::inSlices(listed.size(), kServersPerWorker, kMostWorkers,
                [&](std::size_t begin, std::size_t end) {
                  SharedTexts shared;
                  for (std::size_t index = begin; index < end; ++index) {
                    if (index < kept && (*before->servers_)[index] == listed[index]) {
                      built->names_[index] = before->names_[index];
                      built->values_[index] = before->values_[index];
                      continue;
                    }
                    built->names_[index] = listed[index].names();
                    built->values_[index] =
                        serverValueOf(listed[index], built->names_[index], lookup, shared);
                  }
                });
  built->groups_ = groupServerSlotsByLocation(listed, built->names_);
  built->rows_.reserve(static_cast<qsizetype>(built->groups_.size()));
  for (const ServerLocationSlots &group : built->groups_) built->rows_.append(built->rowOf(group));
  return built;
}

QList<QVariantMap> ServerRowValues::rowsFor(const std::optional<std::string> &categorySlug,
                                            std::string_view query) const {
  const std::vector<VpnServer> &listed = *servers_;
  const bool byCategory = categorySlug && !categorySlug->empty();
  const std::vector<ServerLocationSlots> filtered = filterServerLocationSlots(
      listed, names_, byCategory ? groupServerSlotsByLocation(listed, names_, true) : groups_,
      categorySlug, query);
  QList<QVariantMap> rows;
  rows.reserve(static_cast<qsizetype>(filtered.size()));
  for (const ServerLocationSlots &placed : filtered) {
    rows.append(!byCategory && placed.whole ? rows_.at(static_cast<qsizetype>(*placed.whole))
                                            : rowOf(placed));
  }
  return rows;
}

const VpnServer *ServerRowValues::firstNamed(std::optional<std::int64_t> serverId,
                                             const std::optional<std::string> &serverSlug) const {
  const std::string id = serverId ? std::to_string(*serverId) : std::string();
  for (std::size_t index = 0; index < names_.size(); ++index) {
    const ServerNames &names = names_[index];
    if (serverId ? names.serverId == id : (serverSlug && names.serverSlug == *serverSlug)) {
      return &(*servers_)[index];
    }
  }
  return nullptr;
}

QVariantMap ServerRowValues::rowOf(const ServerLocationSlots &placed) const {
  QVariantList nested;
  nested.reserve(static_cast<qsizetype>(placed.servers.size()));
  for (std::size_t index : placed.servers) nested.append(values_[index]);
  return {
      {QStringLiteral("key"), qs(placed.key)},
      {QStringLiteral("location"), values_[placed.location]},
      {QStringLiteral("servers"), nested},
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
