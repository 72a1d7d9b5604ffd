#include "client/ui/shell/incubation_slices.h"

#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QTimer>

namespace corvane::shell {
namespace {

// Qt's own controller for a window without a render thread builds 10 ms at a stretch, and a
// frame often falls in the same turn of the loop: together they held the loop past 16 ms while
// a large list's rows were built. Here a slice is 4 ms, and 1 ms passes between slices, so the
// loop serves its other events in between.
class SlicedIncubationController : public QObject, public QQmlIncubationController {
 public:
  explicit SlicedIncubationController(QQmlEngine *engine) : QObject(engine) {
    // Precise: a coarse 1 ms timer may wait several.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      incubateFor(kSliceMs);
      if (incubatingObjectCount() == 0) timer_.stop();
    });
  }

 protected:
  void incubatingObjectCountChanged(int count) override {
    if (count > 0 && !timer_.isActive()) timer_.start();
  }

 private:
  static constexpr int kSliceMs = 4;
  QTimer timer_;
};

}  // namespace

void buildInShortSlices(QQmlEngine &engine) {
  // The engine keeps the controller it is given until another replaces it; a controller
  // destroyed first takes itself off the engine.
  engine.setIncubationController(new SlicedIncubationController(&engine));
}

}  // namespace corvane::shell
