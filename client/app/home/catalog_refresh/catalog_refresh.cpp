/*
 * Loads the server catalogue, merges it with the imported profiles and hands the result to the
 * page. A refresh takes a serial number, may show the stored catalogue first, loads the new one,
 * prepares it (on the pool when large) and then applies it or gives it its profiles back.
 * Preparing moves the profiles out of the catalogue, so its profile list stays empty until
 * restoreProfiles refills it. After its waits a refresh checks that its serial is still the newest
 * and the page still mounted. The manual, periodic and sign-in triggers share the status, the
 * serial and the account flags.
 */
#include "client/app/home/catalog_refresh/catalog_refresh.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <utility>

#include <QCoreApplication>
#include <QThreadPool>

#include "client/app/api/control_plane/catalog/catalog_tags.h"
#include "client/app/api/control_plane/catalog/control_plane_json.h"
#include "client/app/api/control_plane/control_plane_exception.h"
#include "client/app/api/control_plane/control_plane_service.h"
#include "client/app/api/off_thread.h"
#include "client/app/api/parallel_slices.h"
#include "client/app/home/diagnostics/friendly_api_error.h"
#include "client/app/home/servers/probe_endpoint.h"
#include "client/app/home/servers/profile_tag_reader.h"
#include "client/app/home/stores/home_preference_store.h"
#include "client/app/home/stores/stored_values.h"

namespace corvane::home {

namespace tags = api::catalog_tags;

namespace {

class ServiceCatalogSource final : public CatalogSource {
 public:
  explicit ServiceCatalogSource(std::shared_ptr<api::ControlPlaneService> service)
      : service_(std::move(service)) {}

  QCoro::Task<std::optional<api::ControlPlaneCatalog>> cachedCatalog(
      std::optional<std::string> country) override {
    // The local copy keeps the service alive through the wait, even if this source is destroyed
    // meanwhile.
    auto service = service_;
    co_return co_await service->loadCachedCatalogData(std::move(country));
  }
  QCoro::Task<api::ControlPlaneCatalog> loadCatalog(std::optional<std::string> country,
                                                    bool refreshApiConfig) override {
    auto service = service_;
    api::ControlPlaneCatalog catalog =
        co_await service->bootstrapCatalogData(std::move(country), refreshApiConfig);
    co_return std::move(catalog);
  }
  // The service's address, so two sources made over the same service compare as the same one. The
  // sign-in attempts use this to notice that the service was swapped.
  const void *identity() const override { return service_.get(); }

 private:
  std::shared_ptr<api::ControlPlaneService> service_;
};

// Up to this many profiles a catalogue is prepared for applying at once; above, on the pool.
constexpr std::size_t kPreparedInline = 400;

// A missing summary, one that is not an object and an object without members all count as empty.
bool summaryIsEmpty(const api::ControlPlaneCatalog &catalog) {
  return !catalog.summary || !catalog.summary->is_object() || catalog.summary->empty();
}

// Decides whether a catalogue may report ready, clear the saved country, confirm access or be
// remembered as the selection's origin. True also means the summary is present and can be
// dereferenced.
bool isTrusted(const api::ControlPlaneCatalog &catalog) {
  return !catalog.isStale && !summaryIsEmpty(catalog);
}

bool isExactServerProfile(const domain::VpnProfile &profile) {
  // The first location-kind tag decides; read in place, as every profile is counted.
  const std::string_view key = tags::kLocationKind;
  for (std::string_view tag : profile.tags) {
    // The length test makes the character after the key readable, and the colon test keeps out
    // longer keys that start alike: for a key "kind", "kind:a" matches and "kinds:a" does not.
    if (tag.size() > key.size() && tag.starts_with(key) && tag[key.size()] == ':') {
      return tag.substr(key.size() + 1) == tags::kLocationKindServer;
    }
  }
  return false;
}

std::string trimmedLower(std::string_view text) {
  return api::toLowerAscii(api::trimmedText(text));
}

// The summary's show_rotating_ip for the server, true only when it is exactly true.
bool showsRotatingIp(const Json &summary, std::int64_t serverId) {
  for (const Json &server : api::asMapList(api::member(summary, "servers"))) {
    // The first entry with this id decides; a later entry with the same id is not looked at.
    if (api::readInt(server, "id") != serverId) continue;
    const Json &flag = api::member(server, "show_rotating_ip");
    return flag.is_boolean() && flag.get<bool>();
  }
  return false;
}

// tagValue without the copy.
std::optional<std::string_view> tagView(const domain::VpnProfile &profile, std::string_view key) {
  for (std::string_view tag : profile.tags) {
    if (tag.size() > key.size() && tag.starts_with(key) && tag[key.size()] == ':') {
      // A view into the profile's own tag, valid only while that profile stays in place. It is
      // empty when nothing follows the colon.
      return tag.substr(key.size() + 1);
    }
  }
  return std::nullopt;
}

// What a merge lists, in order: every one of the profiles, then the extra ones whose id is not
// listed yet, with the ids of the extra ones left out. The listed ids go to `ids`, as views
// into the profiles.
struct MergePlan {
  // Pointers into both input vectors, which must stay alive and unchanged until the plan has been
  // used.
  std::vector<const domain::VpnProfile *> listed;
  std::vector<std::string_view> leftOut;
};
MergePlan planMerge(const std::vector<domain::VpnProfile> &profiles,
                    const std::vector<domain::VpnProfile> &extra, ListedIds &ids) {
  MergePlan plan;
  plan.listed.reserve(profiles.size() + extra.size());
  ids = ListedIds(profiles.size() + extra.size());
  for (const domain::VpnProfile &profile : profiles) {
    plan.listed.push_back(&profile);
    // The result of insert is ignored on purpose of order: profiles that repeat an id among
    // themselves stay listed, while the extra ones below are dropped on a repeat.
    ids.insert(profile.id);
  }
  for (const domain::VpnProfile &profile : extra) {
    // Insert answers false for an id already in the set, which covers ids from the first list and
    // repeats within the extra ones.
    if (!ids.insert(profile.id)) {
      plan.leftOut.push_back(profile.id);
      continue;
    }
    plan.listed.push_back(&profile);
  }
  return plan;
}

// From this many servers on, the copies are made on a few threads: copying thousands of
// profiles on one took longer than the rest of the refresh's own work.
constexpr std::size_t kCopiedTogether = 1000;
// Reading the profiles a catalogue is prepared from, and moving them into their servers.
constexpr std::size_t kReadTogether = 1000;

std::vector<VpnServer> serversOf(const std::vector<const domain::VpnProfile *> &listed) {
  // Sized in full before the slices start, so each index writes its own element and no thread
  // makes the vector grow.
  std::vector<VpnServer> servers(listed.size());
  // A copy that fails (out of memory) fails the preparing, not the process.
  api::inSlices(listed.size(), kCopiedTogether, 4, [&](std::size_t begin, std::size_t end) {
    for (std::size_t index = begin; index < end; ++index) {
      servers[index].profile = *listed[index];
      servers[index].health = initialServerHealth(*listed[index]);
    }
  });
  return servers;
}

// The listed catalogue server the recommendation stands for, `listed` telling which of the
// servers are the catalogue's.
template <typename Listed>
std::optional<std::string> recommendedAmong(const std::vector<VpnServer> &servers,
                                            const std::optional<std::string> &serverId,
                                            const Listed &listed) {
  // An explicit server id comes first. If no listed server carries it, the search falls through to
  // the recommended tag instead of giving up.
  if (serverId) {
    for (std::size_t index = 0; index < servers.size(); ++index) {
      // A server without the tag yields nullopt, which does not equal any id, so it is passed
      // over.
      if (listed(index) && tagView(servers[index].profile, tags::kServerId) == *serverId) {
        return servers[index].profile.id;
      }
    }
  }
  for (std::size_t index = 0; index < servers.size(); ++index) {
    if (listed(index) && hasProfileTag(servers[index].profile, tags::kRecommended)) {
      return servers[index].profile.id;
    }
  }
  return std::nullopt;
}

// firstAvailableServerId over the servers' ids.
std::string firstListedId(const std::vector<VpnServer> &servers, const ListedIds &ids,
                          const std::vector<std::string> &candidates) {
  if (servers.empty()) return {};
  // Candidates are tried in the order given and empty ones are skipped. If none is listed, the
  // first server is taken, so the result is empty only for an empty list or a first server with an
  // empty id.
  for (const std::string &candidate : candidates) {
    if (!candidate.empty() && ids.contains(candidate)) return candidate;
  }
  return servers.front().profile.id;
}

// With 12 profiles, 3 of them exact, and 4 protocols this gives "9 locations, 3 exact nodes, 4
// protocols"; the middle part is dropped at 0. The exact count must not exceed the profiles, as
// the unsigned subtraction would wrap.
std::string labelOf(std::size_t profiles, int exact, std::size_t protocols) {
  std::string label = std::to_string(profiles - static_cast<std::size_t>(exact)) + " locations";
  if (exact != 0) label += ", " + std::to_string(exact) + " exact nodes";
  label += ", " + std::to_string(protocols) + " protocols";
  return label;
}

std::string summaryLabel(const std::vector<domain::VpnProfile> &profiles, std::size_t protocols) {
  return labelOf(profiles.size(), CatalogRefresh::catalogExactNodeCount(profiles), protocols);
}

// Freed on the pool when large: freeing thousands of profiles held the event loop.
template <typename T>
void freeOffLoop(T &value, std::size_t size) {
  // Small values, and values met while the application is absent or closing down, are left for
  // their owner to destroy as usual.
  if (size <= kPreparedInline || QCoreApplication::instance() == nullptr ||
      QCoreApplication::closingDown()) {
    return;
  }
  // Moved to the heap so that the pool task owns it. The caller's variable is left moved-from and
  // must not be read for its contents afterwards.
  T *owned = new T(std::move(value));
  QThreadPool::globalInstance()->start([owned] { delete owned; });
}

}  // namespace

std::shared_ptr<CatalogSource> CatalogSource::over(
    std::shared_ptr<api::ControlPlaneService> service) {
  // No service gives no source, which the triggers take as nothing to refresh.
  if (!service) return nullptr;
  return std::make_shared<ServiceCatalogSource>(std::move(service));
}

std::shared_ptr<CatalogRefresh> CatalogRefresh::create(const std::shared_ptr<HomePageState> &page,
                                                       CatalogRefreshEnvironment environment) {
  return std::shared_ptr<CatalogRefresh>(new CatalogRefresh(page, std::move(environment)));
}

// The page is held weakly, so a refresh object does not keep a closed page alive; methods lock it
// again when they need it.
CatalogRefresh::CatalogRefresh(const std::shared_ptr<HomePageState> &page,
                               CatalogRefreshEnvironment environment)
    : page_(page), env_(std::move(environment)) {}

std::shared_ptr<HomePageState> CatalogRefresh::livePage() const {
  std::shared_ptr<HomePageState> page = page_.lock();
  if (!page || !page->mounted()) return nullptr;
  return page;
}

std::shared_ptr<CatalogSource> CatalogRefresh::currentSource() const {
  // A source supplied by the environment takes the place of the page's own service.
  if (env_.currentSource) return env_.currentSource();
  std::shared_ptr<HomePageState> page = page_.lock();
  if (!page || !page->controlPlaneService()) return nullptr;
  // The wrapper is rebuilt only when the page's service changes. Comparing addresses is enough,
  // because the kept source still owns the old service and its address cannot be reused meanwhile.
  if (serviceSourceFor_ != page->controlPlaneService().get()) {
    serviceSource_ = CatalogSource::over(page->controlPlaneService());
    serviceSourceFor_ = page->controlPlaneService().get();
  }
  return serviceSource_;
}

// --- refresh ----------------------------------------------------------------------------

QCoro::Task<std::optional<api::ControlPlaneCatalog>> CatalogRefresh::refreshBackendCatalog(
    std::shared_ptr<CatalogSource> source, CatalogRefreshOptions options) {
  // Held in the coroutine's frame, together with the page, so that both outlive the waits below.
  auto self = shared_from_this();
  std::shared_ptr<HomePageState> page = livePage();
  if (!page || !source) co_return std::nullopt;

  // Raising the serial supersedes any refresh still waiting. That one notices after its wait and
  // leaves both the list and the status to this one.
  const int serial = ++catalogRefreshSerial;
  // Kept so that a background refresh that finds the user busy can put the earlier status back
  // instead of reporting one of its own.
  const ServerCatalogStatus foundStatus = catalogStatus;
  if (catalogStatus != ServerCatalogStatus::loading) {
    page->setHomeState([this] { catalogStatus = ServerCatalogStatus::loading; });
  }
  // Starts at the worst outcome, so a failure or an untrusted catalogue reports unavailable
  // without setting anything.
  ServerCatalogStatus reportStatus = ServerCatalogStatus::unavailable;
  const std::optional<std::string> country =
      page->settings().preferences.connectionCompatibilityCountryCode;
  const auto superseded = [this, serial] { return serial != catalogRefreshSerial; };
  // Reads reportStatus at the time of the call, not of the capture. The refresh time is noted
  // after a failure too, so the next periodic refresh is counted from the last finished attempt,
  // whether or not it succeeded.
  const auto finish = [this, serial, &page, &reportStatus] {
    if (serial != catalogRefreshSerial || !page->mounted()) return;
    lastCatalogRefreshAt = page->clock()->monotonicNow();
    const ServerCatalogStatus status = reportStatus;
    page->setHomeState([this, status] { catalogStatus = status; });
  };

  try {
    page->addDiagnosticLog("info", "Refreshing Corvane catalog.");
    std::optional<api::ControlPlaneCatalog> cached;
    std::optional<PreparedCatalog> cachedPrepared;
    if (options.showCachedCatalog) cached = co_await source->cachedCatalog(country);
    if (cached && !superseded() && page->mounted()) {
      cachedPrepared = co_await prepareOffThread(*page, *cached);
    }
    // With an account required, being superseded must be an exception:
    // refreshAccessAfterAuthentication ends its attempts on a plain return, and only a throw makes
    // it try again.
    if (superseded() || !page->mounted()) {
      if (cachedPrepared) freeOffLoop(*cachedPrepared, cachedPrepared->merged.size());
      if (options.requireAccountIdentity) {
        throw api::ControlPlaneException(kSupersededAccountRefresh);
      }
      co_return std::nullopt;
    }
    if (cached) {
      page->addDiagnosticLog("debug", "Showing stored Corvane catalog while refreshing: " +
                                          cachedPrepared->label + ".");
      // The stored list is shown while the status stays at loading; the loaded catalogue goes
      // through the same steps below.
      applyPreparedCatalog(*cached, std::move(*cachedPrepared));
    }

    // A failed load does not throw here. It comes back as a default catalogue, and the checks
    // below decide what to do with it.
    api::ControlPlaneCatalog catalog =
        co_await loadBackendCatalog(source, country, options.refreshApiConfig);
    std::optional<PreparedCatalog> prepared;
    if (!superseded() && page->mounted()) prepared = co_await prepareOffThread(*page, catalog);
    if (superseded() || !page->mounted()) {
      if (prepared) freeOffLoop(*prepared, prepared->merged.size());
      // If preparing ran, the profiles have already moved into the prepared value and this finds
      // an empty vector; if it was skipped, they are still here and are freed now.
      freeOffLoop(catalog.profiles, catalog.profiles.size());
      if (options.requireAccountIdentity) {
        throw api::ControlPlaneException(kSupersededAccountRefresh);
      }
      co_return std::nullopt;
    }
    // A stale or anonymous answer is not applied for a sign-in refresh. The throw passes through
    // the handler below, so the status becomes unavailable and the caller may try again.
    if (options.requireAccountIdentity && !isFreshAccountCatalog(catalog)) {
      restoreProfiles(catalog, std::move(*prepared));
      throw api::ControlPlaneException(kAccountCatalogNotRefreshed);
    }

    if (isTrusted(catalog)) reportStatus = ServerCatalogStatus::ready;
    if (catalog.isStale) {
      page->addDiagnosticLog("warn", "Using stored Corvane catalog: " + prepared->label + ".");
    } else {
      page->addDiagnosticLog("info", "Catalog loaded: " + prepared->label + ".");
    }

    bool apply = true;
    if (options.background) {
      // Asked again after the load, since a connection may have begun meanwhile and the list
      // should not change beneath it. The status found at the start is put back.
      if (!canRefreshCatalogInBackground()) {
        reportStatus = foundStatus;
        apply = false;
      } else if (reportStatus != ServerCatalogStatus::ready) {
        // An untrusted background result does not replace the list, but its unavailable status is
        // still reported.
        apply = false;
      }
    }
    // An answer without a summary must not wipe a list that is on screen. With no servers shown
    // there is nothing to lose, and it is applied.
    if (apply && summaryIsEmpty(catalog) && !page->selection().servers.empty()) {
      page->addDiagnosticLog(
          "warn", "Catalog refresh returned no usable data. Keeping the current server list.");
      apply = false;
    }
    if (apply) {
      // Applying keeps the profiles in the page's server list, so the catalogue returned below has
      // an empty profile list in this case.
      applyPreparedCatalog(catalog, std::move(*prepared));
      page->addDiagnosticLog("debug", "Catalog applied to UI state.");
    } else {
      restoreProfiles(catalog, std::move(*prepared));
    }
    finish();
    co_return std::move(catalog);
  } catch (...) {
    // Called before the rethrow so that the status does not stay at loading, which would block the
    // periodic refresh and the retry.
    finish();
    throw;
  }
}

// Turns a failed load into a logged error and a default catalogue, so one failing request does not
// end the refresh as an exception.
QCoro::Task<api::ControlPlaneCatalog> CatalogRefresh::loadBackendCatalog(
    std::shared_ptr<CatalogSource> source, std::optional<std::string> country,
    bool refreshApiConfig) {
  auto self = shared_from_this();
  std::exception_ptr failure;
  try {
    api::ControlPlaneCatalog catalog =
        co_await source->loadCatalog(std::move(country), refreshApiConfig);
    co_return std::move(catalog);
  } catch (...) {
    failure = std::current_exception();
  }
  if (std::shared_ptr<HomePageState> page = livePage()) {
    page->addDiagnosticLog("error", "Catalog refresh failed: " + friendlyApiError(failure));
  }
  co_return api::ControlPlaneCatalog{};
}

bool CatalogRefresh::isFreshAccountCatalog(const api::ControlPlaneCatalog &catalog) {
  // Tested first because it also proves that the summary read on the next line is there.
  if (!isTrusted(catalog)) return false;
  const std::optional<std::string> identity = api::readString(*catalog.summary, "identity");
  if (!identity) return false;
  // Case and surrounding blanks are ignored, so " User " counts as user.
  const std::string kind = trimmedLower(*identity);
  return kind == "user" || kind == "authenticated" || kind == "account";
}

// True only with the connection idle in each respect: no native disconnect, no connection action,
// no wish to be connected, and a state of disconnected or error. Without a route callback the page
// counts as visible.
bool CatalogRefresh::canRefreshCatalogInBackground() const {
  std::shared_ptr<HomePageState> page = page_.lock();
  if (!page) return false;
  const bool idle = page->connection().connectionState == ConnectionStateType::disconnected ||
                    page->connection().connectionState == ConnectionStateType::error;
  const bool visible = !env_.isCurrentRoute || env_.isCurrentRoute();
  return !page->reconnection().nativeDisconnectInFlight &&
         !page->connection().connectionActionInFlight && idle &&
         !page->connection().wantsVpnConnected && visible;
}

// Works on its arguments alone and reads no page state, which is what lets it run on a pool
// thread. Both lists are taken by value: the catalogue's profiles are moved into servers, the
// imported ones are copied and kept.
CatalogRefresh::PreparedCatalog CatalogRefresh::prepareCatalog(
    std::vector<domain::VpnProfile> imported, std::vector<domain::VpnProfile> profiles,
    const api::ControlPlaneCatalog &catalog, std::optional<std::int64_t> rotatingIpServerId) {
  PreparedCatalog prepared;
  // Copied before the profiles move. It is later a fallback for the selection.
  if (!profiles.empty()) prepared.firstProfileId = profiles.front().id;
  const std::size_t importedCount = imported.size();

  // What is read of each catalogue profile, read on a few threads while none has moved.
  std::vector<std::size_t> hashes(importedCount + profiles.size());
  std::vector<ServerHealthStatus> health(profiles.size());
  std::atomic<int> exact{0};
  for (std::size_t index = 0; index < importedCount; ++index) {
    // Imported hashes fill the front of the table and the catalogue's follow, so with 2 imported
    // profiles catalogue position 3 has its hash at index 5.
    hashes[index] = ListedIds::hashOf(imported[index].id);
  }
  api::inSlices(profiles.size(), kReadTogether, 4, [&](std::size_t begin, std::size_t end) {
    int counted = 0;
    for (std::size_t index = begin; index < end; ++index) {
      hashes[importedCount + index] = ListedIds::hashOf(profiles[index].id);
      health[index] = initialServerHealth(profiles[index]);
      counted += isExactServerProfile(profiles[index]) ? 1 : 0;
    }
    // Each slice counts locally and adds once, so the threads do not contend for the atomic on
    // every profile.
    exact += counted;
  });
  prepared.label = labelOf(profiles.size(), exact, catalog.protocols.size());

  // Every imported profile, then the catalogue's whose id is not listed yet; the others are
  // left out, kept at their place in the catalogue.
  std::vector<std::size_t> shown;
  // Holds catalogue positions in rising order; the walk that picks out the left-out profiles
  // relies on that.
  shown.reserve(profiles.size());
  {
    // The set holds views into the profiles' ids, so the enclosing block ends it before any
    // profile is moved.
    ListedIds ids(importedCount + profiles.size());
    for (std::size_t index = 0; index < importedCount; ++index) {
      ids.insert(imported[index].id, hashes[index]);
    }
    for (std::size_t position = 0; position < profiles.size(); ++position) {
      if (ids.insert(profiles[position].id, hashes[importedCount + position])) {
        shown.push_back(position);
      }
    }
  }
  // Walks both sequences together. For a catalogue a, b, c, d with b also imported, shown is 0, 2,
  // 3: position 0 matches, position 1 meets shown[1] = 2 and is left out as {1, b}, then 2 and 3
  // match.
  for (std::size_t position = 0, next = 0; position < profiles.size(); ++position) {
    if (next < shown.size() && shown[next] == position) {
      ++next;
    } else {
      prepared.leftOut.push_back(CatalogProfiles::LeftOut{position, std::move(profiles[position])});
    }
  }

  // The shown profiles move into their servers rather than being copied.
  std::vector<VpnServer> &merged = prepared.merged;
  merged.resize(importedCount + shown.size());
  for (std::size_t index = 0; index < importedCount; ++index) {
    // Copied, not moved, because the imported list is kept whole for the comparison in
    // applyPreparedCatalog.
    merged[index] = VpnServer{imported[index], std::nullopt, initialServerHealth(imported[index])};
  }
  api::inSlices(shown.size(), kReadTogether, 4, [&](std::size_t begin, std::size_t end) {
    for (std::size_t index = begin; index < end; ++index) {
      VpnServer &server = merged[importedCount + index];
      server.profile = std::move(profiles[shown[index]]);
      server.health = health[shown[index]];
    }
  });
  // Built after the moves, since it views the ids where they now lie: a short string carries its
  // characters with it when moved.
  prepared.mergedIds = ListedIds(merged.size());
  for (std::size_t index = 0; index < merged.size(); ++index) {
    // Finds the hash computed earlier. With 2 imported profiles and shown 0, 2, 3, merged index 3
    // is shown[1] = 2, so its hash is at 2 + 2 = 4.
    const std::size_t from =
        index < importedCount ? index : importedCount + shown[index - importedCount];
    prepared.mergedIds.insert(merged[index].profile.id, hashes[from]);
  }

  // The catalogue's ids that an imported profile of the same id stands for in the list.
  ListedIds shadowedIds(prepared.leftOut.size());
  for (const CatalogProfiles::LeftOut &left : prepared.leftOut) shadowedIds.insert(left.profile.id);
  prepared.recommended =
      recommendedAmong(merged, catalog.recommendedServerId(), [&](std::size_t index) {
        // Servers after the imported ones come from the catalogue. An imported one counts only if
        // a catalogue profile was left out under its id.
        return index >= importedCount || shadowedIds.contains(merged[index].profile.id);
      });
  // Kept beside the answer so that applying can tell whether the page has since moved to another
  // server.
  prepared.rotatingIpServerId = rotatingIpServerId;
  if (rotatingIpServerId) {
    prepared.showsRotatingIp = showsRotatingIp(*catalog.summary, *rotatingIpServerId);
  }
  // Moved last, as the loops above still read it.
  prepared.imported = std::move(imported);
  return prepared;
}

// Undoes the merge and gives the catalogue's profiles back in their first order, with the imported
// ones skipped. The servers remain in place but with moved-from profiles.
std::vector<domain::VpnProfile> CatalogRefresh::takeProfiles(PreparedCatalog &prepared) {
  std::vector<VpnServer> &merged = prepared.merged;
  std::size_t shown = prepared.imported.size();
  std::vector<domain::VpnProfile> profiles;
  profiles.reserve(merged.size() - shown + prepared.leftOut.size());
  // Servers fill the gap up to each left-out position. With i1, i2, a, c, d merged, 2 imported and
  // b left out at 1, this yields a, then b; the rest, c and d, follow after the loop.
  for (CatalogProfiles::LeftOut &left : prepared.leftOut) {
    while (profiles.size() < left.position) profiles.push_back(std::move(merged[shown++].profile));
    profiles.push_back(std::move(left.profile));
  }
  while (shown < merged.size()) profiles.push_back(std::move(merged[shown++].profile));
  // Its ids were views into the profiles just moved out.
  prepared.mergedIds = ListedIds();
  return profiles;
}

QCoro::Task<CatalogRefresh::PreparedCatalog> CatalogRefresh::prepareOffThread(
    const HomePageState &page, api::ControlPlaneCatalog &catalog) const {
  std::optional<std::int64_t> rotatingIpServerId;
  // Read here on the caller's side, so the pool task does not touch the page.
  if (page.network().rotatingIpServer) {
    rotatingIpServerId = page.network().rotatingIpServer->serverId;
  }
  // Both lists count towards the limit: 390 catalogue profiles with 10 imported are prepared in
  // place, while 391 with 10 go to the pool.
  if (catalog.profiles.size() + page.selection().importedProfiles.size() <= kPreparedInline) {
    co_return prepareCatalog(page.selection().importedProfiles, std::move(catalog.profiles),
                             catalog, rotatingIpServerId);
  }
  // The catalogue is the caller's, which waits for this without touching it.
  const api::ControlPlaneCatalog *mapped = &catalog;
  // The task owns a copy of the imported profiles, so the page may change its own during the wait.
  // applyPreparedCatalog notices the difference and merges again.
  QCoro::Task<PreparedCatalog> preparing = api::runOffThread(
      [imported = page.selection().importedProfiles, profiles = std::move(catalog.profiles), mapped,
       rotatingIpServerId]() mutable {
        return prepareCatalog(std::move(imported), std::move(profiles), *mapped,
                              rotatingIpServerId);
      });
  co_return co_await std::move(preparing);
}

void CatalogRefresh::restoreProfiles(api::ControlPlaneCatalog &catalog, PreparedCatalog prepared) {
  catalog.profiles = takeProfiles(prepared);
  // The vector keeps its length after its profiles were moved out, so the size still tells whether
  // to free it on the pool.
  freeOffLoop(prepared, prepared.merged.size());
}

// Copies the profiles and prepares them on the calling thread whatever their number, leaving the
// caller's catalogue whole.
void CatalogRefresh::applyBackendCatalog(const api::ControlPlaneCatalog &catalog) {
  std::shared_ptr<HomePageState> page = livePage();
  if (!page) return;
  std::optional<std::int64_t> rotatingIpServerId;
  if (page->network().rotatingIpServer) {
    rotatingIpServerId = page->network().rotatingIpServer->serverId;
  }
  applyPreparedCatalog(catalog, prepareCatalog(page->selection().importedProfiles, catalog.profiles,
                                               catalog, rotatingIpServerId));
}

void CatalogRefresh::applyPreparedCatalog(const api::ControlPlaneCatalog &catalog,
                                          PreparedCatalog prepared) {
  std::shared_ptr<HomePageState> page = livePage();
  if (!page) return;
  // Imported profiles that changed while it was prepared are merged afresh.
  if (prepared.imported != page->selection().importedProfiles) {
    PreparedCatalog stale = std::move(prepared);
    // The profiles are taken back in catalogue order, so this merge starts from the same input as
    // the first one. It runs on the calling thread.
    prepared = prepareCatalog(page->selection().importedProfiles, takeProfiles(stale), catalog,
                              stale.rotatingIpServerId);
    freeOffLoop(stale, stale.merged.size());
  }
  const bool trusted = isTrusted(catalog);

  std::string selection;
  const std::string remembered = page->selection().rememberedSelectedProfileId.value_or("");
  // The word "auto" is a choice of its own and is kept without being looked up among the servers.
  if (remembered == "auto") {
    selection = "auto";
  } else {
    std::vector<std::string> candidates{remembered};
    // The current selection is considered only when nothing is remembered, and only if its profile
    // can be connected. A remembered server that is no longer listed falls to the next candidate
    // instead.
    if (remembered.empty()) {
      const auto current =
          std::find_if(page->selection().servers.begin(), page->selection().servers.end(),
                       [&](const VpnServer &server) {
                         return server.profile.id == page->selection().selectedServerId;
                       });
      if (current != page->selection().servers.end() &&
          HomePageState::canConnectProfile(current->profile)) {
        candidates.push_back(page->selection().selectedServerId);
      }
    }
    // Comes before the plain first server of the list, which may be an imported one.
    if (prepared.firstProfileId) candidates.push_back(*prepared.firstProfileId);
    selection = firstListedId(prepared.merged, prepared.mergedIds, candidates);
  }

  HomePreferences preferences = page->settings().preferences;
  bool preferencesChanged = false;
  // Only a trusted catalogue may clear the country: a stale or empty one may simply lack the
  // option, and the user's choice would be lost.
  if (trusted && preferences.connectionCompatibilityCountryCode) {
    const std::string &code = *preferences.connectionCompatibilityCountryCode;
    const auto &options = catalog.connectionCompatibility.options;
    const bool offered = std::any_of(
        options.begin(), options.end(),
        [&](const api::ConnectionCompatibilityOption &o) { return o.countryCode == code; });
    if (!offered) {
      HomePreferencesChanges clearCountry;
      // The outer optional says that the field changes and the inner empty one says to what, so
      // copyWith can tell clearing from leaving alone.
      clearCountry.connectionCompatibilityCountryCode.emplace(std::nullopt);
      preferences = preferences.copyWith(clearCountry);
      preferencesChanged = true;
    }
  }
  const std::optional<std::string> recommended = std::move(prepared.recommended);

  // Raised here and not lowered by an untrusted catalogue; resetAccountAccess clears it.
  if (trusted) accessConfirmed = true;
  ++catalogRevision;
  std::optional<bool> showRotatingIp;
  if (trusted && page->network().rotatingIpServer) {
    const std::int64_t serverId = page->network().rotatingIpServer->serverId;
    // The prepared answer holds for the server it was worked out for. If the page changed servers
    // meanwhile, the summary is searched again.
    showRotatingIp = prepared.rotatingIpServerId == serverId
                         ? prepared.showsRotatingIp
                         : showsRotatingIp(*catalog.summary, serverId);
  }
  // The catalogue's profiles are read from the servers they moved into.
  ServerList servers(std::move(prepared.merged));
  // Takes its share of the server list before the list itself is moved into the page below.
  CatalogProfiles catalogProfiles(servers.shared(), prepared.imported.size(),
                                  std::move(prepared.leftOut));
  page->applyCatalog(CatalogApply{.protocols = catalog.protocols,
                                  .summary = catalog.summary,
                                  .recommendedServerId = recommended,
                                  .dnsProfiles = catalog.dnsProfiles,
                                  .stale = catalog.isStale,
                                  .compatibilityOptions = catalog.connectionCompatibility.options,
                                  .preferences = std::move(preferences),
                                  .showRotatingIp = showRotatingIp,
                                  .catalogProfiles = std::move(catalogProfiles),
                                  .servers = std::move(servers),
                                  .selectedServerId = selection});
  // Comes after applyCatalog because savePreferences writes what the page's settings hold at that
  // moment.
  if (preferencesChanged) savePreferences(*page);
  // Merges the policy into the page's preferences, so it has to follow applyCatalog; earlier, it
  // would start from the old ones, with the dropped country still set.
  applyBackendSecurityPolicy(catalog.securityPolicy);
  // An empty selection would wipe the saved one while the catalogue lists nothing.
  if (trusted && !selection.empty()) page->rememberServerSelection(selection);
  page->catalogue().startServerLatencyProbes(*page);
}

void CatalogRefresh::applyBackendSecurityPolicy(const Json &policy) {
  std::shared_ptr<HomePageState> page = livePage();
  if (!page) return;
  const WireGuardIpv6Policy ipv6 = WireGuardIpv6Policy::fromSecurityPolicy(policy);
  if (!policy.is_object() || policy.empty()) {
    // Without a policy no preferences are passed and nothing is saved.
    page->applySecurityPolicy("Local policy", ipv6, std::nullopt);
    return;
  }
  std::optional<std::string> name = api::readString(policy, "name");
  // The second key is read only when the first gives no name; with neither, the label is "Backend
  // policy".
  if (!name) name = api::readString(policy, "policy_name");
  const HomePreferences merged = page->settings().preferences.mergePolicy(policy);
  page->applySecurityPolicy(name.value_or("Backend policy"), ipv6, merged);
  // Saves from the page's settings, so the merged preferences must have been handed over first.
  savePreferences(*page);
}

void CatalogRefresh::savePreferences(HomePageState &page) const {
  if (!env_.preferenceStore) return;
  // Not waited for: the file holds the summary, and writing it held the event loop.
  whenWriteFails(HomePreferenceStore(env_.preferenceStore).saveLater(page.settings().preferences),
                 [weak = page_](const std::string &) {
                   // The write may end after the page has closed, so the callback holds it weakly
                   // and then drops the warning.
                   if (const std::shared_ptr<HomePageState> page = weak.lock()) {
                     page->addDiagnosticLog("warn", "Could not save the catalog's settings.");
                   }
                 });
}

// --- triggers ---------------------------------------------------------------------------

void CatalogRefresh::resetAccountAccess() {
  // With this cleared, a signed-in user gets no periodic refresh, and a retry takes the account
  // path until account access has loaded again.
  accountAccessLoaded = false;
  accessConfirmed = false;
}

void CatalogRefresh::startCatalogRefresh(CatalogRefreshOptions options) {
  std::shared_ptr<CatalogSource> source = currentSource();
  if (!source || !livePage()) return;
  startDetached(std::move(source), options);
}

void CatalogRefresh::refreshServerCatalogIfDue() {
  std::shared_ptr<HomePageState> page = livePage();
  std::shared_ptr<CatalogSource> source = currentSource();
  // Needs an earlier finished refresh to measure from. A signed-in user whose account access has
  // not loaded is left to the sign-in path, which demands an account catalogue.
  if (!page || !source || !lastCatalogRefreshAt || accountAccessRefreshing ||
      catalogStatus == ServerCatalogStatus::loading ||
      (page->settings().signedIn && !accountAccessLoaded)) {
    return;
  }
  if (!canRefreshCatalogInBackground()) return;
  // An age of exactly the limit is not due yet.
  if (page->clock()->monotonicNow() - *lastCatalogRefreshAt <= kCatalogDueAfter) return;
  startDetached(std::move(source),
                CatalogRefreshOptions{
                    .refreshApiConfig = false, .showCachedCatalog = false, .background = true});
}

void CatalogRefresh::startDetached(std::shared_ptr<CatalogSource> source,
                                   CatalogRefreshOptions options) {
  // The lambda captures nothing and takes its pointers as parameters, because a coroutine keeps
  // its parameters in its frame, while captures would die with the temporary lambda at the end of
  // this statement.
  [](std::shared_ptr<CatalogRefresh> self, std::shared_ptr<CatalogSource> from,
     CatalogRefreshOptions with) -> QCoro::Task<> {
    try {
      co_await self->refreshBackendCatalog(std::move(from), with);
    } catch (...) {
      // Nobody awaits this task, so the failure ends here as a log line, if the page is still
      // there.
      if (auto page = self->livePage()) {
        page->addDiagnosticLog(
            "warn", "Catalog refresh failed: " + friendlyApiError(std::current_exception()));
      }
    }
  }(shared_from_this(), std::move(source), options);
}

QCoro::Task<> CatalogRefresh::retryServerCatalog() {
  auto self = shared_from_this();
  std::shared_ptr<HomePageState> page = livePage();
  std::shared_ptr<CatalogSource> source = currentSource();
  if (!page || !source || accountAccessRefreshing ||
      catalogStatus == ServerCatalogStatus::loading) {
    co_return;
  }
  // Signed-out users, and accounts already loaded, need a plain refresh; otherwise the catalogue
  // must prove that it belongs to the account.
  if (!page->settings().signedIn || accountAccessLoaded) {
    co_await refreshBackendCatalog(std::move(source));
  } else {
    co_await refreshAccessAfterAuthentication(std::move(source));
  }
}

QCoro::Task<> CatalogRefresh::refreshAccessAfterAuthentication(
    std::shared_ptr<CatalogSource> source) {
  auto self = shared_from_this();
  std::shared_ptr<HomePageState> page = livePage();
  if (!page || !source || accountAccessRefreshing) co_return;
  // Set before the first wait, so a second call made meanwhile returns at the check above.
  page->setHomeState([this] { accountAccessRefreshing = true; });

  static constexpr std::array<std::chrono::seconds, 3> kWaits{
      std::chrono::seconds(0), std::chrono::seconds(2), std::chrono::seconds(5)};
  // Up to three attempts: one at once, one 2 seconds after the first fails and one 5 seconds after
  // the second fails. Only the first asks for the API configuration to be refreshed.
  for (std::size_t index = 0; index < kWaits.size(); ++index) {
    if (kWaits[index].count() > 0) co_await page->clock()->sleep(kWaits[index]);
    const std::shared_ptr<CatalogSource> current = currentSource();
    // Checked after each pause: signing out, closing the page or changing the service makes
    // further attempts pointless. Identities are compared because the wrapper object may differ
    // for the same service.
    if (!page->mounted() || !page->settings().signedIn || !current ||
        current->identity() != source->identity()) {
      break;
    }
    const CatalogRefreshOptions options{
        .refreshApiConfig = index == 0, .showCachedCatalog = false, .requireAccountIdentity = true};
    std::exception_ptr failure;
    std::optional<api::ControlPlaneCatalog> catalog;
    try {
      catalog = co_await refreshBackendCatalog(source, options);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) {
      // An empty result without a failure means the page was no longer live when the refresh
      // began, so nothing is marked as loaded.
      if (catalog && page->mounted()) {
        page->setHomeState([this] { accountAccessLoaded = true; });
        page->addDiagnosticLog("info", "Signed-in account access refreshed after authentication.");
      }
      break;
    }
    page->addDiagnosticLog("warn", "Signed-in account access refresh attempt " +
                                       std::to_string(index + 1) +
                                       " failed: " + friendlyApiError(failure));
  }
  // Failures are caught inside the loop, so success, an early break and the last failed attempt
  // all come through here and release the flag.
  if (page->mounted()) page->setHomeState([this] { accountAccessRefreshing = false; });
}

// --- the server list ----------------------------------------------------------------------

std::vector<VpnServer> CatalogRefresh::mergeServers(const std::vector<domain::VpnProfile> &profiles,
                                                    const std::vector<domain::VpnProfile> &extra) {
  // planMerge needs a set to work with; only the listed profiles are used here, and both the set
  // and the pointers end with this call.
  ListedIds ids;
  return serversOf(planMerge(profiles, extra, ids).listed);
}

std::string CatalogRefresh::firstAvailableServerId(const std::vector<VpnServer> &servers,
                                                   const std::vector<std::string> &candidates) {
  ListedIds ids(servers.size());
  // The set views the servers' ids, which stay in place for the length of the call. Repeated ids
  // do no harm here.
  for (const VpnServer &server : servers) ids.insert(server.profile.id);
  return firstListedId(servers, ids, candidates);
}

std::optional<std::string> CatalogRefresh::regionSlugForProfile(const domain::VpnProfile &profile) {
  // The region's own tag wins; the filter tag is read only when the first is absent.
  if (std::optional<std::string> slug = tagValue(profile, tags::kRegionSlug)) return slug;
  return tagValue(profile, tags::kFilterRegionSlug);
}

std::optional<std::string> CatalogRefresh::resolveRecommendedServerId(
    const api::ControlPlaneCatalog &catalog, const std::vector<VpnServer> &servers) {
  // Only the catalogue's own entries: an imported profile may carry any id or tag.
  ListedIds catalogIds(catalog.profiles.size());
  // Reads the profiles from the catalogue itself, so they must still be there; after preparing has
  // moved them out, no server would count as the catalogue's.
  for (const domain::VpnProfile &profile : catalog.profiles) catalogIds.insert(profile.id);
  return recommendedAmong(servers, catalog.recommendedServerId(), [&](std::size_t index) {
    return catalogIds.contains(servers[index].profile.id);
  });
}

std::string CatalogRefresh::catalogSummaryLabel(const api::ControlPlaneCatalog &catalog) {
  return summaryLabel(catalog.profiles, catalog.protocols.size());
}

// The complement of catalogExactNodeCount: of 12 profiles with 3 exact ones, 9 are counted here. A
// profile without a location-kind tag counts as a location.
int CatalogRefresh::catalogLocationCount(const std::vector<domain::VpnProfile> &profiles) {
  return static_cast<int>(std::count_if(profiles.begin(), profiles.end(),
                                        [](const auto &p) { return !isExactServerProfile(p); }));
}

int CatalogRefresh::catalogExactNodeCount(const std::vector<domain::VpnProfile> &profiles) {
  return static_cast<int>(std::count_if(profiles.begin(), profiles.end(),
                                        [](const auto &p) { return isExactServerProfile(p); }));
}

}  // namespace corvane::home
