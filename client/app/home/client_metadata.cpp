/*
 * Supplies the facts the client names itself with, falling back to a record of fixed values plus a
 * few live Qt readings when collecting them throws.
 */
#include "client/app/home/client_metadata.h"

#include <QLocale>
#include <QSysInfo>
#include <QThread>
#include <QtGlobal>

namespace corvane::home {

api::CorvaneClientMetadata fallbackClientMetadata() {
  api::CorvaneClientMetadata metadata;
  metadata.clientName = "CorvaneVPN";
  metadata.packageName = "corvanevpn.vpn";
  metadata.appVersion = "1.0.0";
  metadata.appBuild = "1";
  metadata.platform = "windows";
  metadata.osVersion = QSysInfo::productVersion().toStdString();
  metadata.cpuAbi = "unknown";
  metadata.locale = QLocale::system().name().toStdString();
  metadata.runtimeVersion = qVersion();
  metadata.buildMode = "release";
  metadata.processorCount = QThread::idealThreadCount();
  return metadata;
}

api::CorvaneClientMetadata safeClientMetadata(
    const std::function<api::CorvaneClientMetadata()> &collect) {
  try {
    // An empty function tests false, so the default argument leads to the static collector. Both
    // calls sit inside the try, so a throw from either gives the fallback.
    return collect ? collect() : api::CorvaneClientMetadata::collect();
  } catch (...) {
    // A request that names the client beats no control plane at all.
    return fallbackClientMetadata();
  }
}

}  // namespace corvane::home
