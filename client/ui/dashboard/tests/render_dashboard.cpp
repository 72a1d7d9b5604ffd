// Renders the dashboard destination inside the real shell, offscreen, over a scripted face:
// every state × light/dark × en/ar/zh × wide/narrow into a folder, plus one contact sheet per
// state and width so a person can look at them side by side.
//
//   corvane_dashboard_render <folder>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickStyle>
#include <QTest>

#include <cstdio>

#include "client/app/home/views/tests/qml_test_support.h"
#include "client/ui/dashboard/dashboard_module.h"
#include "client/ui/dashboard/tests/scripted_face.h"
#include "client/ui/shell/shell_module.h"

using corvane::dashboard::testing::ScriptedFace;

namespace {

struct State {
  const char *name;
  void (*apply)(ScriptedFace &);
};

// Each entry sets what differs from the defaults that reset() has just restored, so "disconnected"
// has nothing to do. A field left out keeps its default: "failed", for example, still shows the
// public address from reset(). The name becomes part of the image file names, so it has to be
// unique here.
const State kStates[] = {
    {"disconnected", [](ScriptedFace &) {}},
    {"connecting",
     [](ScriptedFace &f) {
       f.connectionStateName = "connecting";
       f.liveProtocolLabel = "WireGuard";
       f.publicIp = "";
       f.publicIpChecking = true;
     }},
    {"verifying",
     [](ScriptedFace &f) {
       f.connectionStateName = "verifying";
       f.liveProtocolLabel = "VLESS";
       f.verificationAttempt = 2;
       f.verificationStepCount = 3;
     }},
    {"connected",
     [](ScriptedFace &f) {
       f.connectionStateName = "connected";
       f.liveProtocolLabel = "WireGuard";
       // 3725 seconds is 1 hour, 2 minutes and 5 seconds, so hours, minutes and seconds are all
       // non-zero.
       f.elapsedSeconds = 3725;
       f.publicIp = "203.0.113.9";
       f.preferences = {{"killSwitch", true}};
       // A non-empty map makes update() put one row in the recent list; the other entries leave
       // that list empty.
       f.recentConnection = {
           {"serverName", "Amsterdam"}, {"protocolName", "WireGuard"}, {"serverId", -1},
           {"serverSlug", "loc-nl"},    {"available", true},           {"countryCode", "NL"}};
     }},
    {"failed",
     [](ScriptedFace &f) {
       f.connectionStateName = "error";
       f.connectFailure = {{"present", true},
                           {"reason", "attemptFailed"},
                           {"detail", "Native VPN tunnel stopped before reporting connected."}};
     }},
    {"reconnecting",
     [](ScriptedFace &f) {
       f.connectionStateName = "reconnecting";
       f.liveProtocolLabel = "WireGuard";
       f.elapsedSeconds = 612;
       f.publicIp = "203.0.113.9";
     }},
    {"no-network",
     [](ScriptedFace &f) {
       // The connection state stays "disconnected" here, whereas "failed" pairs its failure record
       // with the "error" state.
       f.connectFailure = {{"present", true}, {"reason", "noNetwork"}};
     }},
    {"catalogue-loading",
     [](ScriptedFace &f) {
       f.activeServer = {};
       // Zero locations makes update() empty the category list as well. The server count is a
       // separate number and has to be cleared by itself.
       f.locationCount = 0;
       f.serverCount = 0;
       f.catalogStatus = "loading";
     }},
    {"catalogue-empty",
     [](ScriptedFace &f) {
       // The status stays "ready" from reset(), which is what tells an empty catalogue from a
       // loading or unavailable one.
       f.activeServer = {};
       f.locationCount = 0;
       f.serverCount = 0;
     }},
    {"catalogue-failed",
     [](ScriptedFace &f) {
       f.activeServer = {};
       f.locationCount = 0;
       f.serverCount = 0;
       f.catalogStatus = "unavailable";
     }},
};

}  // namespace

int main(int argc, char **argv) {
  // Qt picks its platform plugin while the application object is constructed, so this has to come
  // first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QQuickStyle::setStyle("Basic");
  // Checked after the application object exists, because QGuiApplication removes the Qt options it
  // recognises from argc and argv.
  if (argc < 2) {
    std::fprintf(stderr, "usage: corvane_dashboard_render <folder>\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QDir().mkpath(out.path());
  // The first call also registers the QML singleton, so it precedes every scene load.
  ScriptedFace &face = ScriptedFace::instance();

  for (const State &state : kStates) {
    for (const bool wide : {true, false}) {
      const QSize size = wide ? QSize(1280, 820) : QSize(412, 900);
      // Three language columns and two theme rows with 10-pixel gaps: 3860 by 1650 when wide, 1256
      // by 1810 when narrow.
      QImage sheet(size.width() * 3 + 20, size.height() * 2 + 10, QImage::Format_ARGB32);
      sheet.fill(Qt::gray);
      QPainter painter(&sheet);
      int column = 0;
      for (const char *language : {"en", "ar", "zh"}) {
        for (const bool dark : {false, true}) {
          // The face is shared by all the scenes, so the previous state is wiped first. Language
          // and theme follow because reset() puts them back to English and light, and update()
          // comes last to publish the result.
          face.reset();
          state.apply(face);
          face.language = QString::fromLatin1(language);
          face.isDark = dark;
          face.update();
          corvane::views::testing::QmlScene scene;
          corvane::shell::registerShellModule(scene.engine());
          corvane::dashboard::registerDashboardModule(scene.engine());
          const QByteArray qml =
              QByteArray("import QtQuick\nimport Corvane.Shell\nAppRoot { usesDesktopLayout: ") +
              (wide ? "true" : "false") + " }\n";
          // A scene that fails to load ends the whole run; warnings printed after a successful
          // grab leave the exit code alone.
          if (!scene.load(qml, {}, size)) {
            std::fprintf(stderr, "%s\n", qPrintable(scene.errors().join("\n")));
            return 1;
          }
          QTest::qWait(400);  // past the theme blend
          scene.settle();
          const QImage image = scene.grab();
          const QString name =
              QStringLiteral("%1-%2-%3-%4.png")
                  .arg(state.name, wide ? "wide" : "narrow", language, dark ? "dark" : "light");
          image.save(out.filePath(name));
          // Light goes in the top row and dark below it. The wide dark Arabic image, in column 1,
          // lands at x 1290, y 830.
          painter.drawImage(column * (size.width() + 10), dark ? size.height() + 10 : 0, image);
          for (const QString &warning : scene.errors())
            std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(warning));
        }
        ++column;
      }
      painter.end();
      sheet.save(out.filePath(
          QStringLiteral("sheet-%1-%2.png").arg(state.name, wide ? "wide" : "narrow")));
    }
  }
  return 0;
}
