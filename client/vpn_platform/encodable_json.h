#pragma once

#include "client/vpn_domain/map_reading.h"
#include "embedder/encodable_value.h"

namespace corvane::platform {

// The app works on ordered JSON; the channel carries EncodableValue. Key order
// survives both ways. Integers that fit 32 bits travel as Int32, like the
// standard codec's other writers do; typed lists arrive as plain number lists.
embedder::EncodableValue toEncodable(const domain::VpnMap &value);
domain::VpnMap toJson(const embedder::EncodableValue &value);

}  // namespace corvane::platform
