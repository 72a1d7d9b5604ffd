#pragma once

#include <memory>

#include "client/app/api/control_plane/control_plane_service.h"
#include "client/app/telemetry/connection_event_reporter.h"

namespace corvane::telemetry {

// Delivers through the control-plane service with its current identity. The service is
// held weakly: once it is gone (replaced on a return to guest mode) a send fails and the
// event waits for the next attach.
ConnectionEventReporter::Sender controlPlaneEventSender(
    std::weak_ptr<api::ControlPlaneService> service);

}  // namespace corvane::telemetry
