#include "client/app/storage/preference_store.h"

#include <utility>

#include "client/app/storage/atomic_file.h"
#include "client/app/storage/storage_exception.h"

namespace corvane::storage {
namespace {

using Json = nlohmann::ordered_json;

constexpr mode_t kPreferenceMode = 0644;

}  // namespace

PreferenceStore::PreferenceStore(std::filesystem::path appSupportFolder)
    : path_(std::move(appSupportFolder) / kFileName) {
  const auto text = readWholeFile(path_);
  if (!text) return;
  // A file damaged from outside reads as empty preferences; the next write replaces it.
  Json parsed = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_object()) values_ = std::move(parsed);
}

const Json *PreferenceStore::find(const std::string &key) const {
  const auto it = values_.find(key);
  return it == values_.end() ? nullptr : &*it;
}

std::optional<std::string> PreferenceStore::getString(const std::string &key) const {
  const Json *value = find(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<bool> PreferenceStore::getBool(const std::string &key) const {
  const Json *value = find(key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<std::int64_t> PreferenceStore::getInt(const std::string &key) const {
  const Json *value = find(key);
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  return value->get<std::int64_t>();
}

std::optional<double> PreferenceStore::getDouble(const std::string &key) const {
  const Json *value = find(key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<std::vector<std::string>> PreferenceStore::getStringList(
    const std::string &key) const {
  const Json *value = find(key);
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<std::string> items;
  for (const Json &item : *value) {
    if (!item.is_string()) return std::nullopt;
    items.push_back(item.get<std::string>());
  }
  return items;
}

bool PreferenceStore::contains(const std::string &key) const {
  return find(key) != nullptr;
}

std::vector<std::string> PreferenceStore::keys(std::string_view prefix) const {
  std::vector<std::string> result;
  for (const auto &item : values_.items()) {
    if (item.key().starts_with(prefix)) result.push_back(item.key());
  }
  return result;
}

bool PreferenceStore::setString(const std::string &key, const std::string &value) {
  return set(key, value);
}
bool PreferenceStore::setBool(const std::string &key, bool value) {
  return set(key, value);
}
bool PreferenceStore::setInt(const std::string &key, std::int64_t value) {
  return set(key, value);
}
bool PreferenceStore::setDouble(const std::string &key, double value) {
  return set(key, value);
}
bool PreferenceStore::setStringList(const std::string &key, const std::vector<std::string> &value) {
  return set(key, Json(value));
}

bool PreferenceStore::remove(const std::string &key) {
  if (!contains(key)) return true;
  Json next = values_;
  next.erase(key);
  return persist(next);
}

bool PreferenceStore::set(const std::string &key, Json value) {
  Json next = values_;
  next[key] = std::move(value);
  return persist(next);
}

bool PreferenceStore::persist(const Json &next) {
  std::string error;
  if (!writeFileAtomically(path_, jsonText(next), kPreferenceMode, &error)) {
    lastError_ = error;
    return false;
  }
  values_ = next;
  return true;
}

void storePreference(PreferenceStore &store, const std::string &key, const std::string &value) {
  if (!store.setString(key, value)) {
    throw StorageException("Preference write failed: " + store.lastError());
  }
}

void erasePreference(PreferenceStore &store, const std::string &key) {
  if (!store.remove(key)) throw StorageException("Preference write failed: " + store.lastError());
}

std::string jsonText(const Json &value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace corvane::storage
