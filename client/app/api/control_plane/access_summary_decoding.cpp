#include "client/app/api/control_plane/access_summary_decoding.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "client/app/api/control_plane/catalog/catalog_profiles.h"
#include "client/app/api/control_plane/catalog/json_document.h"
#include "client/app/api/control_plane/catalog/summary_decoding.h"
#include "client/app/api/control_plane/control_plane_service.h"
#include "client/app/api/corvane_api_errors.h"
#include "client/app/api/off_thread.h"
#include "client/app/storage/preference_store.h"
#include "common/json/bounded_json.h"

namespace corvane::api {
namespace {

bool isBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

[[noreturn]] void refuse(std::string_view body) {
  // Decoded again only to tell what is wrong with it.
  try {
    const Json ignored = json::ParseBoundedJson<Json>(body, json::kMaxJsonDepth, true);
    if (ignored.is_discarded()) throw CorvaneFormatException(tooDeepText());
  } catch (const nlohmann::json::exception &error) {
    throw CorvaneFormatException(std::string("The response is not valid JSON: ") + error.what());
  }
  throw CorvaneFormatException("The response is not valid JSON.");
}

storage::PreferenceStore::PreparedText prepared(std::string text) {
  return storage::PreferenceStore::prepareText(std::move(text));
}

// The payload's text as it arrived, with its written form, made on the decoding's threads:
// the body is escaped piece by piece while it is parsed and the payload's share of the
// pieces is put together once its place in the body is known. Escaping goes character by
// character, so pieces cut between characters give what escaping the text whole gives; a
// body the decoders accept is valid UTF-8, so no piece is ever repaired.
class StoredTextPieces {
 public:
  explicit StoredTextPieces(std::string_view body) : body_(body) {}

  void start(WorkerGroup &workers) {
    constexpr size_t kPieceBytes = 128 * 1024;
    size_t begin = 0;
    while (begin < body_.size()) {
      size_t end = std::min(body_.size(), begin + kPieceBytes);
      // Never inside a character: continuation bytes stay with their lead.
      while (end < body_.size() && (static_cast<unsigned char>(body_[end]) & 0xc0) == 0x80) ++end;
      pieces_.push_back(Piece{begin, end, {}});
      begin = end;
    }
    pending_ = pieces_.size() + 1;
    workers.submit([this] {
      payload_ = payloadText(body_);
      done();
    });
    for (Piece &piece : pieces_) {
      workers.submit([this, &piece] {
        piece.written = storage::quotedJsonText(body_.substr(piece.begin, piece.end - piece.begin));
        done();
      });
    }
  }

  // None when the body is no JSON object.
  std::optional<storage::PreferenceStore::PreparedText> take() { return std::move(prepared_); }

 private:
  struct Piece {
    size_t begin;
    size_t end;
    // Quoted, as quotedJsonText gives it.
    std::string written;
  };

  // The last task to finish puts the text together.
  void done() {
    if (pending_.fetch_sub(1) == 1) assemble();
  }

  // Run by the last task, which frees the pieces too: freed when the decode returned, their
  // megabytes held its answer back from the event loop for 1-3 ms.
  void assemble() {
    const std::vector<Piece> pieces = std::move(pieces_);
    pieces_.clear();
    if (!payload_) return;
    const size_t begin = static_cast<size_t>(payload_->data() - body_.data());
    const size_t end = begin + payload_->size();
    std::vector<std::string_view> parts;
    // Pieces the payload only partly covers are escaped again for its share of them.
    std::vector<std::string> partial;
    partial.reserve(2);
    size_t size = 2;
    for (const Piece &piece : pieces) {
      const size_t from = std::max(begin, piece.begin);
      const size_t to = std::min(end, piece.end);
      if (from >= to) continue;
      std::string_view quoted = piece.written;
      if (from != piece.begin || to != piece.end) {
        quoted = partial.emplace_back(storage::quotedJsonText(body_.substr(from, to - from)));
      }
      parts.push_back(quoted.substr(1, quoted.size() - 2));
      size += parts.back().size();
    }
    std::string written;
    written.reserve(size);
    written.push_back('"');
    for (std::string_view part : parts) written.append(part);
    written.push_back('"');
    prepared_ = storage::PreferenceStore::PreparedText{std::string(*payload_), std::move(written)};
  }

  std::string_view body_;
  std::vector<Piece> pieces_;
  std::atomic<size_t> pending_ = 0;
  std::optional<std::string_view> payload_;
  std::optional<storage::PreferenceStore::PreparedText> prepared_;
};

}  // namespace

DecodedAccessSummary decodeAccessSummary(std::string_view body, size_t roomPastEnd) {
  DecodedAccessSummary result;
  if (isBlank(body)) {
    result.answer = sharedFreedOffThread(Json::object());
    result.catalog = ControlPlaneCatalog::fromSummary(result.answer);
    return result;
  }
  // The text to store is made beside the decoding; it is only wanted when the payload is
  // an object that is not wrapped once more.
  StoredTextPieces stored(body);
  SummaryDecoding how;
  how.dataLevels = 2;
  how.roomPastEnd = roomPastEnd;
  how.started = [&stored](WorkerGroup &workers) { stored.start(workers); };
  std::optional<DecodedSummary> decoded = decodeSummary(body, how);
  if (!decoded) refuse(body);
  std::optional<storage::PreferenceStore::PreparedText> asArrived = stored.take();
  const bool isObject = decoded->document.is_object();
  result.answer = sharedFreedOffThread(isObject ? std::move(decoded->document) : Json::object());
  std::vector<domain::VpnProfile> profiles;
  if (isObject) profiles = std::move(decoded->profiles);
  const Json &payload = dataMap(*result.answer);
  if (&dataMap(payload) != &payload) {
    // A payload wrapped in "data" once more is read through both wrappers; its text is
    // not kept as it arrived.
    result.catalog = ControlPlaneCatalog::fromMappedSummary(
        std::shared_ptr<const Json>(result.answer, &payload), std::move(profiles));
    if (!result.catalog.summary->empty()) {
      result.payloadText = prepared(storage::jsonText(*result.catalog.summary));
    }
    return result;
  }
  result.catalog = ControlPlaneCatalog::fromMappedSummary(result.answer, std::move(profiles));
  if (!result.catalog.summary->empty()) {
    result.payloadText =
        asArrived ? std::move(*asArrived) : prepared(storage::jsonText(*result.catalog.summary));
  }
  return result;
}

StoredAccessSummary decodeStoredAccessSummary(const std::optional<std::string> &text) {
  if (!text || text->empty()) return {};
  std::optional<Json> decoded = decodeJson(*text);
  if (!decoded) return {.summary = nullptr, .damaged = true};
  if (!decoded->is_object() || decoded->empty()) return {};
  return {.summary = sharedFreedOffThread(std::move(*decoded)), .damaged = false};
}

StoredCatalog loadStoredCatalog(const std::optional<std::string> &text,
                                const std::optional<std::string> &country) {
  StoredCatalog result;
  if (!text || text->empty()) return result;
  std::optional<DecodedSummary> decoded = decodeSummary(*text);
  if (!decoded) {
    result.stored.damaged = true;
    return result;
  }
  if (!decoded->document.is_object() || decoded->document.empty()) return result;
  result.stored.summary = sharedFreedOffThread(std::move(decoded->document));
  if (summaryMatchesCompatibility(*result.stored.summary, country) &&
      !dataMap(*result.stored.summary).empty()) {
    result.catalog = ControlPlaneCatalog::fromMappedSummary(result.stored.summary,
                                                            std::move(decoded->profiles), true);
  }
  return result;
}

std::optional<ControlPlaneCatalog> storedCatalog(const StoredAccessSummary &stored,
                                                 const std::optional<std::string> &country) {
  if (!stored.summary || !summaryMatchesCompatibility(*stored.summary, country) ||
      dataMap(*stored.summary).empty()) {
    return std::nullopt;
  }
  return ControlPlaneCatalog::fromSummary(stored.summary, true);
}

std::optional<DecodedAccessSummary> keepingLastKnownCatalog(
    const DecodedAccessSummary &fresh, const StoredAccessSummary &stored,
    const std::optional<std::string> &country) {
  if (!fresh.catalog.profiles.empty() || !stored.summary ||
      !summaryMatchesCompatibility(*stored.summary, country) ||
      profilesFromSummary(*stored.summary).empty()) {
    return std::nullopt;
  }
  Json data = *fresh.catalog.summary;
  const Json &storedData = dataMap(*stored.summary);
  for (const char *key : {"regions", "servers", "protocols", "connection_recommendation"}) {
    if (const auto it = storedData.find(key); it != storedData.end()) data[key] = *it;
  }
  DecodedAccessSummary kept;
  kept.answer = sharedFreedOffThread(std::move(data));
  kept.catalog = ControlPlaneCatalog::fromSummary(kept.answer);
  kept.payloadText = prepared(storage::jsonText(*kept.answer));
  return kept;
}

}  // namespace corvane::api
