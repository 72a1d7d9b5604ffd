/*
 * Keeps texts by key in one JSON object, read once at construction and served from memory
 * afterwards. A change is made on a copy of the map and passed to persist, which replaces the file
 * first and the map second, so a failed write throws and leaves the map as it was.
 */
#include "client/app/storage/file_secure_store.h"

#include <sys/stat.h>

#include <utility>

#include <nlohmann/json.hpp>

#include "client/app/storage/atomic_file.h"
#include "client/app/storage/preference_store.h"
#include "common/json/bounded_json.h"

namespace corvane::storage {
namespace {

using Json = nlohmann::ordered_json;

constexpr mode_t kOwnerOnly = 0600;

}  // namespace

FileSecureStore::FileSecureStore(std::filesystem::path appSupportFolder)
    : path_(std::move(appSupportFolder) / kFileName) {
  // A file left wider open (copied in, restored from a backup) is narrowed before use.
  struct stat info {};
  // Any group or other bit counts: 0644 & 0077 is 0044, so the file is narrowed, while 0600 gives
  // 0 and is left alone.
  if (::stat(path_.c_str(), &info) == 0 && (info.st_mode & 0077) != 0) {
    ::chmod(path_.c_str(), kOwnerOnly);
  }
  const auto text = readWholeFile(path_);
  if (!text) return;
  const Json parsed = json::ParseBoundedJson<Json>(*text);
  if (!parsed.is_object()) return;
  for (const auto &item : parsed.items()) {
    // Members that are not texts are skipped, so the next write drops them from the file.
    if (item.value().is_string()) values_[item.key()] = item.value().get<std::string>();
  }
}

std::optional<std::string> FileSecureStore::read(const std::string &key) {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void FileSecureStore::write(const std::string &key, const std::string &value) {
  auto next = values_;
  next[key] = value;
  persist(next);
}

void FileSecureStore::remove(const std::string &key) {
  // An absent key costs no write, and so cannot throw.
  if (!values_.contains(key)) return;
  auto next = values_;
  next.erase(key);
  persist(next);
}

std::vector<std::string> FileSecureStore::keys() {
  std::vector<std::string> result;
  for (const auto &[key, value] : values_) result.push_back(key);
  return result;
}

void FileSecureStore::removeAll() {
  // The file stays, holding an empty object.
  persist({});
}

void FileSecureStore::persist(const std::map<std::string, std::string> &next) {
  Json document = Json::object();
  for (const auto &[key, value] : next) document[key] = value;
  std::string error;
  if (!writeFileAtomically(path_, jsonText(document), kOwnerOnly, &error)) {
    // The reason names the file and the system error, never a stored value.
    throw StorageException("Secure storage write failed: " + error);
  }
  values_ = next;
}

}  // namespace corvane::storage
