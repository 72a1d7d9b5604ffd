#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "native/owned_folder.h"

namespace corvane::native {

// Stand-ins for machine-wide objects that live in one process (adapters): a
// file per object carrying its owner's identity, so other processes see it
// while the owner runs and ignore it once the owner is gone, even when its
// process id has been reused.
class OwnedRecord {
 public:
  OwnedRecord(FolderHandle folder, std::string name)
      : folder_(std::move(folder)), name_(std::move(name)) {}
  ~OwnedRecord();
  OwnedRecord(const OwnedRecord &) = delete;
  OwnedRecord &operator=(const OwnedRecord &) = delete;

 private:
  FolderHandle folder_;
  std::string name_;
};

// Writes `fields` plus this process's identity to `<folder>/<name><suffix>`
// (the name escaped so it cannot leave the folder); destroying the result
// removes the file. The folder must be this user's own: one that someone else
// made first is moved aside for a new one, so nobody can plant records.
std::unique_ptr<OwnedRecord> WriteOwnedRecord(const std::string &folder, const std::string &name,
                                              const std::string &suffix,
                                              nlohmann::ordered_json fields,
                                              std::error_code &error);

// The records of the folder with this suffix whose owners still run, in file
// name order. Unreadable or foreign files are skipped, and a folder that is
// not this user's own holds none.
std::vector<nlohmann::ordered_json> ReadOwnedRecords(const std::string &folder,
                                                     const std::string &suffix);

}  // namespace corvane::native
