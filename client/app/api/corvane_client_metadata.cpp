/*
 * Gathers the application's own details and facts about the machine into one CorvaneClientMetadata
 * value and turns that value into request headers. collect() reads the Qt application object, the
 * build macros and the system, then passes both groups to fromPackageInfo(), which applies the
 * defaults and derived fields using only its arguments. The result is a snapshot: later changes to
 * the application name or locale do not reach it. toHeaderFields() formats the stored fields and
 * looks nothing up.
 */
#include "client/app/api/corvane_client_metadata.h"

#include <QCoreApplication>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QSysInfo>
#include <QThread>
#include <QtGlobal>

#ifndef CORVANE_APP_VERSION
#define CORVANE_APP_VERSION "0.0.0"
#endif
#ifndef CORVANE_BUILD_NUMBER
#define CORVANE_BUILD_NUMBER "0"
#endif
#ifndef CORVANE_PACKAGE_NAME
#define CORVANE_PACKAGE_NAME "corvane_vpn"
#endif

namespace corvane::api {
namespace {

// Renames two of Qt's architecture names; any other, such as arm64, passes through unchanged.
std::string architectureName(const QString &cpu) {
  if (cpu == QLatin1String("x86_64")) return "x64";
  if (cpu == QLatin1String("i386")) return "x86";
  return cpu.toStdString();
}

}  // namespace

CorvaneClientMetadata CorvaneClientMetadata::fromPackageInfo(const CorvanePackageInfo &package,
                                                             const CorvanePlatformFacts &facts) {
  CorvaneClientMetadata metadata;
  // Trimming serves only the blank test: a name of spaces gets the default, while a usable name
  // keeps its spaces.
  metadata.clientName = QString::fromStdString(package.appName).trimmed().isEmpty()
                            ? std::string("CorvaneVPN")
                            : package.appName;
  metadata.packageName = package.packageName;
  metadata.appVersion = package.version;
  metadata.appBuild = package.buildNumber;
  metadata.platform = "windows";
  metadata.osVersion = facts.osVersion;
  // For architecture "x64" this gives "windows_x64".
  metadata.cpuAbi = metadata.platform + "_" + facts.architecture;
  metadata.locale = facts.locale;
  const QString runtime = QString::fromStdString(facts.runtimeVersionText);
  // Keeps the text before the first space, so "1.2.3 extra" becomes "1.2.3". Text that starts with
  // a space has an empty first word, and the whole trimmed text is used instead.
  const QString firstWord = runtime.split(QLatin1Char(' ')).value(0).trimmed();
  metadata.runtimeVersion = (firstWord.isEmpty() ? runtime.trimmed() : firstWord).toStdString();
  metadata.buildMode = "release";
  metadata.processorCount = facts.processorCount;
  return metadata;
}

CorvaneClientMetadata CorvaneClientMetadata::collect() {
  CorvanePackageInfo package;
  package.appName = QCoreApplication::applicationName().toStdString();
  package.packageName = CORVANE_PACKAGE_NAME;
  package.version = QCoreApplication::applicationVersion().isEmpty()
                        ? std::string(CORVANE_APP_VERSION)
                        : QCoreApplication::applicationVersion().toStdString();
  package.buildNumber = CORVANE_BUILD_NUMBER;
  CorvanePlatformFacts facts;
  facts.osVersion =
      (QSysInfo::prettyProductName() + QLatin1Char(' ') + QSysInfo::kernelVersion()).toStdString();
  // This is the architecture the program was compiled for, so an x64 build running under emulation
  // still reports x64.
  facts.architecture = architectureName(QSysInfo::buildCpuArchitecture());
  facts.locale = QLocale::system().name().toStdString();
  facts.runtimeVersionText = qVersion();
  facts.processorCount = QThread::idealThreadCount();
  return fromPackageInfo(package, facts);
}

CorvaneHeaders CorvaneClientMetadata::toHeaderFields() const {
  return {
      {"X-Corvane-Client", clientName},
      {"X-Corvane-Package", packageName},
      {"X-Corvane-App-Version", appVersion},
      {"X-Corvane-App-Build", appBuild},
      {"X-Corvane-Platform", platform},
      {"X-Corvane-OS-Version", osVersion},
      {"X-Corvane-CPU-ABI", cpuAbi},
      {"X-Corvane-Locale", locale},
      {"X-Corvane-Vantor", runtimeVersion},
      {"X-Corvane-Build-Mode", buildMode},
      {"X-Corvane-Processors", std::to_string(processorCount)},
  };
}

}  // namespace corvane::api
