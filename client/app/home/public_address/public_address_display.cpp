/*
 * Keeps the page's public address current by scheduling lookups and discarding answers that no
 * longer fit the connection. A call for the current state either arms a timer or starts a run at
 * once, and while connected a finished run sets the next due time and calls the scheduler again.
 * The due time, the timer and the cancellation token are shared by these steps: a set timer or
 * token means work is already under way. A run owns the display only while its own token is the
 * stored one.
 */
#include "client/app/home/public_address/public_address_display.h"

#include <utility>
#include <vector>

#include <QUrl>

#include "client/app/api/control_plane/control_plane_service.h"
#include "client/app/home/servers/profile_tag_reader.h"

namespace corvane::home {
namespace {

using State = ConnectionStateType;

// The parameters are taken by value because they live in the coroutine's frame. The service, whose
// client the lookup uses, is thus held until the answer arrives.
QCoro::Task<std::optional<api::DisplayAddress>> lookupOnService(
    std::shared_ptr<api::ControlPlaneService> service, std::optional<std::string> ignoreAddress,
    api::CorvaneRequestCancellation cancellation, bool requireBehindCorvane,
    std::vector<QUrl> echoServices) {
  if (!service) co_return std::nullopt;
  co_return co_await api::lookupDisplayIp(std::move(ignoreAddress), std::move(cancellation),
                                          service->client(), requireBehindCorvane,
                                          std::move(echoServices));
}

bool isBlank(const std::string &text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

PublicAddressLookup lookupThroughControlPlane(
    std::function<std::shared_ptr<api::ControlPlaneService>()> currentService,
    std::vector<QUrl> echoServices) {
  return [currentService = std::move(currentService), echoServices = std::move(echoServices)](
             std::optional<std::string> ignoreAddress, api::CorvaneRequestCancellation cancellation,
             bool requireBehindCorvane) {
    // The service is asked for anew at each lookup, so a replaced one is picked up. The echo list
    // is copied, not moved, because this function can be called again.
    return lookupOnService(currentService ? currentService() : nullptr, std::move(ignoreAddress),
                           std::move(cancellation), requireBehindCorvane, echoServices);
  };
}

std::shared_ptr<PublicAddressDisplay> PublicAddressDisplay::create(
    std::shared_ptr<api::CorvaneClock> clock, PublicAddressLookup lookup) {
  if (!clock) clock = api::CorvaneClock::system();
  return std::shared_ptr<PublicAddressDisplay>(
      new PublicAddressDisplay(std::move(clock), std::move(lookup)));
}

bool PublicAddressDisplay::canCheckDisplayIp(const HomePageState &page) const {
  if (!page.mounted() || page.protocolTestTunnel().protocolTestOwnsTunnel) return false;
  // An unset lifecycle does not block the check; a known one must be resumed.
  if (lifecycle_ && *lifecycle_ != AppLifecycleState::resumed) return false;
  return page.connection().connectionState == State::connected ||
         page.connection().connectionState == State::disconnected ||
         page.connection().connectionState == State::error;
}

std::optional<std::chrono::steady_clock::time_point> PublicAddressDisplay::publicIpLookupDueAt()
    const {
  if (!due_) return std::nullopt;
  return due_->at;
}

// The page clears the shown address whenever the connection moves on; a due time set for
// an earlier state or run must not delay (or hurry) the lookup of the new one.
void PublicAddressDisplay::dropStaleDueTime(const HomePageState &page) {
  // A due time belongs to one state and one generation. A reconnect may end in the same state, so
  // the generation is compared as well.
  if (due_ && (due_->state != page.connection().connectionState ||
               due_->generation != page.connection().connectionGeneration)) {
    due_.reset();
  }
}

void PublicAddressDisplay::setDueTime(const HomePageState &page,
                                      std::chrono::steady_clock::time_point at) {
  due_ = DueTime{at, page.connection().connectionState, page.connection().connectionGeneration};
}

void PublicAddressDisplay::ensurePublicIpLookupForCurrentState(HomePageState &page) {
  dropStaleDueTime(page);
  // A set token or timer means a lookup is running or waiting, so repeated calls do not start a
  // second one.
  if (!canCheckDisplayIp(page) || !page.controlPlane() || cancellation_ || timer_) return;
  const bool connected = page.connection().connectionState == State::connected;
  // The user's own address stays until something clears it.
  if (!connected && page.network().publicIpText) return;
  const auto now = clock_->monotonicNow();
  // An existing due time is kept, so a call after a pause waits for the remainder and not the full
  // delay again.
  if (!due_) setDueTime(page, connected ? now + kConnectedDelay : now);
  if (due_->at > now) {
    // Rounded up so the timer does not fire before the due time: 1.2 ms left becomes 2 ms.
    const auto delay = std::chrono::ceil<std::chrono::milliseconds>(due_->at - now);
    if (page.network().publicIpText) {
      armTimer(page, delay);
    } else {
      page.setHomeState([&] { armTimer(page, delay); });
    }
    return;
  }
  runDetached(shared_from_this(), page.shared_from_this());
}

void PublicAddressDisplay::armTimer(HomePageState &page, std::chrono::milliseconds delay) {
  // The timer is held by this object, so a strong pointer in its callback would form a cycle. Weak
  // ones also let the page go while the timer waits.
  const std::weak_ptr<PublicAddressDisplay> weakSelf = weak_from_this();
  const std::weak_ptr<HomePageState> weakPage = page.weak_from_this();
  timer_ = clock_->startTimer(delay, [weakSelf, weakPage] {
    const std::shared_ptr<PublicAddressDisplay> self = weakSelf.lock();
    if (!self) return;
    // Cleared before the run starts, because the scheduler returns early while a timer is set and
    // the run calls it when it ends.
    self->timer_.reset();
    const std::shared_ptr<HomePageState> target = weakPage.lock();
    if (!target) return;
    if (self->canCheckDisplayIp(*target)) {
      runDetached(self, target);
    } else if (!target->network().publicIpText) {
      // "Checking..." gives way to "—".
      target->setHomeState([] {});
    }
  });
}

QCoro::Task<> PublicAddressDisplay::runDetached(std::shared_ptr<PublicAddressDisplay> self,
                                                std::shared_ptr<HomePageState> page) {
  try {
    co_await self->refreshPublicIp(*page);
  } catch (...) {
    // A failed lookup leaves the display as it was.
  }
}

QCoro::Task<> PublicAddressDisplay::refreshPublicIp(HomePageState &page) {
  if (!page.controlPlane() || !canCheckDisplayIp(page) || cancellation_) co_return;
  // Both objects are held locally, since either could lose its last outside owner while the
  // coroutine is suspended.
  const std::shared_ptr<PublicAddressDisplay> self = shared_from_this();
  const std::shared_ptr<HomePageState> keepPage = page.shared_from_this();

  // State, generation and issued profile are captured before the first suspension, so later checks
  // compare with the connection this run began for.
  const State state = page.connection().connectionState;
  const bool connected = state == State::connected;
  const int generation = page.connection().connectionGeneration;
  const std::optional<api::IssuedProfile> issued = page.connection().activeIssuedProfile;
  const bool nothingShown = !page.network().publicIpText;
  api::CorvaneRequestCancellation token(clock_);
  if (nothingShown) {
    page.setHomeState([&] { cancellation_ = token; });
  } else {
    cancellation_ = token;
  }
  // Asked again after each suspension: the run may have been cancelled, replaced or overtaken by a
  // connection change in the meantime.
  const auto current = [&] {
    return !token.isCancelled() && cancellation_ == token &&
           page.isCurrentConnectionGeneration(generation) && canCheckDisplayIp(page) &&
           page.connection().connectionState == state;
  };

  bool requireBehind = false;
  std::optional<std::string> baseline;
  if (connected) {
    // The address from before the tunnel is passed as the one to ignore. When disconnected, it
    // stays unset and no proof of the tunnel is required.
    baseline = page.network().preVpnPublicIp;
    if (issued) {
      requireBehind = true;
    } else if (const std::optional<VpnServer> server = page.resolveActiveServer()) {
      requireBehind = hasProfileTag(server->profile, "backend");
    }
  }

  // With an address already shown one try is enough, as a failure leaves that address in place.
  const int tries = nothingShown ? kTriesWhileEmpty : 1;
  try {
    for (int attempt = 0; attempt < tries; ++attempt) {
      if (attempt > 0) {
        const bool waited = co_await token.wait(kRetryPause);
        if (!waited) break;
      }
      if (!current()) break;
      const std::optional<api::DisplayAddress> answer =
          co_await lookup_(baseline, token, requireBehind);
      if (!current()) break;
      // An empty answer uses up a try and goes on to the next, while an exception leaves the loop
      // and ends the run's tries.
      if (!answer || isBlank(answer->address)) continue;
      if (nothingShown && connected && issued && answer->isBehindCorvane) {
        reportInitialVerifiedIp(page, *issued);
      }
      page.showPublicAddress(answer->address, !connected);
      break;
    }
  } catch (...) {
    // Silent: the display keeps its last value.
  }

  token.cancel();
  // A run that lost the token to a pause or a newer run leaves the fields to their owner.
  if (cancellation_ != token) co_return;
  if (nothingShown && !page.network().publicIpText) {
    page.setHomeState([&] { cancellation_.reset(); });
  } else {
    cancellation_.reset();
  }
  if (!page.mounted()) co_return;
  // Compared again because the connection may have moved on during the lookup.
  const bool sameRun = page.connection().connectionState == state &&
                       page.connection().connectionGeneration == generation;
  // Only a connected run repeats: the new due time makes the call below arm a timer. A
  // disconnected run whose state still holds schedules nothing.
  if (connected && sameRun) {
    setDueTime(page, clock_->monotonicNow() + kRepeatInterval);
    ensurePublicIpLookupForCurrentState(page);
  } else if (!sameRun) {
    // The new state's own call found this run still in flight.
    ensurePublicIpLookupForCurrentState(page);
  }
}

void PublicAddressDisplay::pausePublicIpLookup(HomePageState &page) {
  // A due time that still fits is kept through a pause; clearPublicIp drops it too.
  dropStaleDueTime(page);
  timer_.reset();
  // Dropped before the cancel: listeners resume the run at once, and it must find itself
  // no longer the owner.
  std::optional<api::CorvaneRequestCancellation> running = std::exchange(cancellation_, {});
  if (running) running->cancel();
}

void PublicAddressDisplay::clearPublicIp(HomePageState &page) {
  pausePublicIpLookup(page);
  due_.reset();
  page.clearPublicIp();
}

void PublicAddressDisplay::reportInitialVerifiedIp(HomePageState &page,
                                                   const api::IssuedProfile &issued) {
  // The connection may have changed since the run captured its profile, so the id must still match
  // the active one and the user must still want the tunnel.
  if (!page.settings().preferences.stableConnection || !page.connection().activeIssuedProfile ||
      page.connection().activeIssuedProfile->profileId != issued.profileId ||
      page.connection().connectionState != State::connected ||
      !page.connection().wantsVpnConnected) {
    return;
  }
  if (page.connection().verifiedIpReportedProfileId == issued.profileId) return;
  // Marked before the event is sent, so a later run for the same profile id stops at the check
  // above.
  page.markVerifiedIpReported(issued.profileId);
  page.telemetry().reportConnectionEvent(issued.profileId, "public_ip_verified", std::nullopt,
                                         std::nullopt, Json{{"user_ip_verified", true}});
}

}  // namespace corvane::home
