#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQmlPropertyMap>
#include <QString>
#include <QVariantList>

#include <memory>

#include "client/l10n/app_localizations.h"

class QQmlEngine;
class QJSEngine;

namespace corvane::views {

// One language's texts as QML reads them: each plain text is a property named by its key
// (keys that are C++ keywords lose their trailing underscore: `and`, `auto`), and texts with
// arguments go through format(). The object never changes; a language switch replaces it.
class LocalizedTexts : public QQmlPropertyMap {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  explicit LocalizedTexts(std::unique_ptr<l10n::AppLocalizations> texts, QObject *parent = nullptr);

  // The text of a key with arguments, each argument taken as text ("ms", [25] gives
  // "25 ms"); an unknown key or a wrong argument count gives the empty text and a warning.
  Q_INVOKABLE QString format(const QString &key, const QVariantList &args) const;

  const l10n::AppLocalizations &texts() const { return *texts_; }

 private:
  std::unique_ptr<l10n::AppLocalizations> texts_;
};

// The active text set for every view (`CorvaneLocalization.l10n`), English until a language
// is set. A change of language swaps `l10n`, so every binding that reads a text re-runs.
class Localization : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(CorvaneLocalization)
  QML_SINGLETON
  Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
  // The stored language choice: "system" follows the device's languages, else a code.
  Q_PROPERTY(QString preference READ preference WRITE setPreference NOTIFY preferenceChanged)
  Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY languageChanged)
  Q_PROPERTY(corvane::views::LocalizedTexts *l10n READ l10n NOTIFY languageChanged)

 public:
  explicit Localization(QObject *parent = nullptr);

  // The bare code of the active text set ("en", "fr", ...).
  QString language() const;
  // Takes a language tag ("fr", "zh-Hans-CN", "ar_EG"); a language without a text set
  // falls back to English, as the locale resolution does.
  void setLanguage(const QString &tag);
  bool rightToLeft() const;
  QString preference() const { return preference_; }
  // Applies a stored choice; "system" (or empty) resolves the device's languages against the
  // seven the interface offers, skipping Traditional Chinese, English when none matches.
  void setPreference(const QString &preference);
  LocalizedTexts *l10n() const { return texts_; }

  // The instance the engine's views read.
  static Localization *of(QQmlEngine &engine);

 signals:
  void languageChanged();
  void preferenceChanged();

 private:
  LocalizedTexts *texts_ = nullptr;
  QString preference_ = QStringLiteral("system");
};

}  // namespace corvane::views
