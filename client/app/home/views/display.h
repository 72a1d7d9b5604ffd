#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace corvane::views {

// The shared display functions for QML (`Display.formatDuration(3661)`).
class Display : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit Display(QObject *parent = nullptr) : QObject(parent) {}

  Q_INVOKABLE QString formatDuration(qint64 seconds) const;
  // A fraction (0.5) as a whole percentage in the language's digits and percent pattern:
  // "50%", Turkish "%50", French "50 %".
  Q_INVOKABLE QString formatPercent(double fraction, const QString &language) const;
  // The two-letter code a flag badge shows, or the empty text for the placeholder.
  Q_INVOKABLE QString resolveCountryCode(const QString &countryCode,
                                         const QString &flagEmoji) const;
  // The image of a two-letter code's flag, or the empty text when the build has none for it.
  Q_INVOKABLE QString flagSource(const QString &code) const;
};

}  // namespace corvane::views
