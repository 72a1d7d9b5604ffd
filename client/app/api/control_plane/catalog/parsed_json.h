#pragma once

// The fast parser's documents as the ordered documents the control plane reads, for the
// decoders of this library. Not for other callers: it exposes the parser's types.

#include <simdjson.h>

#include <cstddef>
#include <vector>

#include "client/app/api/control_plane/catalog/control_plane_json.h"

namespace corvane::api {

// The ordered document of a parsed value, as decodeJson builds it.
Json jsonOfElement(simdjson::dom::element element);

// The items of one large array, to be built into `target` (already of their number) by
// whoever has the time: item i becomes (*target)[i].
struct DeferredItems {
  Json::array_t *target = nullptr;
  std::vector<simdjson::dom::element> items;
};

// The document with every array of at least `minItems` items within `depth` levels of the
// root left as nulls to fill from `deferred`. Filled, it is the document decodeJson gives.
Json jsonSkeleton(simdjson::dom::element root, size_t minItems, size_t depth,
                  std::vector<DeferredItems> &deferred);

// The calling thread's parser, which keeps its buffers from one document to the next.
simdjson::dom::parser &threadJsonParser();

}  // namespace corvane::api
