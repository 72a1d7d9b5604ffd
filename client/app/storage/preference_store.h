#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QFuture>

#include <nlohmann/json.hpp>

#include "client/app/storage/preference_writer.h"

namespace corvane::storage {

// The application's key-value preferences: one JSON object in `preferences.json` inside the
// app-support folder, replaced atomically on every change. Holds no secret (those go to the
// SecureStore). One instance per folder: each write persists the instance's whole view. The
// file is written on a thread of its own, in order (see PreferenceWriter).
class PreferenceStore {
 public:
  static constexpr std::string_view kFileName = "preferences.json";

  explicit PreferenceStore(std::filesystem::path appSupportFolder);

  std::optional<std::string> getString(const std::string &key) const;
  std::optional<bool> getBool(const std::string &key) const;
  std::optional<std::int64_t> getInt(const std::string &key) const;
  std::optional<double> getDouble(const std::string &key) const;
  std::optional<std::vector<std::string>> getStringList(const std::string &key) const;
  bool contains(const std::string &key) const;
  // Keys in stored order; with a prefix only those that begin with it.
  std::vector<std::string> keys(std::string_view prefix = {}) const;

  // Each write returns whether the file now holds the change; on failure nothing changes,
  // in memory or on disk.
  bool setString(const std::string &key, const std::string &value);
  // Without waiting for the file, as setPreparedStringsLater.
  QFuture<PreferenceWriteResult> setStringLater(const std::string &key, const std::string &value);
  bool setBool(const std::string &key, bool value);
  bool setInt(const std::string &key, std::int64_t value);
  bool setDouble(const std::string &key, double value);
  bool setStringList(const std::string &key, const std::vector<std::string> &value);
  bool remove(const std::string &key);
  // Several values set (or removed, for none) in one write without waiting for the file, as
  // setPreparedStringsLater; values already as given are left alone, and when none changed
  // nothing is written.
  QFuture<PreferenceWriteResult> setValuesLater(
      std::vector<std::pair<std::string, std::optional<nlohmann::ordered_json>>> values);

  // Text values with their written forms made beforehand, so that storing a large one does
  // not hold the caller: prepareText may run on any thread, setPreparedStrings then only
  // copies. All of them land in one write.
  struct PreparedText {
    std::string value;
    std::string written;
  };
  static PreparedText prepareText(std::string value);
  bool setPreparedStrings(std::vector<std::pair<std::string, PreparedText>> texts);
  // The same without waiting for the file: reads see the texts at once, and the future
  // completes when the file holds them or the write failed. A failed write leaves them in
  // memory; the next write of the store carries them again.
  QFuture<PreferenceWriteResult> setPreparedStringsLater(
      std::vector<std::pair<std::string, PreparedText>> texts);

  // What the first read found wrong with the file. A file that could not be read or was not
  // a JSON object is kept aside, never written over, and the store starts empty (reset); a
  // folder in the file's place, or a file that could not be kept aside, takes every write
  // (blocked).
  enum class Problem { none, reset, blocked };
  Problem problem() const { return problem_; }
  // What was wrong and, after a reset, where the old file now lies; for a log line.
  const std::string &problemDetail() const { return problemDetail_; }

  const std::filesystem::path &filePath() const { return path_; }
  // The reason of the last failed write, for a log line.
  const std::string &lastError() const { return lastError_; }

 private:
  const nlohmann::ordered_json *find(const std::string &key) const;
  bool set(const std::string &key, nlohmann::ordered_json value);
  // A member changed in values_, with its value before (none when it is new).
  struct Change {
    std::string key;
    std::optional<nlohmann::ordered_json> previous;
  };
  Change change(const std::string &key, nlohmann::ordered_json value);
  // Writes values_ as changed; on failure puts the changes back.
  bool persistChanges(std::vector<Change> changes);
  // Writes `next`, values_ without the member `removed`, and takes it on success.
  bool persist(nlohmann::ordered_json next, const std::string &removed);
  // What the writer needs to make the file's text for `values`, taken now: the small members
  // copied, the large texts shared by their written forms, kept from one write to the next.
  PreferenceWriter::Text fileText(const nlohmann::ordered_json &values);
  // Writes `values` and waits for the outcome; fills lastError_ on failure.
  bool writeNow(const nlohmann::ordered_json &values);
  // Starts writing `values`; refused at once while the store is blocked.
  QFuture<PreferenceWriteResult> writeLater(const nlohmann::ordered_json &values);
  void readFile();
  // Moves an unusable file out of the way so no write replaces it.
  void keepAside(const std::string &reason);

  std::filesystem::path path_;
  nlohmann::ordered_json values_ = nlohmann::ordered_json::object();
  std::string lastError_;
  Problem problem_ = Problem::none;
  std::string problemDetail_;
  // Key to written form (quotes and escapes included) of the large text values_ holds under
  // it. A catalogue summary of several megabytes is one such value: writing it out again
  // for every small preference held the event loop.
  std::unordered_map<std::string, std::shared_ptr<const std::string>> writtenLargeTexts_;
  // Last, so that it finishes its write before the rest goes.
  std::unique_ptr<PreferenceWriter> writer_;
};

// Writes for callers that must not go on after a lost write: a failure raises
// StorageException with the store's reason.
void storePreference(PreferenceStore &store, const std::string &key, const std::string &value);
void erasePreference(PreferenceStore &store, const std::string &key);

// JSON text for a stored value; text that is not valid UTF-8 is repaired, not refused, under
// text::Utf8Policy::kRepair.
std::string jsonText(const nlohmann::ordered_json &value);
// jsonText of a text value, without making a JSON value of it first.
std::string quotedJsonText(std::string_view text);

}  // namespace corvane::storage
