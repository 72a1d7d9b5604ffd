#include <gtest/gtest.h>
#include <QDirIterator>
#include <QFile>
#include <QGlyphRun>
#include <QPainterPath>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextLayout>

#include <map>
#include <set>

// The built-in icon faces are cut to the names in icon_names.txt. These tests read every
// quoted word in the application's sources, shape it with the full faces and with the cut ones,
// and require that whatever the full face draws as an icon the cut face draws with the very
// same outline.
namespace {

struct Face {
  QString family;
  QString full;  // the face as shipped by its package
  QString cut;   // the face built into the views
};

const Face kFaces[] = {
    {"Material Icons", CORVANE_FULL_ICON_FACE_FILLED,
     ":/qt/qml/Corvane/Views/fonts/MaterialIcons-Regular.ttf"},
    {"Material Icons Round", CORVANE_FULL_ICON_FACE_ROUND,
     ":/qt/qml/Corvane/Views/fonts/material-icons-round.ttf"},
    {"Material Icons Outlined", CORVANE_FULL_ICON_FACE_OUTLINED,
     ":/qt/qml/Corvane/Views/fonts/material-icons-outlined.ttf"},
};

struct Drawn {
  bool icon = false;
  quint32 glyph = 0;
  QPainterPath outline;
  qreal advance = 0;
};

// A word as one face draws it: one glyph of a spelled-out name when the face has an icon of
// that name. The face is shaped on its own, as the application's icon text would be, with no
// other font of its family in the way.
Drawn draw(const QRawFont &face, const QString &word) {
  QTextLayout layout(word);
  layout.setRawFont(face);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  const QList<QGlyphRun> runs = layout.glyphRuns();
  if (word.size() < 2 || runs.size() != 1 || runs.first().glyphIndexes().size() != 1) return {};
  const quint32 glyph = runs.first().glyphIndexes().first();
  if (glyph == 0) return {};
  const QList<QPointF> advances = face.advancesForGlyphIndexes(QList<quint32>{glyph});
  return {true, glyph, face.pathForGlyph(glyph), advances.isEmpty() ? 0 : advances.first().x()};
}

QRawFont rawFace(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QRawFont(file.readAll(), 48);
}

// Every quoted word in the application's QML, JavaScript and C++, with a file it is in.
std::map<QString, QString> quotedWords() {
  std::map<QString, QString> words;
  const QRegularExpression quoted(QStringLiteral(R"re(["']([a-z0-9_]+)["'])re"));
  QDirIterator files(QStringLiteral(CORVANE_SOURCE_DIR "/client"),
                     {"*.qml", "*.js", "*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    if (path.contains("/node_modules/") || path.contains("/tests/") || path.contains("/testing/"))
      continue;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QString text = QString::fromUtf8(file.readAll());
    for (auto match = quoted.globalMatch(text); match.hasNext();)
      words.emplace(match.next().captured(1), path.mid(sizeof(CORVANE_SOURCE_DIR)));
  }
  return words;
}

std::set<QString> listedNames() {
  QFile file(QStringLiteral(CORVANE_ICON_NAMES));
  std::set<QString> names;
  if (!file.open(QIODevice::ReadOnly)) return names;
  for (const QByteArray &line : file.readAll().split('\n')) {
    const QString name = QString::fromUtf8(line).trimmed();
    if (!name.isEmpty() && !name.startsWith('#')) names.insert(name);
  }
  return names;
}

class IconFacesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sources = quotedWords();
    listed = listedNames();
    std::set<QString> words = listed;
    for (const auto &[word, file] : sources) words.insert(word);
    words.insert(QStringLiteral("pets"));
    for (const Face &face : kFaces) {
      const QRawFont before = rawFace(face.full);
      const QRawFont after = rawFace(face.cut);
      ASSERT_TRUE(before.isValid()) << face.full.toStdString();
      ASSERT_TRUE(after.isValid()) << face.cut.toStdString();
      // The application asks for its icon faces by family.
      EXPECT_EQ(after.familyName(), face.family);
      for (const QString &word : words) {
        full[face.family][word] = draw(before, word);
        cut[face.family][word] = draw(after, word);
      }
    }
  }

  static inline std::map<QString, QString> sources;
  static inline std::set<QString> listed;
  static inline std::map<QString, std::map<QString, Drawn>> full, cut;
};

TEST_F(IconFacesTest, EveryIconNamedInTheSourcesIsListedAndInTheCutFaces) {
  ASSERT_FALSE(sources.empty());
  int icons = 0;
  for (const auto &[word, file] : sources) {
    for (const Face &face : kFaces) {
      if (!full[face.family][word].icon) continue;
      ++icons;
      EXPECT_TRUE(listed.count(word)) << '"' << word.toStdString() << "\" in " << file.toStdString()
                                      << " is not in icon_names.txt";
      EXPECT_TRUE(cut[face.family][word].icon)
          << face.family.toStdString() << " cut has no \"" << word.toStdString() << '"';
    }
  }
  // The navigation's, the dashboard's and the help centre's icons at the least.
  EXPECT_GT(icons, 100);
}

TEST_F(IconFacesTest, TheCutFacesDrawEachListedIconAsTheFullFaces) {
  bool renumbered = false;
  for (const QString &name : listed) {
    bool anyFace = false;
    for (const Face &face : kFaces) {
      const Drawn &before = full[face.family][name];
      const Drawn &after = cut[face.family][name];
      if (!before.icon) continue;
      anyFace = true;
      ASSERT_TRUE(after.icon) << face.family.toStdString() << ": " << name.toStdString();
      EXPECT_EQ(after.outline, before.outline)
          << face.family.toStdString() << ": " << name.toStdString();
      EXPECT_EQ(after.advance, before.advance)
          << face.family.toStdString() << ": " << name.toStdString();
      renumbered = renumbered || after.glyph != before.glyph;
    }
    EXPECT_TRUE(anyFace) << '"' << name.toStdString() << "\" is no icon of any face";
  }
  // The cut faces number their glyphs anew: equal numbers throughout would mean the full
  // faces were drawn twice.
  EXPECT_TRUE(renumbered);
}

TEST_F(IconFacesTest, AnIconTheApplicationNeverDrawsIsLeftOut) {
  ASSERT_FALSE(listed.count("pets"));
  for (const Face &face : kFaces) {
    EXPECT_TRUE(full[face.family]["pets"].icon) << face.family.toStdString();
    EXPECT_FALSE(cut[face.family]["pets"].icon) << face.family.toStdString();
  }
}

}  // namespace
