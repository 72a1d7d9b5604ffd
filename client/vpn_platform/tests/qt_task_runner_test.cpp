#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <thread>

#include "client/vpn_platform/qt_task_runner.h"

namespace corvane::platform {
namespace {

TEST(QtTaskRunnerTest, RunsWorkFromAnyThreadOnTheQtThreadInOrder) {
  QtTaskRunner runner;
  std::vector<int> order;
  bool allOnQtThread = true;
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(runner.post([&, i] {
        allOnQtThread = allOnQtThread && QThread::currentThread() == qApp->thread();
        order.push_back(i);
      }));
    }
  });
  poster.join();
  EXPECT_TRUE(order.empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 50; }, 5000));
  EXPECT_TRUE(allOnQtThread);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(QtTaskRunnerTest, PostFromTheQtThreadNeverRunsInline) {
  QtTaskRunner runner;
  bool ran = false;
  runner.post([&] { ran = true; });
  EXPECT_FALSE(ran);
  QCoreApplication::processEvents();
  EXPECT_TRUE(ran);
}

TEST(QtTaskRunnerTest, WorkQueuedAtDestructionIsDroppedUnrun) {
  bool ran = false;
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  {
    QtTaskRunner runner;
    runner.post([&ran, token] { ran = true; });
    token.reset();
  }
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace corvane::platform
