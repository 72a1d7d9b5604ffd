#include "client/app/home/views/display.h"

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

}  // namespace corvane::views
