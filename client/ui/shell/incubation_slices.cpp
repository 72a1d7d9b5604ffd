#include "client/ui/shell/incubation_slices.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace corvane::shell {
namespace {

// Qt's own controller for a window without a render thread builds 10 ms at a stretch, and a
// frame often falls in the same turn of the loop: together they held the loop past 16 ms while
// a large list's rows were built. Here a slice is 3 ms, and a slice waits 1 ms after the last
// slice and after the last frame, so the loop serves its other events between any two of them
// and a slice with the frame that follows it stays well within a frame's time.
class SlicedIncubationController : public QObject, public QQmlIncubationController {
 public:
  explicit SlicedIncubationController(QQmlEngine *engine) : QObject(engine) {
    // Precise: a coarse 1 ms timer may wait several. Single shot, started again once a slice
    // is over: a repeating timer is already due again by then and builds another slice before
    // the loop has served what waited.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      incubateFor(kSliceMs);
      if (incubatingObjectCount() > 0) timer_.start();
    });
  }

 protected:
  void incubatingObjectCountChanged(int count) override {
    if (count == 0 || timer_.isActive()) return;
    watchFrames();
    timer_.start();
  }

 private:
  // Every window's frame holds the same loop. Looked for once something is to be built: the
  // controller is set before the windows exist.
  void watchFrames() {
    watched_.erase(std::remove(watched_.begin(), watched_.end(), nullptr), watched_.end());
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
      auto *quick = qobject_cast<QQuickWindow *>(window);
      if (quick == nullptr ||
          std::find(watched_.begin(), watched_.end(), quick) != watched_.end()) {
        continue;
      }
      watched_.emplace_back(quick);
      QObject::connect(quick, &QQuickWindow::frameSwapped, this, [this] {
        if (timer_.isActive()) timer_.start();
      });
    }
  }

  static constexpr int kSliceMs = 3;
  QTimer timer_;
  std::vector<QPointer<QQuickWindow>> watched_;
};

}  // namespace

void buildInShortSlices(QQmlEngine &engine) {
  // The engine keeps the controller it is given until another replaces it; a controller
  // destroyed first takes itself off the engine.
  engine.setIncubationController(new SlicedIncubationController(&engine));
}

}  // namespace corvane::shell
