#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace corvane::json {

// Deeper than any document the system reads, and the fast parser's own bound.
inline constexpr int kMaxJsonDepth = 1024;

// Decodes JSON text into a document nested at most `maxDepth` containers deep;
// deeper text decodes as a discarded value, like text that is no JSON. The
// library's parser keeps no stack of its own, but writing a document back and
// every walk over one recurse, so a document from outside is bounded when read.
template <class Json>
Json ParseBoundedJson(std::string_view text, int maxDepth = kMaxJsonDepth,
                      bool allowExceptions = false) {
  bool tooDeep = false;
  // The depth given is that of the containers around the event's value.
  auto bound = [&](int depth, typename Json::parse_event_t event, Json &) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= maxDepth) {
      tooDeep = true;
    }
    return !tooDeep;
  };
  Json parsed = Json::parse(text, bound, allowExceptions);
  if (tooDeep) return Json(Json::value_t::discarded);
  return parsed;
}

}  // namespace corvane::json
