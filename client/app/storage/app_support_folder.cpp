/*
 * Asks Qt for the per-user data folder and creates it before handing out its path.
 */
#include "client/app/storage/app_support_folder.h"

#include <system_error>

#include <QStandardPaths>

namespace corvane::storage {

std::filesystem::path defaultAppSupportFolder() {
  const std::filesystem::path folder =
      QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation).toStdString();
  ensureAppSupportFolder(folder);
  return folder;
}

bool ensureAppSupportFolder(const std::filesystem::path &folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // Asked afresh because create_directories also returns false for a folder that already exists.
  return std::filesystem::is_directory(folder, error);
}

}  // namespace corvane::storage
