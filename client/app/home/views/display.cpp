#include "client/app/home/views/display.h"

#include <QFile>

#include "client/app/home/views/display_functions.h"

namespace corvane::views {

QString Display::formatDuration(qint64 seconds) const {
  return QString::fromStdString(views::formatDuration(seconds));
}

QString Display::resolveCountryCode(const QString &countryCode, const QString &flagEmoji) const {
  const std::optional<std::string> code =
      views::resolveCountryCode(countryCode.toStdString(), flagEmoji.toStdString());
  return code ? QString::fromStdString(*code) : QString();
}

QString Display::flagSource(const QString &code) const {
  const std::optional<std::string> normalized = normalizeCountryCode(code.toStdString());
  if (!normalized) return {};
  const QString file = QStringLiteral(":/qt/qml/Corvane/Views/flags/%1.svg")
                           .arg(QString::fromStdString(*normalized).toLower());
  return QFile::exists(file) ? QStringLiteral("qrc") + file : QString();
}

}  // namespace corvane::views
