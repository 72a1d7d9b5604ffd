#pragma once

// The access summary from text to document and profiles in one go. The text is parsed once
// by the SIMD parser; the profiles are mapped from records read out of the parsed text while
// the ordered document is built beside them, both spread over threads of their own. The
// results are exactly those of decodeJson and profilesFromSummary.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "client/app/api/control_plane/catalog/control_plane_json.h"
#include "client/app/api/control_plane/catalog/worker_group.h"
#include "client/vpn_domain/vpn_profile.h"

namespace corvane::api {

struct DecodedSummary {
  // The decoded document, whatever its type.
  Json document;
  // The profiles of the payload `dataLevels` levels of "data" down.
  std::vector<domain::VpnProfile> profiles;
};

struct SummaryDecoding {
  // How many levels of "data" wrap the payload, each read as dataMap.
  int dataLevels = 1;
  // Work run beside the decoding on one of its threads; done when decodeSummary returns.
  std::function<void()> alongside;
  // Called before the text is parsed, to fan work of its own out on the decoding's threads;
  // what it submits to the group is done when decodeSummary returns.
  std::function<void(WorkerGroup &)> started;
  // Worker threads and items per chunk; by default chosen from the text's size.
  std::optional<size_t> workers;
  size_t chunkItems = 0;
  // Bytes allocated past the text's end that may be read (not written), whatever they hold,
  // such as a string's spare capacity. With the parser's padding there, the text is parsed
  // where it lies instead of copied.
  size_t roomPastEnd = 0;
};

// nullopt when the text is not JSON.
std::optional<DecodedSummary> decodeSummary(std::string_view text, const SummaryDecoding &how = {});

}  // namespace corvane::api
