#include <QGuiApplication>
#include <gtest/gtest.h>

// Tests that await QCoro tasks or talk to QtNetwork need one application object
// for the whole run; the cases drive its event loop themselves.
int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
