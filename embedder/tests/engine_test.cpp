/*
 * Exercises an Engine from outside: its view and windows, the delegates that see top-level window
 * messages, plugin registration and shutdown. Two threads matter: the platform thread, where
 * delegates, channel handlers and plugin destructors run, and the test's own thread, where replies
 * and events arrive once the app task runner is drained. Fixture tests reach the platform side
 * through onPlatform() and use syncPlatform() between posting and checking. The shutdown tests
 * build their own Engine, so they can hold the platform thread or close the application at a
 * chosen moment.
 */
#include "embedder/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "channel_test_support.h"
#include "embedder/event_channel.h"
#include "embedder/event_channel_client.h"
#include "embedder/method_channel.h"

namespace corvane::embedder {
namespace {

using testing_support::EngineFixture;
using testing_support::Outcome;
using testing_support::Record;

// 0x484 is 1156 in decimal, the number the delegate test expects in its log once kWindowMessageApp
// is subtracted.
constexpr WindowMessage kFlush = kWindowMessageApp + 0x484;
constexpr WindowMessage kOther = kWindowMessageApp + 1;

class EngineWindowTest : public testing::Test, public EngineFixture {};

TEST_F(EngineWindowTest, ViewWindowBelongsToTheTopLevelWindow) {
  ASSERT_NE(engine.view(), nullptr);
  ASSERT_EQ(engine.registrar().view(), engine.view());
  Window *viewWindow = engine.view()->nativeWindow();
  ASSERT_NE(viewWindow, nullptr);
  // Code that holds just the view can climb to the top-level window this way; from the top-level
  // window itself the climb returns the same window.
  EXPECT_EQ(viewWindow->rootAncestor(), &engine.topLevelWindow());
  EXPECT_EQ(engine.topLevelWindow().rootAncestor(), &engine.topLevelWindow());
}

TEST(EngineWithoutView, GivesPluginsNoView) {
  Engine engine(std::make_shared<QueuedTaskRunner>(), Engine::Options{.withView = false});
  EXPECT_EQ(engine.view(), nullptr);
  EXPECT_EQ(engine.registrar().view(), nullptr);
}

TEST_F(EngineWindowTest, DelegatesSeeMessagesOnThePlatformThreadFirstAnswerWins) {
  // Delegates should run on the platform thread, but the lock keeps the log intact if one is
  // called elsewhere, so the test fails with an " off-thread" entry instead of a data race.
  std::mutex mutex;
  std::vector<std::string> seen;
  const auto note = [&](std::string text) {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(text) +
                   (engine.platformThread().isCurrentThread() ? "" : " off-thread"));
  };
  // Starting from -1 lets the check for an id of at least 0 show that registration really stored
  // one.
  int first = -1, second = -1;
  onPlatform([&] {
    first = engine.registrar().registerTopLevelWindowProcDelegate(
        [&](WindowHandle, WindowMessage message, WParam wparam, LParam) -> std::optional<LResult> {
          note("first " + std::to_string(message - kWindowMessageApp) + " " +
               std::to_string(wparam));
          // An answer ends the search, so kFlush stops here, while std::nullopt passes kOther on
          // to the second delegate.
          if (message == kFlush) return 0;
          return std::nullopt;
        });
    second = engine.registrar().registerTopLevelWindowProcDelegate(
        [&](WindowHandle window, WindowMessage message, WParam, LParam) -> std::optional<LResult> {
          note(std::string("second ") + std::to_string(message - kWindowMessageApp) +
               (window == &engine.topLevelWindow() ? "" : " wrong window"));
          return 0;
        });
  });
  EXPECT_GE(first, 0);
  EXPECT_NE(first, second);
  // The posting thread is neither the platform thread nor the test's, and the join makes sure both
  // messages are posted before syncPlatform().
  std::thread([&] {
    EXPECT_TRUE(engine.topLevelWindow().postMessage(kFlush, 5));
    EXPECT_TRUE(engine.topLevelWindow().postMessage(kOther));
  }).join();
  // Both messages must be through before the second delegate is removed, or "second 1" could be
  // missing.
  syncPlatform();
  onPlatform([&] { engine.registrar().unregisterTopLevelWindowProcDelegate(second); });
  engine.topLevelWindow().postMessage(kOther);
  syncPlatform();
  // kFlush with wparam 5 gives one entry, the first kOther one from each delegate, and the last
  // kOther one from the remaining delegate.
  EXPECT_EQ(seen, (std::vector<std::string>{"first 1156 5", "first 1 0", "second 1", "first 1 0"}));
}

TEST_F(EngineWindowTest, RefusedPostsReportFailure) {
  std::atomic<int> delivered{0};
  onPlatform([&] {
    engine.registrar().registerTopLevelWindowProcDelegate(
        [&](WindowHandle, WindowMessage, WParam, LParam) -> std::optional<LResult> {
          ++delivered;
          return 0;
        });
  });
  // A refused post is lost rather than kept for later: of the two posts below, the one made while
  // refusing never counts, so the total is 1.
  engine.topLevelWindow().refusePosts(true);
  EXPECT_FALSE(engine.topLevelWindow().postMessage(kFlush));
  engine.topLevelWindow().refusePosts(false);
  EXPECT_TRUE(engine.topLevelWindow().postMessage(kFlush));
  syncPlatform();
  EXPECT_EQ(delivered, 1);
}

// The pattern the plugin relies on: events made during a call are posted as a
// window message and sent by the delegate, so they reach the application
// after that call's reply.
TEST_F(EngineWindowTest, EventsPostedDuringACallArriveAfterItsReply) {
  // The stream handler fills this slot and the window delegate reads it. Each lambda holds its own
  // shared_ptr to the slot, so it lives as long as either of them and both see the sink that
  // arrives later.
  std::shared_ptr<std::unique_ptr<EventSink>> sink = std::make_shared<std::unique_ptr<EventSink>>();
  onPlatform([&] {
    EventChannel(engine.engineMessenger(), "vpn_platform/snapshots")
        .setStreamHandler(std::make_unique<StreamHandlerFunctions>(
            [sink](const EncodableValue &, std::unique_ptr<EventSink> events) {
              *sink = std::move(events);
              return std::nullopt;
            },
            nullptr));
    engine.registrar().registerTopLevelWindowProcDelegate(
        [sink](WindowHandle, WindowMessage message, WParam, LParam) -> std::optional<LResult> {
          if (message != kFlush) return std::nullopt;
          // The slot is empty until the application listens; a kFlush that comes earlier is
          // answered without sending an event.
          if (*sink) (*sink)->success(EncodableValue("connected"));
          return 0;
        });
    MethodChannel(engine.engineMessenger(), "vpn_platform")
        .setMethodCallHandler([this](const MethodCall &, std::unique_ptr<MethodResult> result) {
          // The post precedes the reply in the code, yet the event must arrive second: the
          // delegate cannot run until this handler gives the platform thread back.
          engine.view()->nativeWindow()->rootAncestor()->postMessage(kFlush);
          result->success(EncodableValue("reply"));
        });
  });
  std::vector<std::string> order;
  EventChannelClient snapshots(engine.appMessenger(), "vpn_platform/snapshots");
  snapshots.listen(EncodableValue(), {[&](const EncodableValue &event) {
                                        order.push_back("event " + event.asString());
                                      },
                                      nullptr, nullptr});
  // Lets the listen request be handled first, so the sink is in its slot before "connect" is
  // called.
  syncPlatform();
  MethodChannel(engine.appMessenger(), "vpn_platform")
      .invokeMethod("connect", EncodableValue(),
                    std::make_unique<MethodResultFunctions>(
                        [&](const EncodableValue &value) { order.push_back(value.asString()); },
                        nullptr, nullptr));
  ASSERT_TRUE(app->runUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"reply", "event connected"}));
  snapshots.cancel();
  engine.shutdown();
}

// Notes its destruction in a shared log.
class RecordingPlugin : public Plugin {
 public:
  // The log is shared because it is written from the destructor, but the thread is held by
  // reference and must outlive the plugin.
  RecordingPlugin(std::string name, std::shared_ptr<std::vector<std::string>> log,
                  PlatformThread &thread)
      : name_(std::move(name)), log_(std::move(log)), thread_(thread) {}
  ~RecordingPlugin() override {
    log_->push_back(name_ + " destroyed" + (thread_.isCurrentThread() ? "" : " off-thread"));
  }

 private:
  std::string name_;
  std::shared_ptr<std::vector<std::string>> log_;
  PlatformThread &thread_;
};

TEST(EngineShutdown, AnswersQueuedCallsThenDestroysPluginsNewestFirstOnThePlatformThread) {
  auto app = std::make_shared<QueuedTaskRunner>();
  Engine engine(app);
  auto log = std::make_shared<std::vector<std::string>>();
  ASSERT_TRUE(engine.registerPlugins([&](PluginRegistrar &registrar) {
    registrar.addPlugin(std::make_unique<RecordingPlugin>("older", log, engine.platformThread()));
    registrar.addPlugin(std::make_unique<RecordingPlugin>("newer", log, engine.platformThread()));
    MethodChannel(*registrar.messenger(), "vpn_platform")
        .setMethodCallHandler([log](const MethodCall &call, std::unique_ptr<MethodResult> result) {
          log->push_back("call " + call.method);
          result->success(EncodableValue(call.method));
        });
  }));

  // Hold the platform thread so the calls are still queued when shutdown
  // begins.
  std::promise<void> gate;
  // A shared_future can be copied, unlike a plain future, which keeps the posted lambda copyable.
  engine.platformThread().post([opened = gate.get_future().share()] { opened.wait(); });
  MethodChannel channel(engine.appMessenger(), "vpn_platform");
  auto first = std::make_shared<Outcome>();
  auto second = std::make_shared<Outcome>();
  channel.invokeMethod("disconnect", EncodableValue(), Record(first));
  channel.invokeMethod("getConnectionSnapshot", EncodableValue(), Record(second));
  // shutdown() below occupies the test's thread while the platform thread is held, so the gate
  // needs a third thread. It posts empty tasks until post() returns false, which shows that
  // shutdown has begun, and only then releases the queued calls.
  std::thread opener([&] {
    while (engine.platformThread().post([] {})) std::this_thread::yield();
    gate.set_value();
  });
  engine.shutdown();
  opener.join();

  // Calls queued before shutdown are still answered, and the plugins go afterwards in reverse
  // order of registration. An " off-thread" suffix would also fail this comparison.
  EXPECT_EQ(*log, (std::vector<std::string>{"call disconnect", "call getConnectionSnapshot",
                                            "newer destroyed", "older destroyed"}));
  EXPECT_EQ(engine.registrar().pluginCount(), 0u);
  // The replies were produced during shutdown but wait in the application's queue until it is
  // drained here.
  app->runPending();
  EXPECT_EQ(first->kind, Outcome::Kind::Success);
  EXPECT_EQ(second->value, EncodableValue("getConnectionSnapshot"));

  // A call made after shutdown still gets an answer, NotImplemented, so the caller is not left
  // waiting.
  auto late = std::make_shared<Outcome>();
  channel.invokeMethod("initialize", EncodableValue(), Record(late));
  app->runPending();
  EXPECT_EQ(late->kind, Outcome::Kind::NotImplemented);
  EXPECT_FALSE(engine.registerPlugins([](PluginRegistrar &) {}));
  engine.shutdown();
}

TEST(EngineShutdown, EventsToAClosedApplicationAreDropped) {
  auto app = std::make_shared<QueuedTaskRunner>();
  Engine engine(app);
  std::vector<std::string> seen;
  EventChannelClient client(engine.appMessenger(), "vpn_platform/logs");
  std::shared_ptr<std::unique_ptr<EventSink>> sink = std::make_shared<std::unique_ptr<EventSink>>();
  engine.registerPlugins([sink](PluginRegistrar &registrar) {
    EventChannel(*registrar.messenger(), "vpn_platform/logs")
        .setStreamHandler(std::make_unique<StreamHandlerFunctions>(
            [sink](const EncodableValue &, std::unique_ptr<EventSink> events) {
              *sink = std::move(events);
              return std::nullopt;
            },
            nullptr));
  });
  client.listen(EncodableValue(),
                {[&](const EncodableValue &) { seen.push_back("event"); }, nullptr, nullptr});
  // This task is queued behind the listen request, so once it has run the sink is in its slot.
  std::promise<void> listened;
  engine.platformThread().post([&] { listened.set_value(); });
  listened.get_future().wait();
  app->close();
  std::promise<void> sent;
  engine.platformThread().post([&] {
    (*sink)->success(EncodableValue("nobody hears this"));
    // Destroys the sink on the platform thread, where it was used, instead of leaving that to
    // whichever lambda lets go of the slot last.
    sink->reset();
    sent.set_value();
  });
  sent.get_future().wait();
  engine.shutdown();
  // Zero covers the whole queue: neither the event nor an earlier reply to the listen request may
  // run once the application is closed.
  EXPECT_EQ(app->runPending(), 0u);
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace corvane::embedder
