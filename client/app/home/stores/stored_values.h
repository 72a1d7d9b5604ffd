#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QFuture>

#include <nlohmann/json.hpp>

#include "client/app/storage/preference_store.h"

namespace corvane::home {

// Readers for values kept as JSON in the preferences, where anything of the wrong kind counts
// as absent, and writers for stores whose callers must hear of a lost write.

// A JSON integer above 0 under the key (a numeric text does not count).
std::optional<std::int64_t> positiveIdAt(const nlohmann::ordered_json &map, std::string_view key);
// A JSON text under the key, trimmed, when it is not blank.
std::optional<std::string> trimmedTextAt(const nlohmann::ordered_json &map, std::string_view key);
// The JSON value of a stored text, or none when the text is not JSON.
std::optional<nlohmann::ordered_json> parseStoredJson(std::string_view text);

// Each raises storage::StorageException when the preferences refuse the write.
void storeBoolPreference(storage::PreferenceStore &store, const std::string &key, bool value);
void storeStringListPreference(storage::PreferenceStore &store, const std::string &key,
                               const std::vector<std::string> &value);

// Calls `failed` with the reason once a write not waited for is known to be lost: on the
// event loop, or at once without an application.
void whenWriteFails(QFuture<storage::PreferenceWriteResult> writing,
                    std::function<void(const std::string &reason)> failed);

}  // namespace corvane::home
