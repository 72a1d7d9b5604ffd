#pragma once

// Catalogue profiles straight from the fast parser's document: the summary's servers,
// regions, protocols, groups and categories read once into records, with the lenient
// readers' leniency, and the profiles mapped from those. Gives exactly what
// profilesFromSummary gives for the ordered document decodeJson builds of the same text;
// it only never builds that document to get there. For the decoders of this library.

#include <simdjson.h>

#include <cstddef>
#include <vector>

#include "client/app/api/control_plane/catalog/worker_group.h"
#include "client/vpn_domain/vpn_profile.h"

namespace corvane::api {

// The profiles of the payload `dataLevels` levels of "data" below `document` (each level
// read as dataMap). Regions, or servers in the servers form, are mapped in chunks of
// `chunkItems` on `workers`; the result is in the order a single pass gives.
std::vector<domain::VpnProfile> profilesFromParsedSummary(simdjson::dom::element document,
                                                          int dataLevels, WorkerGroup &workers,
                                                          size_t chunkItems);

}  // namespace corvane::api
