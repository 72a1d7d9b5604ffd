#include "client/app/home/views/view_fonts.h"

#include <QDirIterator>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QLoggingCategory>
#include <QResource>
#include <QStringList>

namespace corvane::views {
namespace {

Q_LOGGING_CATEGORY(lcFonts, "corvane.views.fonts")

// The first family of a font file, or the empty text when it could not be added. A font
// built in uncompressed can be read where it lies in the binary rather than copied; only
// faces whose family no other file shares are, as Qt then picks the same face for a family
// of several files in another order.
QString addFont(const QString &path, bool inPlace = false) {
  const QResource builtIn(path);
  const int id =
      inPlace && builtIn.isValid() && builtIn.compressionAlgorithm() == QResource::NoCompression
          ? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                reinterpret_cast<const char *>(builtIn.data()), builtIn.size()))
          : QFontDatabase::addApplicationFont(path);
  if (id < 0) {
    qCWarning(lcFonts) << "could not load the font" << path;
    return {};
  }
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  return families.isEmpty() ? QString() : families.first();
}

// Files the build names by path may be absent on a machine that runs a copied binary: the
// interface then falls back to the system's faces for those scripts.
QString addOptionalFont(const char *path) {
  const QString file = QString::fromUtf8(path);
  if (file.isEmpty() || !QFile::exists(file)) {
    qCWarning(lcFonts) << "font file missing:" << file;
    return {};
  }
  return addFont(file);
}

ViewFonts fonts;
// The typeface's families, each to fall back to the script faces once they are in.
QStringList typefaceFamilies;

void loadInterfaceFonts() {
  // The regular and bold files share the family name; the other weights carry theirs in it
  // ("Plus Jakarta Sans Medium"), so the shortest name is the typeface's.
  QDirIterator typeface(QStringLiteral(":/qt/qml/Corvane/Views/fonts/jakarta"), QDir::Files);
  while (typeface.hasNext()) {
    const QString family = addFont(typeface.next());
    if (family.isEmpty() || typefaceFamilies.contains(family)) continue;
    typefaceFamilies << family;
    if (fonts.interface.isEmpty() || family.size() < fonts.interface.size()) {
      fonts.interface = family;
    }
  }
  fonts.icons =
      addFont(QStringLiteral(":/qt/qml/Corvane/Views/fonts/MaterialIcons-Regular.ttf"), true);
  fonts.iconsRounded =
      addFont(QStringLiteral(":/qt/qml/Corvane/Views/fonts/material-icons-round.ttf"), true);
  fonts.iconsOutlined =
      addFont(QStringLiteral(":/qt/qml/Corvane/Views/fonts/material-icons-outlined.ttf"), true);
}

void loadScriptFonts() {
  fonts.arabic = addOptionalFont(CORVANE_ARABIC_FONT);
  fonts.chinese = addOptionalFont(CORVANE_CHINESE_FONT);
  QStringList fallbacks;
  if (!fonts.arabic.isEmpty()) fallbacks << fonts.arabic;
  if (!fonts.chinese.isEmpty()) fallbacks << fonts.chinese;
  if (!fallbacks.isEmpty()) {
    for (const QString &family : typefaceFamilies) QFont::insertSubstitutions(family, fallbacks);
  }
}

}  // namespace

const ViewFonts &registerViewFonts() {
  static const bool loaded = [] {
    loadInterfaceFonts();
    return true;
  }();
  (void)loaded;
  return fonts;
}

const ViewFonts &registerScriptFonts() {
  registerViewFonts();
  static const bool loaded = [] {
    loadScriptFonts();
    return true;
  }();
  (void)loaded;
  return fonts;
}

bool needsScriptFonts(const QString &language) {
  return language == QStringLiteral("ar") || language == QStringLiteral("zh");
}

}  // namespace corvane::views
