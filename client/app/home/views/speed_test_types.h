#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "client/app/home/speed_test/speed_test_model.h"

namespace corvane::views {

// The speed-test engine knows nothing of QML; the page reads its model as `SpeedTestModel`.
struct SpeedTestModelForeign {
  Q_GADGET
  QML_FOREIGN(corvane::speed_test::SpeedTestModel)
  QML_NAMED_ELEMENT(SpeedTestModel)
};

}  // namespace corvane::views
