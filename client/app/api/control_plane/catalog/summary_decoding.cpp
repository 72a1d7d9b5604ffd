#include "client/app/api/control_plane/catalog/summary_decoding.h"

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

#include "client/app/api/control_plane/catalog/catalog_profiles.h"
#include "client/app/api/control_plane/catalog/parsed_json.h"
#include "client/app/api/control_plane/catalog/summary_records.h"
#include "client/app/api/control_plane/catalog/worker_group.h"
#include "common/json/bounded_json.h"

namespace corvane::api {
namespace {

// Below this, a text is decoded on the calling thread alone.
constexpr size_t kBytesPerWorker = 256 * 1024;
// Arrays this long near the top of the document are built in chunks.
constexpr size_t kDocumentChunk = 64;
// "data" wrappers and the list inside them.
constexpr size_t kDeferredDepth = 4;

// The parser of large summaries, kept from one decode to the next: a fresh parser's first
// touch of its buffers (about 17 MB for 5,000 servers) cost a refresh after a quiet spell
// 25-40 ms on a loaded machine, as much as it costs one back to back.
struct KeptParser {
  static KeptParser &instance() {
    static KeptParser kept;
    return kept;
  }

  std::mutex mutex;
  simdjson::dom::parser parser;
};

std::vector<domain::VpnProfile> profilesOfDecoded(const Json &document, int dataLevels) {
  const Json *payload = &document;
  for (int level = 1; level < dataLevels; ++level) payload = &dataMap(*payload);
  return profilesFromSummary(*payload);
}

}  // namespace

std::optional<DecodedSummary> decodeSummary(std::string_view text, const SummaryDecoding &how) {
  DecodedSummary decoded;
  std::vector<DeferredItems> deferred;
  const size_t threads =
      how.workers ? *how.workers : WorkerGroup::threadsFor(text.size(), kBytesPerWorker);
  // A large text goes to the parser the process keeps for it, unless another decode has it;
  // a small one to the thread's parser. Held until the workers are done with the document.
  std::unique_lock<std::mutex> kept(KeptParser::instance().mutex, std::defer_lock);
  if (threads > 0) (void)kept.try_lock();
  std::optional<simdjson::padded_string> copied;
  // Last, so that its threads are done with the rest before it goes, even on an error.
  WorkerGroup workers(threads);
  // Started first: it needs nothing of the parse.
  if (how.alongside) workers.submit(how.alongside);
  if (how.started) how.started(workers);

  simdjson::dom::parser &parser = kept ? KeptParser::instance().parser : threadJsonParser();
  const simdjson::padded_string_view padded =
      how.roomPastEnd >= simdjson::SIMDJSON_PADDING
          ? simdjson::padded_string_view(text.data(), text.size(), text.size() + how.roomPastEnd)
          : simdjson::padded_string_view(copied.emplace(text));
  simdjson::dom::element root;
  if (parser.parse(padded).get(root) != simdjson::SUCCESS) {
    // Numbers beyond 64 bits, and anything else the fast parser refuses, go to the plain
    // decoder, which is the one that decides what JSON is.
    Json parsed = json::ParseBoundedJson<Json>(text);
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
