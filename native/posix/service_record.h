#pragma once

#include <optional>
#include <string>

#include "native/posix/owned_folder.h"
#include "native/service_control.h"

namespace corvane::native::detail {

// A status as stored, with the identity of the process that reported it.
struct StoredStatus {
  ServiceStatus status;
  unsigned long long processStartTime = 0;
};

// Start time of a live process (from /proc), nullopt when it is gone.
std::optional<unsigned long long> ProcessStartTime(std::uint32_t pid);

// The record folder of one service, <records>/<name> where records is
// <program data>/corvane-services, held by handle. Both folders must be the
// service's own: whoever could plant a record could name the program a start
// runs as root, or the process a stop signals. With create, missing folders
// are made and one that someone else made first is moved aside for a new one
// (its contents never read); without, a folder that is missing or not the
// service's own is no record.
bool OpenServiceRecords(const std::string &records, bool create, FolderHandle &services,
                        std::error_code &error);
bool OpenServiceRecord(const std::string &records, const std::string &name, bool create,
                       FolderHandle &folder, std::error_code &error);

bool WriteServiceStatus(const FolderHandle &folder, const StoredStatus &stored);
std::optional<StoredStatus> ReadServiceStatus(const FolderHandle &folder);

// The stored status, turned to stopped when the reporting process has ended.
ServiceStatus LiveServiceStatus(const FolderHandle &folder);

}  // namespace corvane::native::detail
