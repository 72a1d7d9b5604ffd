#pragma once

// The controller's records as the values QML reads: maps and lists of Qt types.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "client/app/home/connection_state.h"
#include "client/app/home/protocols/protocol_labels.h"
#include "client/app/home/protocols/protocol_preference_option.h"
#include "client/app/home/servers/server_location_groups.h"
#include "client/app/home/servers/vpn_server.h"
#include "client/app/home/stores/home_preferences.h"
#include "client/app/home/stores/recent_connection.h"
#include "client/l10n/app_localizations.h"
#include "client/vpn_platform/platform_capabilities.h"

namespace corvane::home {

inline QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline QString qs(const std::string &text) {
  return QString::fromStdString(text);
}
inline QString qs(const std::optional<std::string> &text) {
  return text ? qs(*text) : QString();
}

// The latency and health words of a server row, from the active texts.
ServerTextLookup serverTexts(const l10n::AppLocalizations &texts);
// The protocol labels' and reasons' texts of the given text set.
ProtocolTexts protocolTexts(const l10n::AppLocalizations &texts);

// id, displayName, subtitle, countryCode, city, dashboardLocationName, countryName,
// groupName, latencyLabel, latencyMs (-1 unknown), isExactServer, isCategoryOnly.
QVariantMap serverValue(const VpnServer &server, const ServerTextLookup &texts);
// key, location (a server map) and servers (a list of server maps).
QVariantMap locationGroupValue(const ServerLocationGroup &group, const ServerTextLookup &texts);
// The rows with those of one group name together, each group where its name first occurs and
// its rows in their order: the views head a section per run of rows, and a catalogue need not
// list a country's locations side by side.
QList<QVariantMap> rowsInSections(QList<QVariantMap> rows);
// The server list's rows over one list of servers in one language: each server's names are
// read and its map built once, and shared by every row that shows it whatever the search or
// the category, so a new search builds only the maps of the rows it cuts down.
class ServerRowValues {
 public:
  // A server whose profile reads as the one at its position in `previous` keeps its names, and
  // its map too when its latency and health are also the same and `previous` was built in the
  // same language; a row all of whose servers kept theirs is kept whole. A latency round
  // changes a few servers of thousands, a catalogue refresh mostly their latencies.
  static std::shared_ptr<const ServerRowValues> build(
      std::uint64_t revision, std::shared_ptr<const std::vector<VpnServer>> servers,
      const l10n::AppLocalizations &texts,
      const std::shared_ptr<const ServerRowValues> &previous = nullptr);

  // The rows `locationGroupValue` gives for the groups of the servers filtered by the category
  // and the query.
  QList<QVariantMap> rowsFor(const std::optional<std::string> &categorySlug,
                             std::string_view query) const;
  // The first server whose backend id (or, without one, slug) is the given one; null if none.
  const VpnServer *firstNamed(std::optional<std::int64_t> serverId,
                              const std::optional<std::string> &serverSlug) const;

  std::uint64_t revision() const { return revision_; }
  const l10n::AppLocalizations *texts() const { return texts_; }

 private:
  QVariantMap rowOf(const ServerLocationSlots &placed) const;

  std::uint64_t revision_ = 0;
  const l10n::AppLocalizations *texts_ = nullptr;
  std::shared_ptr<const std::vector<VpnServer>> servers_;
  // By position: each server's names and map. The names and groups are shared with the build
  // before when the servers read the same.
  std::shared_ptr<const std::vector<ServerNames>> names_;
  std::vector<QVariantMap> values_;
  // The rows without a category, and their maps.
  std::shared_ptr<const std::vector<ServerLocationSlots>> groups_;
  QList<QVariantMap> rows_;
};

// present, reason ("noNetwork", "attemptFailed"), detail, switchedProtocolLabel.
QVariantMap connectFailureValue(const std::optional<ConnectFailure> &failure);
// Every field of the record; the split-tunnel rules as a list of {label, routes}.
QVariantMap preferencesValue(const HomePreferences &preferences);
QVariantMap capabilitiesValue(const platform::PlatformCapabilities &capabilities);
// key, label, protocol (its name), canConnect.
QVariantMap protocolOptionValue(const ProtocolPreferenceOption &option);
// serverName, protocolName, serverId (-1 none), serverSlug, available.
QVariantMap recentConnectionValue(const RecentConnection &recent, bool available);

}  // namespace corvane::home
