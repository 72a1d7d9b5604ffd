#include "client/app/home/face/face_values.h"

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
  return {
      {"id", qs(server.profile.id)},
      {"displayName", qs(server.displayName())},
      {"subtitle", qs(server.subtitle())},
      {"countryCode", qs(server.profile.country)},
      {"flagEmoji", qs(server.profile.flagEmoji)},
      {"city", qs(server.profile.city)},
      {"dashboardLocationName", qs(server.dashboardLocationName())},
      {"countryName", qs(server.countryName())},
      {"groupName", qs(server.groupName())},
      {"latencyLabel", qs(server.latencyLabel(texts))},
      {"latencyMs", server.latencyMs.value_or(-1)},
      {"isExactServer", server.isExactServer()},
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
