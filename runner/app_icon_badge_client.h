#pragma once

#include "client/app/home/connection_state.h"
#include "embedder/binary_messenger.h"

namespace corvane::runner {

// The badge state shown for a displayed connection state: "connected"; "connecting" while
// connecting, verifying or reconnecting; "clear" otherwise.
const char *badgeStateFor(home::ConnectionStateType state);

// Calls setConnectionBadge on the badge channel from the application's side; every answer,
// error or missing handler included, is ignored.
void sendConnectionBadge(embedder::BinaryMessenger &appMessenger, const char *state);

}  // namespace corvane::runner
