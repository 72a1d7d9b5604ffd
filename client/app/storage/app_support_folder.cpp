#include "client/app/storage/app_support_folder.h"

#include <QDir>
#include <QStandardPaths>

namespace corvane::storage {

std::filesystem::path defaultAppSupportFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  QDir().mkpath(folder);
  return std::filesystem::path(folder.toStdString());
}

}  // namespace corvane::storage
