#include "client/ui/shell/window_ahead.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>

#include <iterator>

#include "client/ui/shell/shell_module.h"

namespace corvane::shell {
namespace {

struct Face {
  const char *family;
  QFont::Weight weight;
  int pixelSize;
};

// The faces the desktop dashboard's first frame draws, in the order its texts ask for them.
// One missing here is only made later, when its text is laid out; one the frame does not
// draw costs one font engine made while the loader thread works anyway.
constexpr Face kFirstFrameFaces[] = {
    {"Plus Jakarta Sans", QFont::Normal, 14},       {"Material Icons Round", QFont::Normal, 20},
    {"Material Icons Outlined", QFont::Normal, 20}, {"Plus Jakarta Sans", QFont::Bold, 14},
    {"Plus Jakarta Sans", QFont::Bold, 16},         {"Plus Jakarta Sans", QFont::Medium, 14},
    {"Material Icons", QFont::Normal, 20},          {"Plus Jakarta Sans", QFont::Bold, 11},
    {"Plus Jakarta Sans", QFont::ExtraBold, 16},    {"Plus Jakarta Sans", QFont::ExtraBold, 11},
    {"Material Icons", QFont::Normal, 16},          {"Plus Jakarta Sans", QFont::Black, 9},
    {"Material Icons", QFont::Normal, 22},          {"Plus Jakarta Sans", QFont::Normal, 12},
    {"Material Icons", QFont::Normal, 12},          {"Material Icons Outlined", QFont::Normal, 14},
    {"Material Icons", QFont::Normal, 38},          {"Plus Jakarta Sans", QFont::DemiBold, 14},
    {"Material Icons Round", QFont::Normal, 16},    {"Material Icons Round", QFont::Normal, 17},
    {"Material Icons Outlined", QFont::Normal, 17}, {"Plus Jakarta Sans", QFont::Bold, 13},
    {"Material Icons Round", QFont::Normal, 32},    {"Material Icons Round", QFont::Normal, 18},
    {"Plus Jakarta Sans", QFont::Normal, 16},       {"Plus Jakarta Sans", QFont::Bold, 12},
};

constexpr char kFirstPageUrl[] = "qrc:/qt/qml/Corvane/Dashboard/DashboardPage.qml";

void makeFontEngine(const Face &face) {
  QFont font(QString::fromLatin1(face.family));
  font.setPixelSize(face.pixelSize);
  font.setWeight(face.weight);
  // Asking for a metric makes the engine; it stays in this thread's font cache.
  (void)QFontMetricsF(font).height();
}

}  // namespace

void compileWindowAhead(QQmlEngine &engine) {
  QQmlComponent window(&engine, QUrl(QString::fromLatin1(kAppWindowUrl)),
                       QQmlComponent::Asynchronous);
  QQmlComponent page(&engine, QUrl(QString::fromLatin1(kFirstPageUrl)),
                     QQmlComponent::Asynchronous);
  // The loader thread hands each imported module's set-up to this thread, so one font engine
  // at a time, with the events handled between them.
  constexpr auto kEvents = QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers;
  std::size_t next = 0;
  while (window.isLoading() || page.isLoading()) {
    if (next < std::size(kFirstFrameFaces)) {
      makeFontEngine(kFirstFrameFaces[next++]);
      QCoreApplication::processEvents(kEvents);
    } else {
      QCoreApplication::processEvents(kEvents | QEventLoop::WaitForMoreEvents);
    }
  }
  for (; next < std::size(kFirstFrameFaces); ++next) makeFontEngine(kFirstFrameFaces[next]);
}

}  // namespace corvane::shell
