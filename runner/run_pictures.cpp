// corvane_run_pictures: CorvaneVPN exactly as its runner builds it (the plugin beside it, the
// service of the environment, the built-in API address), driven for scripts/run's headless
// pictures. Once start-up has settled the dashboard is saved; then the connect toggle is
// pressed, and once the dashboard shows the connection with its public address a second
// picture is saved; the toggle is pressed again and the program ends once disconnected.
//
//   corvane_run_pictures STARTUP.png CONNECTED.png
//
// Prints each picture's path and the public address shown; exits 1 when a step did not come.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

#include "client/app/home/face/home_page_face.h"
#include "runner/application.h"
#include "runner/desktop_runner.h"
#include "runner/runner_options.h"
#include "runner/termination_signals.h"

namespace {

using namespace corvane;

// Time each step may take: start-up, the connect with its verification, the disconnect.
constexpr int kStepLimitMs = 90000;

QQuickItem *findShown(QQuickItem *under, const QString &name) {
  if (under == nullptr || !under->isVisible()) return nullptr;
  if (under->objectName() == name) return under;
  for (QQuickItem *child : under->childItems())
    if (QQuickItem *found = findShown(child, name)) return found;
  return nullptr;
}

class PictureRun {
 public:
  PictureRun(QString startup, QString connected, std::weak_ptr<app::AppComposition> &handle,
             QQmlApplicationEngine &qml)
      : startup_(std::move(startup)),
        connected_(std::move(connected)),
        handle_(handle),
        qml_(qml) {}

  void begin() {
    after([this] { return settled(); },
          [this] {
            if (!save(startup_)) return;
            press();
            after(
                [this] {
                  home::HomePageFace *face = this->face();
                  return face != nullptr && face->connectionStateName() == "connected" &&
                         !face->publicIp().isEmpty() && !face->publicIpChecking();
                },
                [this] {
                  std::printf("public address %s\n", qPrintable(face()->publicIp()));
                  if (!save(connected_)) return;
                  press();
                  after([this] { return face()->connectionStateName() == "disconnected"; },
                        [] { QCoreApplication::exit(0); }, "the disconnect");
                },
                "the connection");
          },
          "start-up");
  }

 private:
  home::HomePageFace *face() const {
    const std::shared_ptr<app::AppComposition> composition = handle_.lock();
    return composition ? composition->face() : nullptr;
  }
  QQuickWindow *window() const {
    return qml_.rootObjects().isEmpty() ? nullptr
                                        : qobject_cast<QQuickWindow *>(qml_.rootObjects()[0]);
  }
  bool settled() const {
    home::HomePageFace *face = this->face();
    return window() != nullptr && face != nullptr && face->started() &&
           face->catalogStatus() != "loading" &&
           findShown(window()->contentItem(), "corvane-connect-toggle") != nullptr;
  }

  // A real click in the middle of the toggle, as a user's.
  void press() {
    QQuickItem *toggle = findShown(window()->contentItem(), "corvane-connect-toggle");
    if (toggle == nullptr) {
      fail("no connect toggle on the dashboard");
      return;
    }
    const QPointF centre = toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2));
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, centre, centre, window()->mapToGlobal(centre), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      QCoreApplication::sendEvent(window(), &event);
    }
  }

  bool save(const QString &path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QDir().mkpath(QFileInfo(absolute).absolutePath());
    const QImage image = window()->grabWindow();
    if (image.isNull() || !image.save(absolute)) {
      fail("could not save " + absolute);
      return false;
    }
    std::printf("picture saved to %s\n", qPrintable(absolute));
    std::fflush(stdout);
    return true;
  }

  static void fail(const QString &why) {
    std::fprintf(stderr, "corvane_run_pictures: %s\n", qPrintable(why));
    QCoreApplication::exit(1);
  }

  // Runs `then` once `ready` holds, a few frames later so the state is drawn, animations
  // included; fails after the step's limit.
  void after(std::function<bool()> ready, std::function<void()> then, const char *step) {
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [this, ready, then, step, elapsed, poll] {
      if (ready()) {
        QTimer::singleShot(800, qApp, [this, ready, then, step] {
          if (ready())
            then();
          else
            after(ready, then, step);
        });
        *poll = nullptr;
        return;
      }
      if (elapsed->elapsed() > kStepLimitMs) {
        home::HomePageFace *face = this->face();
        fail(QStringLiteral("%1 did not come within %2 s (state %3, failure \"%4\")")
                 .arg(QString::fromLatin1(step))
                 .arg(kStepLimitMs / 1000)
                 .arg(face ? face->connectionStateName() : QStringLiteral("none"))
                 .arg(face ? face->connectFailure().value("detail").toString() : QString()));
        *poll = nullptr;
        return;
      }
      QTimer::singleShot(100, qApp, [poll] {
        if (*poll) (*poll)();
      });
    };
    (*poll)();
  }

  QString startup_;
  QString connected_;
  std::weak_ptr<app::AppComposition> &handle_;
  QQmlApplicationEngine &qml_;
};

}  // namespace

int main(int argc, char **argv) {
  QGuiApplication application(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("CorvaneVPN"));
  QGuiApplication::setOrganizationName(QStringLiteral("CorvaneVPN"));
  QGuiApplication::setApplicationDisplayName(QStringLiteral("CorvaneVPN"));
  const QStringList arguments = QGuiApplication::arguments();
  if (arguments.size() != 3) {
    std::fprintf(stderr, "usage: corvane_run_pictures STARTUP.png CONNECTED.png\n");
    return 2;
  }

  const runner::TerminationSignals terminations;
  runner::DesktopRunner desktop(
      runner::RunnerOptions{},
      runner::defaultPluginPath(QGuiApplication::applicationDirPath().toStdString()));
  std::weak_ptr<app::AppComposition> composition;
  const runner::ApplicationFactory built = runner::compositionFactory(composition);
  std::unique_ptr<PictureRun> pictures;
  const runner::ApplicationFactory factory = [&](runner::RunnerServices &services,
                                                 QQmlApplicationEngine &qml) {
    std::shared_ptr<void> made = built(services, qml);
    pictures = std::make_unique<PictureRun>(arguments[1], arguments[2], composition, qml);
    QTimer::singleShot(0, qApp, [&pictures] { pictures->begin(); });
    return made;
  };
  const int code = desktop.run(factory, runner::startupSettled(composition));
  pictures.reset();
  return code;
}
