/*
 * Bridges QML to the plain C++ display functions by converting between QString and std::string,
 * and adds the two steps that need Qt: percent text in a language's digits and the lookup of a
 * flag image in the compiled-in resources. The calls share no state, so a view may use them in any
 * order.
 */
#include "client/app/home/views/display.h"

#include <QFile>
#include <QLocale>

#include "client/app/home/views/display_functions.h"

namespace corvane::views {

QString Display::formatDuration(qint64 seconds) const {
  return QString::fromStdString(views::formatDuration(seconds));
}

QString Display::formatPercent(double fraction, const QString &language) const {
  const QLocale locale(language);
  // Rounding comes before formatting, so 0.126 becomes 12.6 and then 13, without decimals.
  const QString number = locale.toString(qRound(fraction * 100));
  const QString sign = locale.percent();
  // Where the sign stands and what separates it (the platform's number formats say where
  // the digits and the sign come from, not their order).
  const QString code = language.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
  // The region is already cut off, so "tr-TR" and "tr_TR" both match here.
  if (code == QStringLiteral("tr")) return sign + number;
  if (code == QStringLiteral("fr")) return number + QChar(0x202F) + sign;
  if (code == QStringLiteral("es") || code == QStringLiteral("ru")) {
    return number + QChar(0x00A0) + sign;
  }
  return number + sign;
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
  // QFile knows resources by the ":/" form but QML wants a URL, hence the added "qrc" scheme.
  return QFile::exists(file) ? QStringLiteral("qrc") + file : QString();
}

}  // namespace corvane::views
