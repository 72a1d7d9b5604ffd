/*
 * Publishes small JSON records as files that count only while the process that wrote them runs.
 * WriteOwnedRecord stamps a record with the process id and start time and returns an object whose
 * destructor deletes the file. ReadOwnedRecords compares that stamp with the running processes,
 * which covers owners that ended without cleaning up.
 */
#include "native/recording/owned_records.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>

#include "common/json/bounded_json.h"
#include "native/files.h"
#include "native/paths.h"
#include "native/posix/owned_folder.h"
#include "native/posix/process_identity.h"

namespace corvane::native {
namespace {

using Json = nlohmann::ordered_json;

// Escapes every byte outside letters, digits, '-' and '_', so "a/b" becomes "a%2fb" and ".."
// becomes "%2e%2e". As '%' is escaped too, two different names cannot give the same file.
std::string EscapedFileName(const std::string &name) {
  std::string escaped;
  for (unsigned char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    if (plain) {
      escaped += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789abcdef";
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 15];
    }
  }
  return escaped;
}

}  // namespace

OwnedRecord::~OwnedRecord() {
  RemoveFolderEntry(folder_, name_);
}

std::unique_ptr<OwnedRecord> WriteOwnedRecord(const std::string &folder, const std::string &name,
                                              const std::string &suffix, Json fields,
                                              std::error_code &error) {
  FolderHandle records;
  if (!OpenOwnedFolderAt(folder, OwnedFolderAccess::Shared, true, records, error)) return nullptr;
  // Set after the caller's fields, so a caller's own "pid" or "start" is overwritten.
  fields["pid"] = static_cast<long>(::getpid());
  fields["start"] = ProcessStartTicks(::getpid()).value_or(0);
  const std::string file = EscapedFileName(name) + suffix;
  if (!WriteFileAtomically(records, file, fields.dump(), error)) return nullptr;
  return std::make_unique<OwnedRecord>(std::move(records), file);
}

std::vector<Json> ReadOwnedRecords(const std::string &folder, const std::string &suffix) {
  std::vector<Json> records;
  FolderHandle owned;
  std::error_code error;
  if (!OpenOwnedFolderAt(folder, OwnedFolderAccess::Shared, false, owned, error)) return records;
  // closedir also closes the descriptor it was given, so it gets a duplicate and the handle stays
  // usable for the reads below.
  DIR *directory = ::fdopendir(::dup(FolderFd(owned)));
  if (directory == nullptr) return records;
  std::vector<std::string> names;
  while (const dirent *item = ::readdir(directory)) {
    const std::string name = item->d_name;
    if (name.size() > suffix.size() && name.ends_with(suffix)) names.push_back(name);
  }
  ::closedir(directory);
  // readdir promises no order.
  std::sort(names.begin(), names.end());
  for (const auto &name : names) {
    const auto text = ReadRegularFile(owned, name, 1 << 20);
    // The file may have gone since the listing, when its owner ended in between.
    if (!text) continue;
    Json record = json::ParseBoundedJson<Json>(*text);
    // at and get throw for a missing key or a wrong type, so a malformed record is skipped without
    // losing the rest.
    try {
      if (!ProcessIsAlive(record.at("pid").get<long>(),
                          record.at("start").get<unsigned long long>())) {
        continue;
      }
    } catch (const Json::exception &) {
      continue;
    }
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace corvane::native
