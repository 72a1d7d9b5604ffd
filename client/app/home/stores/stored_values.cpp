/*
 * Reads typed values out of stored JSON, with a missing key and a wrong kind both giving none, and
 * turns a refused preference write into an exception or a callback. Both field readers go through
 * one lookup, which also accepts a value that is not an object.
 */
#include "client/app/home/stores/stored_values.h"

#include <limits>
#include <utility>

#include <QCoreApplication>

#include "client/app/storage/storage_exception.h"
#include "client/vpn_domain/whitespace.h"
#include "common/json/bounded_json.h"

namespace corvane::home {
namespace {

using Json = nlohmann::ordered_json;

const Json *valueAt(const Json &map, std::string_view key) {
  if (!map.is_object()) return nullptr;
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &*it;
}

// The error text is read right after the refused write, before another write can replace it.
[[noreturn]] void refused(const storage::PreferenceStore &store) {
  throw storage::StorageException("Preference write failed: " + store.lastError());
}

}  // namespace

std::optional<std::int64_t> positiveIdAt(const Json &map, std::string_view key) {
  const Json *value = valueAt(map, key);
  if (value == nullptr) return std::nullopt;
  // The parser keeps non-negative integers as unsigned, so the upper bound must be checked before
  // the cast: 9223372036854775808 would otherwise come out negative.
  if (value->is_number_unsigned()) {
    const auto id = value->get<std::uint64_t>();
    if (id == 0 || id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(id);
  }
  // Signed integers arrive here, such as -5, which gives none; a fractional number like 5.0
  // matches neither branch.
  if (value->is_number_integer()) {
    const auto id = value->get<std::int64_t>();
    if (id > 0) return id;
  }
  return std::nullopt;
}

std::optional<std::string> trimmedTextAt(const Json &map, std::string_view key) {
  const Json *value = valueAt(map, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string_view trimmed = domain::trimWhitespace(value->get_ref<const std::string &>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<Json> parseStoredJson(std::string_view text) {
  Json parsed = json::ParseBoundedJson<Json>(text);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

void storeBoolPreference(storage::PreferenceStore &store, const std::string &key, bool value) {
  if (!store.setBool(key, value)) refused(store);
}

void storeStringListPreference(storage::PreferenceStore &store, const std::string &key,
                               const std::vector<std::string> &value) {
  if (!store.setStringList(key, value)) refused(store);
}

void whenWriteFails(QFuture<storage::PreferenceWriteResult> writing,
                    std::function<void(const std::string &reason)> failed) {
  const auto report = [failed = std::move(failed)](const storage::PreferenceWriteResult &result) {
    if (!result.written) failed(result.error);
  };
  QObject *eventLoop = QCoreApplication::instance();
  // Without an event loop result() blocks until the write ends; a finished write is reported on
  // the spot, so the callback can run before this function returns.
  if (eventLoop == nullptr || writing.isFinished()) {
    report(writing.result());
    return;
  }
  writing.then(eventLoop, report);
}

}  // namespace corvane::home
