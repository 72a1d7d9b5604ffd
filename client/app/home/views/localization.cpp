/*
 * Keeps the active language's texts for QML and switches them while the application runs. A
 * language tag is resolved to a text set, wrapped in a LocalizedTexts map and swapped in by
 * setLanguage, which brings the toolkit's translator and layout direction into line before it
 * signals the change. setPreference sits on top: it turns "system" into a concrete language and
 * remembers the choice.
 */
#include "client/app/home/views/localization.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QQmlEngine>
#include <QTranslator>
#include <QtDebug>

#include <string>
#include <string_view>
#include <vector>

#include "client/app/app_language.h"
#include "client/app/home/views/view_fonts.h"
#include "client/l10n/app_localizations_delegate.h"
#include "client/l10n/locale.h"

namespace corvane::views {
namespace {

// Used for the plain texts only; format() compares with the key exactly as the macro list spells
// it.
QString keyName(std::string_view key) {
  if (!key.empty() && key.back() == '_') key.remove_suffix(1);
  return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A tag that does not parse and a locale without support both end in English, so callers need no
// failure path.
std::unique_ptr<l10n::AppLocalizations> textsFor(const QString &tag) {
  const std::optional<l10n::Locale> locale = l10n::Locale::parse(tag.toStdString());
  l10n::AppLocalizationsDelegate delegate;
  if (locale && delegate.isSupported(*locale)) return delegate.load(*locale);
  return l10n::lookupAppLocalizations(l10n::Locale("en"));
}

// The toolkit's own texts for its standard controls, and the application's text direction,
// follow the interface language; the application's texts are installed first.
void applyToolkitLanguage(const QString &code, bool rightToLeft) {
  if (QCoreApplication::instance() == nullptr) return;
  // Remembers the installed translator across calls. Without its removal, a switch from French to
  // English would leave the French control texts in place.
  static QTranslator *toolkit = nullptr;
  if (toolkit != nullptr) {
    QCoreApplication::removeTranslator(toolkit);
    delete toolkit;
    toolkit = nullptr;
  }
  auto *translator = new QTranslator(QCoreApplication::instance());
  // Qt's own texts are English in the source, so that language needs no translator; for "fr" a
  // file such as qt_fr.qm is sought.
  if (code != QStringLiteral("en") &&
      translator->load(QLocale(code), QStringLiteral("qt"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
    toolkit = translator;
  } else {
    delete translator;
  }
  // Layout direction belongs to GUI applications, so a console-only one skips it.
  if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr) {
    QGuiApplication::setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  }
}

QString systemLanguage() {
  std::vector<app::AppLocale> device;
  // The system lists its languages in order of preference, and that order is kept for the
  // resolution.
  for (const QString &tag : QLocale::system().uiLanguages()) {
    device.push_back(app::AppLocale::fromTag(tag.toStdString()));
  }
  return QString::fromStdString(
      app::AppLanguage::resolve(device, app::AppLanguage::supportedLocales()).languageCode);
}

}  // namespace

// Passing this to the base constructor makes the derived class's own members, such as format(),
// visible to QML beside the map's keys.
LocalizedTexts::LocalizedTexts(std::unique_ptr<l10n::AppLocalizations> texts, QObject *parent)
    : QQmlPropertyMap(this, parent), texts_(std::move(texts)) {
  QVariantHash values;
// The key serves twice, as the property name and as the accessor called on the text set.
#define CORVANE_VIEWS_ADD_TEXT(key) values.insert(keyName(#key), fromUtf8(texts_->key()));
  CORVANE_L10N_TEXT_KEYS(CORVANE_VIEWS_ADD_TEXT)
#undef CORVANE_VIEWS_ADD_TEXT
  insert(values);
  // No key can be added once the map is frozen, so this has to follow the insert.
  freeze();
}

QString LocalizedTexts::format(const QString &key, const QVariantList &args) const {
  std::vector<std::string> a;
  a.reserve(static_cast<std::size_t>(args.size()));
  for (const QVariant &arg : args) a.push_back(arg.toString().toStdString());
  const std::string name = key.toStdString();
  const l10n::AppLocalizations &t = *texts_;
// Each template key expands to one test of name and argument count, so format("ms", [25]) ends up
// calling t.ms("25").
#define CORVANE_VIEWS_FORMAT1(k, x) \
  if (name == #k && a.size() == 1) return fromUtf8(t.k(a[0]));
#define CORVANE_VIEWS_FORMAT2(k, x, y) \
  if (name == #k && a.size() == 2) return fromUtf8(t.k(a[0], a[1]));
#define CORVANE_VIEWS_FORMAT3(k, x, y, z) \
  if (name == #k && a.size() == 3) return fromUtf8(t.k(a[0], a[1], a[2]));
  CORVANE_L10N_TEMPLATE_KEYS(CORVANE_VIEWS_FORMAT1, CORVANE_VIEWS_FORMAT2, CORVANE_VIEWS_FORMAT3)
#undef CORVANE_VIEWS_FORMAT1
#undef CORVANE_VIEWS_FORMAT2
#undef CORVANE_VIEWS_FORMAT3
  if (a.size() == 1 && (name == "testProtocolCount" || name == "showMoreProtocols")) {
    // These two texts take the count as a number, so the original argument is converted instead of
    // its string form; text that is not a number counts as 0.
    const qint64 count = args[0].toLongLong();
    return fromUtf8(name == "testProtocolCount" ? t.testProtocolCount(count)
                                                : t.showMoreProtocols(count));
  }
  qWarning() << "No text with" << args.size() << "arguments under the key" << key;
  return {};
}

Localization::Localization(QObject *parent)
    : QObject(parent), texts_(new LocalizedTexts(textsFor(QStringLiteral("en")), this)) {}

QString Localization::language() const {
  return fromUtf8(texts_->texts().localeName());
}

void Localization::setLanguage(const QString &tag) {
  std::unique_ptr<l10n::AppLocalizations> texts = textsFor(tag);
  // Compares the resolved languages, not the tags: an unsupported tag while English is active
  // changes nothing and emits no signal.
  if (texts->localeName() == texts_->texts().localeName()) return;
  // Before any text of the language is laid out.
  if (needsScriptFonts(fromUtf8(texts->localeName()))) registerScriptFonts();
  LocalizedTexts *previous = texts_;
  texts_ = new LocalizedTexts(std::move(texts), this);
  // Must follow the swap, because language() and rightToLeft() read texts_, and precede the
  // signal, so that handlers find the toolkit already switched.
  applyToolkitLanguage(language(), rightToLeft());
  emit languageChanged();
  // Bindings may still hold the old set until they re-run.
  previous->deleteLater();
}

void Localization::setPreference(const QString &preference) {
  const QString choice = preference.isEmpty() ? QStringLiteral("system") : preference;
  // Runs even when the choice is unchanged, since "system" may resolve differently after the
  // device's languages change. A resulting languageChanged arrives while preference() still
  // returns the old choice.
  setLanguage(choice == QStringLiteral("system") ? systemLanguage() : choice);
  if (choice == preference_) return;
  preference_ = choice;
  emit preferenceChanged();
}

bool Localization::rightToLeft() const {
  return texts_->texts().textDirection() == l10n::TextDirection::rightToLeft;
}

Localization *Localization::of(QQmlEngine &engine) {
  // Module, version and element name must match the QML registration for the lookup to succeed;
  // the engine owns the instance it returns.
  const int id = qmlTypeId("Corvane.Views", 1, 0, "CorvaneLocalization");
  return engine.singletonInstance<Localization *>(id);
}

}  // namespace corvane::views
