#pragma once

// The server catalogue as the home page keeps it: a stored copy shown first, the backend's
// catalogue applied to the server list, the selection, the protocols and the security policy,
// the refresh status the server list shows, and the triggers that refresh it later (hourly,
// the retry button, the account's first catalogue after a sign-in).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "client/app/api/control_plane/catalog/control_plane_catalog.h"
#include "client/app/home/catalog_refresh/listed_ids.h"
#include "client/app/home/home_page_state.h"
#include "client/app/home/servers/server_location_groups.h"
#include "client/app/home/servers/vpn_server.h"
#include "client/app/storage/preference_store.h"

namespace corvane::api {
class ControlPlaneService;
}

namespace corvane::home {

// Where catalogues come from: the page's control plane, or a test's script.
class CatalogSource {
 public:
  virtual ~CatalogSource() = default;
  // The stored catalogue for the country, read without the network (and decoded away from
  // the event loop).
  virtual QCoro::Task<std::optional<api::ControlPlaneCatalog>> cachedCatalog(
      std::optional<std::string> country) = 0;
  virtual QCoro::Task<api::ControlPlaneCatalog> loadCatalog(std::optional<std::string> country,
                                                            bool refreshApiConfig) = 0;
  // Two sources over one control plane are the same source.
  virtual const void *identity() const { return this; }

  // Null for a null service.
  static std::shared_ptr<CatalogSource> over(std::shared_ptr<api::ControlPlaneService> service);
};

struct CatalogRefreshEnvironment {
  // Where changed preferences are saved; null: they are only applied.
  std::shared_ptr<storage::PreferenceStore> preferenceStore;
  // Whether the home page is the visible route; empty counts as visible.
  std::function<bool()> isCurrentRoute;
  // The page's control plane as a source; empty: the page's control-plane service.
  std::function<std::shared_ptr<CatalogSource>()> currentSource;
};

// Keeps the page's catalogue. Holds the page weakly: the page's neighbours may own this.
class CatalogRefresh : public std::enable_shared_from_this<CatalogRefresh> {
 public:
  // Older than this since the last refresh, the catalogue is due again.
  static constexpr std::chrono::microseconds kCatalogDueAfter{3'599'999'999};
  static constexpr const char *kSupersededAccountRefresh =
      "A newer catalog refresh replaced the account refresh.";
  static constexpr const char *kAccountCatalogNotRefreshed =
      "The account catalog has not refreshed yet.";

  static std::shared_ptr<CatalogRefresh> create(const std::shared_ptr<HomePageState> &page,
                                                CatalogRefreshEnvironment environment = {});

  // --- what the server list and the pickers read -----------------------------------------
  ServerCatalogStatus catalogStatus = ServerCatalogStatus::loading;
  std::optional<MonotonicTime> lastCatalogRefreshAt;
  // Only the refresh holding the newest number may finish.
  int catalogRefreshSerial = 0;
  // Moves after every applied catalogue; the protocol picker rebuilds on it.
  int catalogRevision = 0;
  // A fresh catalogue has been applied for the current identity.
  bool accessConfirmed = false;
  // The signed-in account's own catalogue has arrived; cleared by sign-in and sign-out.
  bool accountAccessLoaded = false;
  bool accountAccessRefreshing = false;
  // What the server list shows: loading while the account's catalogue is fetched.
  ServerCatalogStatus shownCatalogStatus() const {
    return accountAccessRefreshing ? ServerCatalogStatus::loading : catalogStatus;
  }

  // --- refresh ----------------------------------------------------------------------------
  // The loaded catalogue; none when the page is gone or a newer refresh took over (an account
  // refresh fails then instead, as it does when the catalogue is not the account's). An
  // applied catalogue comes back without its profiles: the page's lists took them over.
  QCoro::Task<std::optional<api::ControlPlaneCatalog>> refreshBackendCatalog(
      std::shared_ptr<CatalogSource> source, CatalogRefreshOptions options = {});
  // Never fails: a failure is logged and answers the empty catalogue.
  QCoro::Task<api::ControlPlaneCatalog> loadBackendCatalog(std::shared_ptr<CatalogSource> source,
                                                           std::optional<std::string> country,
                                                           bool refreshApiConfig);
  static bool isFreshAccountCatalog(const api::ControlPlaneCatalog &catalog);
  // Nothing connecting, connected or stopping, and the home page visible.
  bool canRefreshCatalogInBackground() const;
  void applyBackendCatalog(const api::ControlPlaneCatalog &catalog);
  void applyBackendSecurityPolicy(const Json &policy);

  // --- triggers ---------------------------------------------------------------------------
  // A refresh with the page's control plane, not waited for (start-up, guest mode, a changed
  // compatibility country): what HomeCatalogue::refreshBackendCatalog is to run.
  void startCatalogRefresh(CatalogRefreshOptions options = {});
  // The hourly background refresh, started without waiting when due.
  void refreshServerCatalogIfDue();
  // The retry button of an unavailable server list.
  QCoro::Task<> retryServerCatalog();
  // Up to three account refreshes (at once, after 2 s, after 5 s) after a sign-in.
  QCoro::Task<> refreshAccessAfterAuthentication(std::shared_ptr<CatalogSource> source);

  std::shared_ptr<CatalogSource> currentSource() const;
  // The account's catalogue is no longer loaded (signed out, or a new identity).
  void resetAccountAccess();

  // --- the server list ----------------------------------------------------------------------
  // The profiles, then the extra ones whose ids are not among them.
  static std::vector<VpnServer> mergeServers(const std::vector<domain::VpnProfile> &profiles,
                                             const std::vector<domain::VpnProfile> &extra = {});
  // The first non-empty candidate naming a listed server, else the first server's id, else "".
  static std::string firstAvailableServerId(const std::vector<VpnServer> &servers,
                                            const std::vector<std::string> &candidates);
  static std::optional<std::string> regionSlugForProfile(const domain::VpnProfile &profile);
  // The listed catalogue profile the recommendation stands for. The recommendation names the
  // backend's server id, not a profile id: the profile tagged with that server id, else the
  // location the catalogue marked recommended, else none. Imported profiles never count.
  static std::optional<std::string> resolveRecommendedServerId(
      const api::ControlPlaneCatalog &catalog, const std::vector<VpnServer> &servers);

  static std::string catalogSummaryLabel(const api::ControlPlaneCatalog &catalog);
  static int catalogLocationCount(const std::vector<domain::VpnProfile> &profiles);
  static int catalogExactNodeCount(const std::vector<domain::VpnProfile> &profiles);

 private:
  CatalogRefresh(const std::shared_ptr<HomePageState> &page, CatalogRefreshEnvironment environment);

  // What applying a catalogue makes of its profiles, made away from the event loop for a
  // catalogue of thousands of servers. Each catalogue profile lives once: in its server, or
  // in `leftOut` when an imported (or earlier) profile took its id. Moved, never copied:
  // `mergedIds` views into the servers it holds.
  struct PreparedCatalog {
    PreparedCatalog() = default;
    PreparedCatalog(PreparedCatalog &&) = default;
    PreparedCatalog &operator=(PreparedCatalog &&) = default;
    PreparedCatalog(const PreparedCatalog &) = delete;
    PreparedCatalog &operator=(const PreparedCatalog &) = delete;

    // The imported profiles it was made with.
    std::vector<domain::VpnProfile> imported;
    // The imported profiles' servers, then the catalogue's.
    std::vector<VpnServer> merged;
    ListedIds mergedIds;
    std::vector<CatalogProfiles::LeftOut> leftOut;
    // The catalogue's first profile's id.
    std::optional<std::string> firstProfileId;
    std::optional<std::string> recommended;
    // catalogSummaryLabel of the catalogue.
    std::string label;
    // The summary's show_rotating_ip for the rotating-address server it was made for.
    std::optional<std::int64_t> rotatingIpServerId;
    bool showsRotatingIp = false;
  };
  // Takes `profiles` (the catalogue's) rather than copying them.
  static PreparedCatalog prepareCatalog(std::vector<domain::VpnProfile> imported,
                                        std::vector<domain::VpnProfile> profiles,
                                        const api::ControlPlaneCatalog &catalog,
                                        std::optional<std::int64_t> rotatingIpServerId);
  // Prepared off the event loop with the catalogue's profiles moved out of it; the caller
  // checks again what may have changed meanwhile.
  QCoro::Task<PreparedCatalog> prepareOffThread(const HomePageState &page,
                                                api::ControlPlaneCatalog &catalog) const;
  void applyPreparedCatalog(const api::ControlPlaneCatalog &catalog, PreparedCatalog prepared);
  // A prepared catalogue not applied: its profiles go back to the catalogue.
  static void restoreProfiles(api::ControlPlaneCatalog &catalog, PreparedCatalog prepared);
  // The catalogue's profiles in catalogue order, moved out of the prepared catalogue.
  static std::vector<domain::VpnProfile> takeProfiles(PreparedCatalog &prepared);

  std::shared_ptr<HomePageState> livePage() const;
  void savePreferences(HomePageState &page) const;
  // Not waited for; a failure is only logged.
  void startDetached(std::shared_ptr<CatalogSource> source, CatalogRefreshOptions options);

  std::weak_ptr<HomePageState> page_;
  CatalogRefreshEnvironment env_;
  // The source last built over the page's service, so identity checks see one source.
  mutable std::shared_ptr<CatalogSource> serviceSource_;
  mutable const void *serviceSourceFor_ = nullptr;
};

}  // namespace corvane::home
