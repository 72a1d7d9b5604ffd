#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

namespace corvane::native {

// Stand-ins for machine-wide objects that live in one process (adapters): a
// file per object carrying its owner's identity, so other processes see it
// while the owner runs and ignore it once the owner is gone, even when its
// process id has been reused.
class OwnedRecord {
 public:
  explicit OwnedRecord(std::string file) : file_(std::move(file)) {}
  ~OwnedRecord();
  OwnedRecord(const OwnedRecord &) = delete;
  OwnedRecord &operator=(const OwnedRecord &) = delete;

 private:
  std::string file_;
};

// Writes `fields` plus this process's identity to `<folder>/<name><suffix>`
// (the name escaped so it cannot leave the folder); destroying the result
// removes the file.
std::unique_ptr<OwnedRecord> WriteOwnedRecord(const std::string &folder, const std::string &name,
                                              const std::string &suffix,
                                              nlohmann::ordered_json fields,
                                              std::error_code &error);

// The records of the folder with this suffix whose owners still run, in file
// name order. Unreadable or foreign files are skipped.
std::vector<nlohmann::ordered_json> ReadOwnedRecords(const std::string &folder,
                                                     const std::string &suffix);

}  // namespace corvane::native
