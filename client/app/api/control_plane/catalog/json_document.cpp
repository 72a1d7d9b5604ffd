#include "client/app/api/control_plane/catalog/json_document.h"

#include <simdjson.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "client/app/api/control_plane/catalog/parsed_json.h"
#include "common/json/bounded_json.h"

namespace corvane::api {
namespace {

namespace dom = simdjson::dom;

// Objects longer than this find repeated keys through an index instead of a scan.
constexpr size_t kScannedObjectSize = 16;

// Where large arrays near the top are left for workers to fill; null builds everything.
struct Deferral {
  size_t minItems;
  size_t depthLeft;
  std::vector<DeferredItems> *deferred;
  // A repeated key near the top: a deferred array may have been replaced.
  bool repeatedKey = false;
};

Json build(dom::element element, Deferral *deferral = nullptr);

Json buildObject(dom::object object, Deferral *deferral) {
  Json result = Json::object();
  auto &members = result.get_ref<Json::object_t &>();
  members.reserve(object.size());
  std::unordered_map<std::string_view, size_t> index;
  const bool indexed = object.size() > kScannedObjectSize;
  for (dom::key_value_pair field : object) {
    // A repeated key keeps its first place and takes the last value, as the plain decoder.
    Json *existing = nullptr;
    if (indexed) {
      if (auto it = index.find(field.key); it != index.end())
        existing = &(members.begin() + it->second)->second;
    } else {
      for (auto &member : members) {
        if (member.first == field.key) {
          existing = &member.second;
          break;
        }
      }
    }
    if (existing != nullptr) {
      if (deferral != nullptr) deferral->repeatedKey = true;
      *existing = build(field.value, deferral);
      continue;
    }
    members.emplace_back(std::string(field.key), build(field.value, deferral));
    if (indexed) index.emplace(members.back().first, members.size() - 1);
  }
  return result;
}

Json build(dom::element element, Deferral *deferral) {
  if (deferral != nullptr && deferral->depthLeft == 0) deferral = nullptr;
  switch (element.type()) {
    case dom::element_type::OBJECT: {
      if (deferral == nullptr) return buildObject(dom::object(element), nullptr);
      --deferral->depthLeft;
      Json result = buildObject(dom::object(element), deferral);
      ++deferral->depthLeft;
      return result;
    }
    case dom::element_type::ARRAY: {
      Json result = Json::array();
      const dom::array items(element);
      auto &list = result.get_ref<Json::array_t &>();
      if (deferral != nullptr && items.size() >= deferral->minItems) {
        // The array's storage stays where it is when the document around it moves.
        DeferredItems &later = deferral->deferred->emplace_back();
        later.target = &list;
        later.items.reserve(items.size());
        for (dom::element item : items) later.items.push_back(item);
        list.resize(later.items.size());
        return result;
      }
      list.reserve(items.size());
      for (dom::element item : items) list.push_back(build(item, deferral));
      return result;
    }
    case dom::element_type::INT64: {
      // The plain decoder keeps every integer without a sign as unsigned.
      const int64_t value = int64_t(element);
      if (value >= 0) return Json(static_cast<uint64_t>(value));
      return Json(value);
    }
    case dom::element_type::UINT64:
      return Json(uint64_t(element));
    case dom::element_type::DOUBLE:
      return Json(double(element));
    case dom::element_type::STRING:
      return Json(std::string(std::string_view(element)));
    case dom::element_type::BOOL:
      return Json(bool(element));
    case dom::element_type::NULL_VALUE:
      break;
  }
  return Json(nullptr);
}

// One parser per thread: its buffers are kept from one document to the next.
dom::parser &threadParser() {
  thread_local dom::parser parser;
  return parser;
}

}  // namespace

Json jsonOfElement(dom::element element) {
  return build(element);
}

Json jsonSkeleton(dom::element root, size_t minItems, size_t depth,
                  std::vector<DeferredItems> &deferred) {
  Deferral deferral{minItems, depth, &deferred};
  Json skeleton = build(root, &deferral);
  if (deferral.repeatedKey) {
    // Rare enough to build whole rather than to tell which deferred arrays still count.
    deferred.clear();
    return build(root);
  }
  return skeleton;
}

dom::parser &threadJsonParser() {
  return threadParser();
}

std::optional<Json> decodeJson(std::string_view text) {
  const simdjson::padded_string padded(text);
  dom::element root;
  const simdjson::error_code error = threadParser().parse(padded).get(root);
  if (error == simdjson::SUCCESS) return build(root);
  // Numbers beyond 64 bits, and anything else the fast parser refuses, go to the plain
  // decoder, which is the one that decides what JSON is.
  Json parsed = json::ParseBoundedJson<Json>(text);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::optional<std::string_view> payloadText(std::string_view text) {
  const simdjson::padded_string padded(text);
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document document;
  if (parser.iterate(padded).get(document)) return std::nullopt;
  simdjson::ondemand::object top;
  if (document.get_object().get(top)) return std::nullopt;
  std::optional<std::string_view> payload;
  for (auto field : top) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return std::nullopt;
    if (key != "data") continue;
    // The last "data" decides, as it does when the text is decoded.
    payload.reset();
    simdjson::ondemand::value value;
    if (field.value().get(value)) return std::nullopt;
    simdjson::ondemand::json_type type;
    if (value.type().get(type)) return std::nullopt;
    if (type != simdjson::ondemand::json_type::object) continue;
    simdjson::ondemand::object data;
    std::string_view raw;
    if (value.get_object().get(data) || data.raw_json().get(raw)) return std::nullopt;
    payload = raw;
  }
  if (payload) {
    // The view is into the padded copy; point it into the caller's text instead.
    const size_t offset = static_cast<size_t>(payload->data() - padded.data());
    return trimmedText(text.substr(offset, payload->size()));
  }
  return trimmedText(text);
}

}  // namespace corvane::api
