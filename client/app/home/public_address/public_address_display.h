#pragma once

// The dashboard's public address: when a lookup runs, how often it repeats, when the shown
// address is dropped, and how the address seen while not connected becomes the baseline
// (`preVpnPublicIp`) that an exit address must differ from.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QUrl>

#include <qcoro/qcorotask.h>

#include "client/app/api/control_plane/visitor_checks.h"
#include "client/app/api/corvane_clock.h"
#include "client/app/api/corvane_request_cancellation.h"
#include "client/app/home/home_neighbours.h"
#include "client/app/home/home_page_state.h"

namespace corvane::api {
class ControlPlaneService;
}

namespace corvane::home {

// One address lookup: the address never to answer (the baseline), the token that aborts it,
// and whether the backend must count the address as behind the service. Never fails.
using PublicAddressLookup = std::function<QCoro::Task<std::optional<api::DisplayAddress>>(
    std::optional<std::string> ignoreAddress, api::CorvaneRequestCancellation cancellation,
    bool requireBehindCorvane)>;

// `lookupDisplayIp` through the client of whichever control-plane service is current (it is
// replaced on a return to guest mode); answers nothing while there is none.
PublicAddressLookup lookupThroughControlPlane(
    std::function<std::shared_ptr<api::ControlPlaneService>()> currentService,
    std::vector<QUrl> echoServices = api::defaultAddressEchoServices());

// Holds the lookup timer, the due time and the lookup in flight for one page. Lives on the
// event loop; a run keeps the page and the display alive until it ends.
class PublicAddressDisplay : public std::enable_shared_from_this<PublicAddressDisplay> {
 public:
  static constexpr std::chrono::seconds kConnectedDelay{8};
  static constexpr std::chrono::seconds kRepeatInterval{60};
  static constexpr std::chrono::seconds kRetryPause{1};
  static constexpr int kTriesWhileEmpty = 8;

  static std::shared_ptr<PublicAddressDisplay> create(std::shared_ptr<api::CorvaneClock> clock,
                                                      PublicAddressLookup lookup);

  PublicAddressDisplay(const PublicAddressDisplay &) = delete;
  PublicAddressDisplay &operator=(const PublicAddressDisplay &) = delete;

  // The application's lifecycle as last told; none until the first notification.
  void setAppLifecycleState(AppLifecycleState state) { lifecycle_ = state; }
  std::optional<AppLifecycleState> appLifecycleState() const { return lifecycle_; }

  // Mounted, the tunnel not the protocol test's, in the foreground, and connected,
  // disconnected or failed.
  bool canCheckDisplayIp(const HomePageState &page) const;

  // Arms or starts the next lookup when one is due.
  void ensurePublicIpLookupForCurrentState(HomePageState &page);
  // One lookup run, with retries while nothing is shown.
  QCoro::Task<> refreshPublicIp(HomePageState &page);
  // Stops the timer and the lookup in flight; the shown address and the due time stay.
  void pausePublicIpLookup(HomePageState &page);
  // Pauses, then forgets the due time and the shown address.
  void clearPublicIp(HomePageState &page);

  std::chrono::system_clock::time_point publicIpNow() const { return clock_->now(); }
  // On the monotonic clock: a wall-clock correction neither hurries nor delays a lookup.
  std::optional<std::chrono::steady_clock::time_point> publicIpLookupDueAt() const;
  bool hasLookupTimer() const { return timer_ != nullptr; }
  bool lookupInFlight() const { return cancellation_.has_value(); }
  // While nothing is shown the dashboard says "Checking..." rather than "—".
  bool isChecking() const { return hasLookupTimer() || lookupInFlight(); }

 private:
  // The due time with the connection it was set for: a later state or run makes it stale.
  struct DueTime {
    std::chrono::steady_clock::time_point at;
    ConnectionStateType state;
    int generation;
  };

  PublicAddressDisplay(std::shared_ptr<api::CorvaneClock> clock, PublicAddressLookup lookup)
      : clock_(std::move(clock)), lookup_(std::move(lookup)) {}

  void dropStaleDueTime(const HomePageState &page);
  void setDueTime(const HomePageState &page, std::chrono::steady_clock::time_point at);
  void armTimer(HomePageState &page, std::chrono::milliseconds delay);
  static void reportInitialVerifiedIp(HomePageState &page, const api::IssuedProfile &issued);
  static QCoro::Task<> runDetached(std::shared_ptr<PublicAddressDisplay> self,
                                   std::shared_ptr<HomePageState> page);

  std::shared_ptr<api::CorvaneClock> clock_;
  PublicAddressLookup lookup_;
  std::optional<AppLifecycleState> lifecycle_;
  std::optional<DueTime> due_;
  std::unique_ptr<api::CorvaneTimer> timer_;
  std::optional<api::CorvaneRequestCancellation> cancellation_;
};

// Forwards the page's public-address seam to a display. Mix it into the page's catalogue:
// `class PageCatalogue : public WithPublicAddressDisplay<HomeCatalogue> {...}`.
template <typename Base = HomeCatalogue>
class WithPublicAddressDisplay : public Base {
 public:
  template <typename... BaseArgs>
  explicit WithPublicAddressDisplay(std::shared_ptr<PublicAddressDisplay> display,
                                    BaseArgs &&...baseArgs)
      : Base(std::forward<BaseArgs>(baseArgs)...), display_(std::move(display)) {}

  void pausePublicIpLookup(HomePageState &page) override { display_->pausePublicIpLookup(page); }
  void ensurePublicIpLookupForCurrentState(HomePageState &page) override {
    display_->ensurePublicIpLookupForCurrentState(page);
  }

  PublicAddressDisplay &publicAddressDisplay() const { return *display_; }

 private:
  std::shared_ptr<PublicAddressDisplay> display_;
};

}  // namespace corvane::home
