/*
 * Turns what happens to a home page's session into telemetry events and queues them on the shared
 * reporter. Ordinary events and heartbeat ticks pass through one gate that needs a live page,
 * telemetry switched on and a profile id; the closing event at shutdown makes its own checks and
 * goes straight to the reporter. The page is held weakly, and entry points that receive it bind it
 * again first, so later calls without a page argument can find it. Queueing runs as a detached
 * coroutine, and its failures end up in the page's log at most.
 */
#include "client/app/home/events/home_connection_events.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include <QString>

#include "client/app/telemetry/control_plane_event_sender.h"

namespace corvane::home {
namespace {

constexpr const char *kShutdownReason = "client_closed_before_connect";

// Cut to at most `limit` UTF-16 code units without leaving half of a surrogate pair, which
// would not survive the way back to UTF-8.
QString leftUnits(const QString &text, qsizetype limit) {
  // Example: with 199 plain letters, then a surrogate pair, and a limit of 200, the unit at index
  // 199 is the pair's first half, so the cut moves back to 199.
  if (text.size() <= limit) return text;
  qsizetype cut = limit;
  if (cut > 0 && text.at(cut - 1).isHighSurrogate()) --cut;
  return text.left(cut);
}

// The arguments are taken by value because the coroutine can outlive its caller; its own shared
// pointer keeps the reporter alive until the report ends. Exceptions are caught here since nobody
// awaits the task.
QCoro::Task<> queueDetached(std::shared_ptr<telemetry::ConnectionEventReporter> reporter,
                            telemetry::ConnectionEvent event,
                            std::function<void(const std::string &)> onFailure) {
  // Copied before the event is moved into the report, because the failure message still needs it.
  const std::string type = event.type;
  std::string error;
  try {
    co_await reporter->report(std::move(event));
    co_return;
  } catch (const std::exception &e) {
    error = e.what();
  } catch (...) {
    error = "unknown error";
  }
  onFailure("Connection report \"" + type + "\" could not be queued: " + error);
}

}  // namespace

HomeConnectionEvents::HomeConnectionEvents(HomeConnectionEventsEnvironment environment)
    : env_(std::move(environment)) {
  if (!env_.clock) env_.clock = api::CorvaneClock::system();
  if (!env_.random) env_.random = api::CorvaneRandomSource::system();
  // Clock, random source and sender factory have defaults to fall back on; the queue has none, so
  // construction fails without it.
  if (!env_.reporter) throw std::invalid_argument("HomeConnectionEvents needs a reporter");
  if (!env_.senderFor) env_.senderFor = telemetry::controlPlaneEventSender;
}

std::shared_ptr<HomeConnectionEvents> HomeConnectionEvents::create(
    HomeConnectionEventsEnvironment environment) {
  // The constructor is private, which rules out std::make_shared. Shared ownership is required
  // because the heartbeat relies on weak_from_this().
  return std::shared_ptr<HomeConnectionEvents>(new HomeConnectionEvents(std::move(environment)));
}

void HomeConnectionEvents::bindPage(HomePageState &page) {
  page_ = page.weak_from_this();
}

std::shared_ptr<HomePageState> HomeConnectionEvents::livePage() const {
  return page_.lock();
}

void HomeConnectionEvents::log(const std::string &level, const std::string &message) const {
  if (auto page = livePage()) page->addDiagnosticLog(level, message);
}

std::string HomeConnectionEvents::shortFailureReason(const std::string &text) {
  const QString collapsed = QString::fromStdString(text).simplified();
  return leftUnits(collapsed, static_cast<qsizetype>(kMaxFailureReasonLength)).toStdString();
}

void HomeConnectionEvents::queue(telemetry::ConnectionEvent event) {
  // A weak copy lets a pending report outlive the page without keeping it alive; the failure line
  // is then dropped.
  std::weak_ptr<HomePageState> weakPage = page_;
  queueDetached(env_.reporter, std::move(event), [weakPage](const std::string &message) {
    if (auto page = weakPage.lock()) page->addDiagnosticLog("warn", message);
  });
}

void HomeConnectionEvents::reportConnectionEvent(const std::string &profileId,
                                                 const std::string &type,
                                                 std::optional<std::string> failureReason,
                                                 std::optional<std::int64_t> durationSeconds,
                                                 Json metadata) {
  const auto page = livePage();
  if (!page || !page->settings().preferences.telemetryEnabled || profileId.empty()) return;

  // Durations below one second are left out of the event, so 0 and -5 both give no duration while
  // 1 is kept.
  if (durationSeconds && *durationSeconds < 1) durationSeconds.reset();
  Json details = metadata.is_object() ? std::move(metadata) : Json::object();
  std::optional<std::string> reason;
  if (failureReason) {
    const QString trimmed = QString::fromStdString(*failureReason).trimmed();
    if (!trimmed.isEmpty()) {
      reason = shortFailureReason(trimmed.toStdString());
      // The length tested is that of the trimmed text before inner white space is collapsed. A
      // trimmed text of 252 units gives a reason of at most 200 and keeps all 252 as the detail.
      if (trimmed.size() > static_cast<qsizetype>(kMaxFailureReasonLength)) {
        details["failure_detail"] = trimmed.toStdString();
      }
    }
  }

  telemetry::ConnectionEvent event = telemetry::ConnectionEvent::create(
      telemetry::ConnectionEventDetails{profileId, type, std::move(reason), durationSeconds,
                                        std::move(details)},
      *env_.clock, *env_.random);
  log("debug", "Queued connection report \"" + type + "\" for profile " + profileId + ".");
  queue(std::move(event));
}

void HomeConnectionEvents::startApiHeartbeat(HomePageState &page) {
  bindPage(page);
  if (!page.settings().preferences.telemetryEnabled) return;
  stopApiHeartbeat();
  scheduleHeartbeat();
}

void HomeConnectionEvents::scheduleHeartbeat() {
  std::weak_ptr<HomeConnectionEvents> weak = weak_from_this();
  // The timer belongs to this object, so a strong capture would form a cycle and keep both alive.
  // Assigning the new handle replaces the previous timer.
  heartbeatTimer_ = env_.clock->startTimer(kHeartbeatInterval, [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Re-armed before the tick so the period does not drift; the tick may stop it again.
    self->scheduleHeartbeat();
    self->reportApiHeartbeat();
  });
}

void HomeConnectionEvents::stopApiHeartbeat(HomePageState &page) {
  bindPage(page);
  stopApiHeartbeat();
}

void HomeConnectionEvents::stopApiHeartbeat() {
  // Dropping the handle cancels the timer, and its absence is what heartbeatRunning() reads.
  heartbeatTimer_.reset();
}

void HomeConnectionEvents::reportApiHeartbeat() {
  const auto page = livePage();
  // A page torn down without stopping the heartbeat has no session left to keep alive.
  if (!page || !page->mounted() || !page->connection().activeIssuedProfile ||
      page->connection().activeIssuedProfile->profileId.empty()) {
    stopApiHeartbeat();
    return;
  }
  // The telemetry gate is applied inside this call, so a tick with telemetry off queues nothing
  // but leaves the timer running.
  reportConnectionEvent(page->connection().activeIssuedProfile->profileId, "heartbeat",
                        std::nullopt, page->connection().elapsedSeconds, Json::object());
}

void HomeConnectionEvents::attachConnectionEventReporter(
    HomePageState &page, std::shared_ptr<api::ControlPlaneService> service) {
  bindPage(page);
  if (!service) {
    env_.reporter->detach();
    return;
  }
  std::weak_ptr<HomePageState> weakPage = page_;
  env_.reporter->attach(env_.senderFor(service),
                        [weakPage](const std::string &level, const std::string &message) {
                          if (auto live = weakPage.lock()) live->addDiagnosticLog(level, message);
                        });
}

void HomeConnectionEvents::reportSessionEndOnShutdown(HomePageState &page) {
  bindPage(page);
  // Taken before the telemetry check, so the page loses its issued profile even when nothing is
  // reported, and a second call finds no session to close.
  std::optional<api::IssuedProfile> issued = page.takeActiveIssuedProfile();
  stopApiHeartbeat();
  if (!issued || issued->profileId.empty() || !page.settings().preferences.telemetryEnabled) return;
  const std::string &id = issued->profileId;
  // Either marker counts as proof that this session connected; a marker left by another profile id
  // does not.
  const bool established = page.connection().connectedReportedProfileId == id ||
                           page.connection().verifiedIpReportedProfileId == id;
  const auto closure = telemetry::ConnectionSessionClosure::decide(page.connection().elapsedSeconds,
                                                                   established, kShutdownReason);
  // The page is going away: a failure to queue has nobody left to tell.
  queueDetached(env_.reporter, closure.toEvent(id, *env_.clock, *env_.random),
                [](const std::string &) {});
}

void HomeConnectionEvents::detachConnectionEventReporter() {
  stopApiHeartbeat();
  env_.reporter->detach();
}

void HomeConnectionEvents::clearConnectionEventQueue(HomePageState &page) {
  bindPage(page);
  env_.reporter->clear();
}

}  // namespace corvane::home
