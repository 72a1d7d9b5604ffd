#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "client/vpn_platform/qt_task_runner.h"
#include "embedder/messenger_link.h"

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

// The exit cases run in a child process: the application object has to go while
// work is still queued, and a hang there must fail the case, not stall the run.
constexpr char kExitCase[] = "CORVANE_QT_EXIT_CASE";

// Watched from an exit handler, after the application object is gone.
std::weak_ptr<int> queuedWork;

void reportQueuedWorkAtExit() {
  std::atexit([] {
    std::printf(queuedWork.expired() ? "queued work dropped\n" : "queued work kept\n");
    std::fflush(stdout);
  });
}

// Leaves work queued that holds the last reference to the runners, and returns
// to main, which ends the application with the work still queued.
TEST(QtTaskRunnerExitChild, LeavesWorkQueued) {
  const char *name = std::getenv(kExitCase);
  if (name == nullptr) GTEST_SKIP() << "runs only as a child of the exit tests";
  const std::string exitCase = name;
  auto token = std::make_shared<int>(0);
  queuedWork = token;
  reportQueuedWorkAtExit();
  if (exitCase == "runner") {
    // Only the first task keeps the runner, so dropping it ends the runner while
    // the second is still queued for it.
    auto runner = std::make_shared<QtTaskRunner>();
    ASSERT_TRUE(runner->post([runner, token] { std::printf("queued task ran\n"); }));
    ASSERT_TRUE(runner->post([token] { std::printf("queued task ran\n"); }));
  } else if (exitCase == "reply") {
    // A message each way, both with a reply still owed; the queued messages
    // hold both sides of the link and so both runners.
    auto link = std::make_unique<embedder::MessengerLink>(std::make_shared<QtTaskRunner>(),
                                                          std::make_shared<QtTaskRunner>());
    link->engineMessenger().setMessageHandler(
        "ask", [](embedder::Bytes, embedder::BinaryReply) { std::printf("queued task ran\n"); });
    link->appMessenger().setMessageHandler(
        "ask", [](embedder::Bytes, embedder::BinaryReply) { std::printf("queued task ran\n"); });
    link->appMessenger().send("ask", embedder::Bytes{1},
                              [token](embedder::Bytes) { std::printf("queued task ran\n"); });
    link->engineMessenger().send("ask", embedder::Bytes{2},
                                 [token](embedder::Bytes) { std::printf("queued task ran\n"); });
    link.reset();
  } else {
    FAIL() << "unknown exit case " << exitCase;
  }
}

TEST(QtTaskRunnerTest, TheApplicationEndsWithWorkStillQueued) {
  for (const char *exitCase : {"runner", "reply"}) {
    SCOPED_TRACE(exitCase);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kExitCase, exitCase);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=QtTaskRunnerExitChild.LeavesWorkQueued")});
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool exited = child.waitForFinished(30000);
    if (!exited) {
      child.kill();
      child.waitForFinished(5000);
    }
    const QByteArray output = child.readAllStandardOutput();
    if (!exited) {
      ADD_FAILURE() << "the child hung at exit:\n" << output.toStdString();
      continue;
    }
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("queued work dropped\n")) << output.toStdString();
    EXPECT_FALSE(output.contains("queued task ran")) << output.toStdString();
  }
}

}  // namespace
}  // namespace corvane::platform
