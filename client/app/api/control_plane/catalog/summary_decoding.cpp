#include "client/app/api/control_plane/catalog/summary_decoding.h"

#include <simdjson.h>

#include <algorithm>
#include <atomic>

#include "client/app/api/control_plane/catalog/catalog_profiles.h"
#include "client/app/api/control_plane/catalog/parsed_json.h"
#include "client/app/api/control_plane/catalog/summary_records.h"
#include "client/app/api/control_plane/catalog/worker_group.h"

namespace corvane::api {
namespace {

// Below this, a text is decoded on the calling thread alone.
constexpr size_t kBytesPerWorker = 256 * 1024;
// Arrays this long near the top of the document are built in chunks.
constexpr size_t kDocumentChunk = 64;
// "data" wrappers and the list inside them.
constexpr size_t kDeferredDepth = 4;

std::vector<domain::VpnProfile> profilesOfDecoded(const Json &document, int dataLevels) {
  const Json *payload = &document;
  for (int level = 1; level < dataLevels; ++level) payload = &dataMap(*payload);
  return profilesFromSummary(*payload);
}

}  // namespace

std::optional<DecodedSummary> decodeSummary(std::string_view text, const SummaryDecoding &how) {
  DecodedSummary decoded;
  std::vector<DeferredItems> deferred;
  // Last, so that its threads are done with the rest before it goes, even on an error.
  const size_t threads =
      how.workers ? *how.workers : WorkerGroup::threadsFor(text.size(), kBytesPerWorker);
  WorkerGroup workers(threads);
  // Started first: it needs nothing of the parse.
  if (how.alongside) workers.submit(how.alongside);
  if (how.started) how.started(workers);

  const simdjson::padded_string padded(text);
  simdjson::dom::element root;
  if (threadJsonParser().parse(padded).get(root) != simdjson::SUCCESS) {
    // Numbers beyond 64 bits, and anything else the fast parser refuses, go to the plain
    // decoder, which is the one that decides what JSON is.
    Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    workers.finish();
    if (parsed.is_discarded()) return std::nullopt;
    decoded.profiles = profilesOfDecoded(parsed, how.dataLevels);
    decoded.document = std::move(parsed);
    return decoded;
  }

  const size_t documentChunk = how.chunkItems != 0 ? how.chunkItems : kDocumentChunk;
  decoded.document = jsonSkeleton(root, documentChunk, kDeferredDepth, deferred);
  for (DeferredItems &items : deferred) {
    for (size_t begin = 0; begin < items.items.size(); begin += documentChunk) {
      workers.submit([&items, begin, end = std::min(items.items.size(), begin + documentChunk)] {
        for (size_t i = begin; i < end; ++i) (*items.target)[i] = jsonOfElement(items.items[i]);
      });
    }
  }
  // The profiles go first; the document's chunks fill the threads' time around them.
  const size_t mappingChunk =
      how.chunkItems != 0 ? how.chunkItems : std::max<size_t>(4, 64 / (threads + 1));
  decoded.profiles = profilesFromParsedSummary(root, how.dataLevels, workers, mappingChunk);
  workers.finish();
  return decoded;
}

}  // namespace corvane::api
