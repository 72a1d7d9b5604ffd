#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/app/api/corvane_clock.h"
#include "client/app/api/corvane_random_source.h"
#include "client/app/home/home_page_state.h"
#include "client/app/telemetry/connection_event_reporter.h"

namespace corvane::api {
class ControlPlaneService;
}

namespace corvane::home {

struct HomeConnectionEventsEnvironment {
  std::shared_ptr<api::CorvaneClock> clock = api::CorvaneClock::system();
  std::shared_ptr<api::CorvaneRandomSource> random = api::CorvaneRandomSource::system();
  // The application's one queue (ConnectionEventReporter::shared); required.
  std::shared_ptr<telemetry::ConnectionEventReporter> reporter;
  // How queued events reach a service; empty sends through the service's own call.
  std::function<telemetry::ConnectionEventReporter::Sender(std::weak_ptr<api::ControlPlaneService>)>
      senderFor;
};

// The session events of the home page's controller, queued on the telemetry reporter: the
// telemetry gate, the event's fields, the five-minute heartbeat and the session end when the
// page goes away. The members match the page's HomeTelemetry role, so the application's one
// forwards to one of these. Lives on the event loop; nothing here waits or throws.
//
// The page is known from the first call that names it (start-up attaches the reporter
// before any event) and held weakly: without a live page no event is queued, because its
// telemetry preference cannot be read.
class HomeConnectionEvents : public std::enable_shared_from_this<HomeConnectionEvents> {
 public:
  static constexpr std::chrono::seconds kHeartbeatInterval{300};
  // In UTF-16 code units.
  static constexpr std::size_t kMaxFailureReasonLength = 200;

  static std::shared_ptr<HomeConnectionEvents> create(HomeConnectionEventsEnvironment environment);

  HomeConnectionEvents(const HomeConnectionEvents &) = delete;
  HomeConnectionEvents &operator=(const HomeConnectionEvents &) = delete;

  // The page whose preferences gate the events and whose log receives their lines.
  void bindPage(HomePageState &page);

  // Queues one event unless telemetry is off or the profile id is empty; never waits for
  // the queue.
  void reportConnectionEvent(const std::string &profileId, const std::string &type,
                             std::optional<std::string> failureReason,
                             std::optional<std::int64_t> durationSeconds, Json metadata);
  // White-space runs made one blank, trimmed and cut to kMaxFailureReasonLength.
  static std::string shortFailureReason(const std::string &text);

  // With telemetry on, (re)starts the heartbeat; with it off, leaves things as they are.
  void startApiHeartbeat(HomePageState &page);
  void stopApiHeartbeat(HomePageState &page);
  void stopApiHeartbeat();
  // One heartbeat tick: "heartbeat" for the open session, or the heartbeat stops when
  // there is none.
  void reportApiHeartbeat();
  bool heartbeatRunning() const { return heartbeatTimer_ != nullptr; }

  // Queued events go through this service from now on; null stops delivery (they wait).
  void attachConnectionEventReporter(HomePageState &page,
                                     std::shared_ptr<api::ControlPlaneService> service);

  // --- what the page's teardown calls ----------------------------------------------------------
  // Takes and clears the page's issued profile and queues the closing event of its session,
  // straight on the reporter, with telemetry on.
  void reportSessionEndOnShutdown(HomePageState &page);
  // Stops delivery at teardown; queued events stay stored for the next start.
  void detachConnectionEventReporter();
  // Telemetry switched off: every queued event is forgotten, here and in the store.
  void clearConnectionEventQueue(HomePageState &page);

 private:
  explicit HomeConnectionEvents(HomeConnectionEventsEnvironment environment);

  std::shared_ptr<HomePageState> livePage() const;
  void log(const std::string &level, const std::string &message) const;
  void queue(telemetry::ConnectionEvent event);
  void scheduleHeartbeat();

  HomeConnectionEventsEnvironment env_;
  std::weak_ptr<HomePageState> page_;
  std::unique_ptr<api::CorvaneTimer> heartbeatTimer_;
};

}  // namespace corvane::home
