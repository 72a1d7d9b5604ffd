/*
 * Makes a sender that hands each event to the control-plane service if it is still there and open,
 * leaving out the attempt count.
 */
#include "client/app/telemetry/control_plane_event_sender.h"

#include <utility>

#include "client/app/api/control_plane/control_plane_exception.h"

namespace corvane::telemetry {

ConnectionEventReporter::Sender controlPlaneEventSender(
    std::weak_ptr<api::ControlPlaneService> service) {
  return [service = std::move(service)](ConnectionEvent event) -> QCoro::Task<> {
    // This local reference keeps the service alive until the awaited send has finished.
    const std::shared_ptr<api::ControlPlaneService> live = service.lock();
    if (!live || live->isClosed()) {
      // Carries no client-error status, so the reporter keeps the event and retries instead of
      // dropping it.
      throw api::ControlPlaneException("The control plane is closed; the connection report waits.");
    }
    co_await live->sendConnectionEvent(event.durationSeconds, event.id, event.failureReason,
                                       event.metadata, event.occurredAt, event.profileId,
                                       event.type);
  };
}

}  // namespace corvane::telemetry
