/*
 * Turns the controller's records into the Qt maps and lists that QML reads. Most of the code
 * serves the server list: ServerRowValues::build makes a map per server, groups the servers by
 * location and makes a row per group, taking over from the previous build what still reads the
 * same. rowsFor then filters those groups by category and search and hands out finished rows where
 * it can, and rowsInSections brings rows of one group name together. The remaining functions
 * convert single records.
 */
#include "client/app/home/face/face_values.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "client/app/api/parallel_slices.h"
#include "client/app/home/stores/split_tunnel_rule.h"
#include "client/vpn_domain/vpn_protocol.h"

namespace corvane::home {

ServerTextLookup serverTexts(const l10n::AppLocalizations &texts) {
  // The lookup holds a reference to the text set, so the set has to outlive it. A key not listed
  // here comes back as its own text.
  return [&texts](std::string_view key) -> std::string {
    if (key == "serverNoConfig") return std::string(texts.serverNoConfig());
    if (key == "checkingLabel") return std::string(texts.checkingLabel());
    if (key == "serverNoPing") return std::string(texts.serverNoPing());
    if (key == "serverReady") return std::string(texts.serverReady());
    return std::string(key);
  };
}

ProtocolTexts protocolTexts(const l10n::AppLocalizations &texts) {
  // Text sets live for the whole run, so the reason's text may keep this one.
  return ProtocolTexts{
      std::string(texts.auto_()), std::string(texts.guestProtocolUnavailable()),
      [set = &texts](std::string_view reason) { return set->protocolUnavailableReason(reason); }};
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

// The keys of a server map, in the order its values are given below.
constexpr std::array<QStringView, 13> kServerKeys = {
    u"id",        u"displayName",           u"subtitle",       u"countryCode", u"flagEmoji",
    u"city",      u"dashboardLocationName", u"countryName",    u"groupName",   u"latencyLabel",
    u"latencyMs", u"isExactServer",         u"isCategoryOnly",
};

// An empty server map, and where each value of kServerKeys sits in the map's key order. A copy
// of it takes the tree's shape without comparing a key; thousands of maps are made at once.
struct ServerMapShape {
  QVariantMap shape;
  std::array<std::size_t, kServerKeys.size()> valueAt{};

  ServerMapShape() {
    // Raw keys: copies share no count that threads would contend on.
    for (QStringView key : kServerKeys) {
      shape.insert(QString::fromRawData(key.data(), key.size()), QVariant());
    }
    // A QVariantMap iterates in key order, not in the order of kServerKeys. The first key is city,
    // which stands at 5 in kServerKeys, so valueAt[0] is 5; next comes countryCode, so valueAt[1]
    // is 3.
    std::size_t position = 0;
    for (auto it = shape.cbegin(); it != shape.cend(); ++it, ++position) {
      const auto at = std::find(kServerKeys.begin(), kServerKeys.end(), it.key());
      valueAt[position] = static_cast<std::size_t>(at - kServerKeys.begin());
    }
  }
};

const ServerMapShape &serverMapShape() {
  // A function-local static is initialised once even when several threads arrive together, as the
  // slices in build may.
  static const ServerMapShape shape;
  return shape;
}

template <typename Shared>
QVariantMap serverValueOf(const VpnServer &server, const ServerNames &names,
                          const ServerTextLookup &texts, Shared &&shared) {
  // These follow kServerKeys position by position: a value moved here without the same change
  // there lands under another key, and one left out shifts those after it.
  std::array<QVariant, kServerKeys.size()> values = {
      qs(server.profile.id),
      qs(names.displayName),
      shared(names.subtitle),
      shared(server.profile.country),
      shared(server.profile.flagEmoji),
      shared(server.profile.city),
      shared(names.dashboardLocationName),
      shared(names.countryName),
      shared(names.groupName),
      shared(server.latencyLabel(texts)),
      server.latencyMs.value_or(-1),
      names.isExactServer,
      names.isCategoryOnly,
  };
  const ServerMapShape &shape = serverMapShape();
  QVariantMap map = shape.shape;
  // Until here the copy shares its nodes with the static shape; detaching gives it nodes of its
  // own to fill.
  map.detach();
  std::size_t position = 0;
  for (auto it = map.begin(); it != map.end(); ++it, ++position) {
    it.value() = std::move(values[shape.valueAt[position]]);
  }
  return map;
}

}  // namespace

QVariantMap serverValue(const VpnServer &server, const ServerTextLookup &texts) {
  return serverValueOf(server, server.names(), texts,
                       [](std::string_view text) { return qs(text); });
}

QVariantMap locationGroupValue(const ServerLocationGroup &group, const ServerTextLookup &texts) {
  QVariantList servers;
  for (const VpnServer &server : group.servers) servers.append(serverValue(server, texts));
  QVariantMap location = serverValue(group.location, texts);
  QVariant groupName = location.value("groupName");
  return {
      {"key", qs(group.key)},
      {"location", std::move(location)},
      {"servers", servers},
      {"groupName", std::move(groupName)},
  };
}

namespace {

// Up to this many servers a single thread builds the maps.
constexpr std::size_t kServersPerWorker = 1000;
constexpr std::size_t kRowsPerWorker = 150;
constexpr unsigned kMostWorkers = 8;

}  // namespace

namespace {

// What a server's names and groups are read from.
bool sameNames(const VpnServer &a, const VpnServer &b) {
  // build shares both the names and the location groups on the strength of this test, so a profile
  // field that names() or the grouping starts to read has to be compared here too.
  return a.profile.id == b.profile.id && a.profile.country == b.profile.country &&
         a.profile.city == b.profile.city && a.profile.tags == b.profile.tags;
}

// What its map holds besides its names.
bool sameValue(const VpnServer &a, const VpnServer &b) {
  // The latency label also depends on the texts, which this does not look at; build checks them
  // separately.
  return a.latencyMs == b.latencyMs && a.health == b.health &&
         a.profile.flagEmoji == b.profile.flagEmoji;
}

}  // namespace

// Works in three passes: names and maps per server, then the groups, then a row per group. Each
// reads what the one before has filled in, so their order is fixed. servers must not be null;
// previous may be, and then nothing is reused.
std::shared_ptr<const ServerRowValues> ServerRowValues::build(
    std::uint64_t revision, std::shared_ptr<const std::vector<VpnServer>> servers,
    const l10n::AppLocalizations &texts, const std::shared_ptr<const ServerRowValues> &previous) {
  auto built = std::make_shared<ServerRowValues>();
  built->revision_ = revision;
  built->texts_ = &texts;
  built->servers_ = std::move(servers);
  const std::vector<VpnServer> &listed = *built->servers_;
  const std::size_t count = listed.size();
  built->values_.resize(count);
  const ServerTextLookup lookup = serverTexts(texts);
  // Names do not depend on the language; the maps do.
  const ServerRowValues *before = previous && previous->servers_ ? previous.get() : nullptr;
  const bool sameTexts = before && before->texts_ == &texts;
  // Servers are compared by position, not by id. With 1000 servers before and 1002 now, positions
  // 0 to 999 are compared and the last two are read afresh; one inserted at the front shifts the
  // rest, which then no longer line up with their old entries.
  const std::size_t kept = before ? std::min(before->servers_->size(), count) : 0;
  // Per server: 1 when its names were kept, 2 when its map was too. The names of the others.
  std::vector<unsigned char> reused(count, 0);
  auto fresh = std::make_shared<std::vector<ServerNames>>(count);
  // A slice writes only elements at its own indexes, so no lock is needed. reused holds bytes
  // because neighbouring bits of a vector<bool> share memory and could not be set from two
  // threads.
  api::inSlices(count, kServersPerWorker, kMostWorkers, [&](std::size_t begin, std::size_t end) {
    // One per slice, as it has no lock; a text found in two slices is converted once in each.
    SharedTexts shared;
    for (std::size_t index = begin; index < end; ++index) {
      const VpnServer &server = listed[index];
      const ServerNames *names = nullptr;
      if (index < kept && sameNames((*before->servers_)[index], server)) {
        names = &(*before->names_)[index];
        reused[index] = 1;
        if (sameTexts && sameValue((*before->servers_)[index], server)) {
          built->values_[index] = before->values_[index];
          reused[index] = 2;
          continue;
        }
      } else {
        (*fresh)[index] = server.names();
        names = &(*fresh)[index];
      }
      built->values_[index] = serverValueOf(server, *names, lookup, shared);
    }
  });
  // The same servers share the names and the groups, which read only the names and ids.
  const bool sameGroups =
      before && before->servers_->size() == count &&
      std::all_of(reused.begin(), reused.end(), [](unsigned char kept) { return kept != 0; });
  // The size is part of the test because servers can be dropped from the end: with 1000 before and
  // 998 now, the 998 may all be marked as kept while the old groups still hold slots 998 and 999.
  if (sameGroups) {
    built->names_ = before->names_;
    built->groups_ = before->groups_;
  } else {
    // fresh has gaps where names were kept. They are filled by copy, since names_ must have an
    // entry for every position.
    for (std::size_t index = 0; index < count; ++index) {
      if (reused[index] != 0) (*fresh)[index] = (*before->names_)[index];
    }
    built->names_ = std::move(fresh);
    built->groups_ = std::make_shared<const std::vector<ServerLocationSlots>>(
        groupServerSlotsByLocation(listed, *built->names_));
  }
  const std::vector<ServerLocationSlots> &groups = *built->groups_;
  built->rows_.resize(static_cast<qsizetype>(groups.size()));
  // data() detaches the list here, on one thread, so the workers below can write their own
  // elements through a plain pointer. The list must not be resized after this.
  QVariantMap *rows = built->rows_.data();
  // Kept rows are copied here; only the others are worth threads.
  std::vector<std::size_t> changed;
  for (std::size_t row = 0; row < groups.size(); ++row) {
    const ServerLocationSlots &group = groups[row];
    // A row number means the same group as before only if the groups are shared. The maps the row
    // nests must be the old ones too, which is what 2 stands for.
    const bool unchanged = sameGroups && reused[group.location] == 2 &&
                           std::all_of(group.servers.begin(), group.servers.end(),
                                       [&](std::size_t index) { return reused[index] == 2; });
    if (unchanged) {
      rows[row] = before->rows_.at(static_cast<qsizetype>(row));
    } else {
      changed.push_back(row);
    }
  }
  api::inSlices(changed.size(), kRowsPerWorker, kMostWorkers,
                [&](std::size_t begin, std::size_t end) {
                  for (std::size_t at = begin; at < end; ++at) {
                    rows[changed[at]] = built->rowOf(groups[changed[at]]);
                  }
                });
  return built;
}

// An unset and an empty category mean the same here: the groups built for the whole list are
// filtered. With a category the servers are grouped anew and the rows all come from rowOf.
QList<QVariantMap> ServerRowValues::rowsFor(const std::optional<std::string> &categorySlug,
                                            std::string_view query) const {
  const std::vector<VpnServer> &listed = *servers_;
  const bool byCategory = categorySlug && !categorySlug->empty();
  const std::vector<ServerLocationSlots> filtered = filterServerLocationSlots(
      listed, *names_, byCategory ? groupServerSlotsByLocation(listed, *names_, true) : *groups_,
      categorySlug, query);
  QList<QVariantMap> rows;
  rows.reserve(static_cast<qsizetype>(filtered.size()));
  for (const ServerLocationSlots &placed : filtered) {
    // whole is used as a position in rows_, which matches groups_ alone; a position in the groups
    // made for a category would pick the wrong row.
    rows.append(!byCategory && placed.whole ? rows_.at(static_cast<qsizetype>(*placed.whole))
                                            : rowOf(placed));
  }
  return rows;
}

// Numbers the group names by first appearance and sorts the rows by that number. Group names A, B,
// A give the sections 0, 1, 0; the last 0 is below the 1 before it, so the rows are put in the
// order 0, 2, 1.
QList<QVariantMap> rowsInSections(QList<QVariantMap> rows) {
  const QString role = QStringLiteral("groupName");
  std::unordered_map<QString, qsizetype> sectionOf;
  std::vector<qsizetype> sections;
  sections.reserve(static_cast<std::size_t>(rows.size()));
  bool inOrder = true;
  for (const QVariantMap &row : rows) {
    const qsizetype next = static_cast<qsizetype>(sectionOf.size());
    // A name already seen keeps its number and next is ignored. Rows without a group name share
    // the empty one and form a section too.
    const qsizetype section = sectionOf.try_emplace(row.value(role).toString(), next).first->second;
    if (!sections.empty() && section < sections.back()) inOrder = false;
    sections.push_back(section);
  }
  if (inOrder) return rows;
  std::vector<qsizetype> order(sections.size());
  for (std::size_t index = 0; index < order.size(); ++index) order[index] = qsizetype(index);
  std::stable_sort(order.begin(), order.end(), [&sections](qsizetype a, qsizetype b) {
    return sections[std::size_t(a)] < sections[std::size_t(b)];
  });
  QList<QVariantMap> sorted;
  sorted.reserve(rows.size());
  // order holds each index once, so no row is read after it has been moved from.
  for (const qsizetype index : order) sorted.append(std::move(rows[index]));
  return sorted;
}

// The id wins when both are given, and is compared as decimal text: 42 matches "42". With neither
// given nothing matches. The result points into the server list and is valid as long as that list
// is kept alive.
const VpnServer *ServerRowValues::firstNamed(std::optional<std::int64_t> serverId,
                                             const std::optional<std::string> &serverSlug) const {
  const std::string id = serverId ? std::to_string(*serverId) : std::string();
  for (std::size_t index = 0; index < names_->size(); ++index) {
    const ServerNames &names = (*names_)[index];
    if (serverId ? names.serverId == id : (serverSlug && names.serverSlug == *serverSlug)) {
      return &(*servers_)[index];
    }
  }
  return nullptr;
}

// placed holds positions, not servers, so it fits only the list this object was built from.
QVariantMap ServerRowValues::rowOf(const ServerLocationSlots &placed) const {
  QVariantList nested;
  nested.reserve(static_cast<qsizetype>(placed.servers.size()));
  for (std::size_t index : placed.servers) nested.append(values_[index]);
  return {
      {QStringLiteral("key"), qs(placed.key)},
      {QStringLiteral("location"), values_[placed.location]},
      {QStringLiteral("servers"), nested},
      // Its own role, so the view can head its sections without reading the location.
      {QStringLiteral("groupName"), values_[placed.location].value(QStringLiteral("groupName"))},
  };
}

// Both shapes carry the same keys, so a binding finds them whether or not there is a failure. A
// reason other than noNetwork reads as attemptFailed.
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

// canConnect is false only where the access record says false; any other state of it reads as
// true.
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
