/*
 * Runs the platform's snapshot, log and network path streams over a real link with two threads.
 * PluginStream plays the plugin and touches its state only on the platform thread, while Received
 * collects what the app side gets and notes whether it came on the Qt thread. Events cross between
 * the threads as queued work, so a test sends first and then waits in the Qt event loop until the
 * expected number has arrived. Anything checked without a wait must already be settled at that
 * point.
 */
#include <gtest/gtest.h>

#include <QThread>

#include "client/vpn_platform/method_channel_vpn_platform.h"
#include "client/vpn_platform/tests/platform_test_link.h"
#include "client/vpn_platform/vpn_platform_errors.h"
#include "embedder/event_channel.h"

namespace corvane::platform {
namespace {

using domain::VpnConnectionSnapshot;
using domain::VpnConnectionStage;
using embedder::EncodableList;
using embedder::EncodableMap;
using embedder::EncodableValue;

// The plugin side of one event channel: keeps the sink of the current
// listener and counts listen and cancel requests (all on the platform thread).
class PluginStream {
 public:
  // Waits until the handler is registered, so a listener attached afterwards finds it. The link is
  // held by reference and must outlive this object, as the fixture's member does.
  PluginStream(testing::PlatformTestLink &link, const char *channel)
      : link_(link), channel_(channel) {
    link.onPlatformThread([this, channel] {
      embedder::EventChannel(link_.engineMessenger(), channel)
          .setStreamHandler(std::make_unique<embedder::StreamHandlerFunctions>(
              [this](const EncodableValue &, std::unique_ptr<embedder::EventSink> sink)
                  -> std::optional<embedder::StreamHandlerError> {
                ++listens_;
                // The sink is stored before the initial events go out, and they go out within the
                // listen request itself, so they precede anything passed to send.
                sink_ = std::move(sink);
                for (const EncodableValue &event : onListen_) sink_->success(event);
                return std::nullopt;
              },
              [this](const EncodableValue &) -> std::optional<embedder::StreamHandlerError> {
                ++cancels_;
                // From here until the next listen there is no sink, so send and sendError must not
                // be called.
                sink_.reset();
                return std::nullopt;
              }));
    });
  }

  // The registered handlers capture this. Removing them on the platform thread, and waiting for
  // it, means none of them can be running when the members are destroyed.
  ~PluginStream() {
    link_.onPlatformThread([this] {
      embedder::EventChannel(link_.engineMessenger(), channel_).setStreamHandler(nullptr);
    });
  }

  // Events the plugin sends as soon as a listener arrives (the current state).
  void sendOnListen(std::vector<EncodableValue> events) {
    link_.onPlatformThread([&] { onListen_ = std::move(events); });
  }
  // Needs a current listener, because sink_ is used unchecked. Capturing events by reference is
  // fine since onPlatformThread returns only after the task has run.
  void send(std::vector<EncodableValue> events) {
    link_.onPlatformThread([&] {
      for (const EncodableValue &event : events) sink_->success(event);
    });
  }
  void sendError(std::string code, std::string message) {
    link_.onPlatformThread([&] { sink_->error(code, message); });
  }
  // Reads the counter on the thread that writes it, so no lock is needed.
  int listens() {
    int n = 0;
    link_.onPlatformThread([&] { n = listens_; });
    return n;
  }
  int cancels() {
    int n = 0;
    link_.onPlatformThread([&] { n = cancels_; });
    return n;
  }

 private:
  testing::PlatformTestLink &link_;
  const char *channel_;
  std::unique_ptr<embedder::EventSink> sink_;
  std::vector<EncodableValue> onListen_;
  int listens_ = 0;
  int cancels_ = 0;
};

// Collects events and errors separately, so their order relative to each other is not recorded.
// The handlers capture this; tests declare it before the subscription, which is then destroyed
// first.
template <typename T>
struct Received {
  std::vector<T> events;
  std::vector<std::string> errors;
  bool allOnQtThread = true;

  VpnStreamSubscription attach(VpnEventStream<T> &stream) {
    return stream.listen(
        [this](const T &event) {
          allOnQtThread = allOnQtThread && QThread::currentThread() == qApp->thread();
          events.push_back(event);
        },
        [this](std::exception_ptr error) {
          // Keeps plugin errors, stored as "code: message", apart from conversion failures, stored
          // as "type error". Another exception type would escape the handler and fail the test.
          try {
            std::rethrow_exception(error);
          } catch (const PlatformException &e) {
            errors.push_back(e.code() + ": " + e.message());
          } catch (const domain::VpnTypeError &) {
            errors.push_back("type error");
          }
        });
  }
  // Counts errors as well as events, since a bad event yields an error instead of a record.
  // qWaitFor processes Qt events while it waits, which is what lets deliveries run; false means
  // the count was not reached in 5 seconds.
  bool waitFor(size_t count) {
    return QTest::qWaitFor([&] { return events.size() + errors.size() >= count; }, 5000);
  }
};

// Fixed clock reading, so the time given to a log line without a timestamp can be compared
// exactly.
const VpnLogTime kNow{std::chrono::milliseconds(1'700'000'000'000)};

class PlatformStreamsTest : public ::testing::Test {
 protected:
  testing::PlatformTestLink link;
  // Declared after link so that it is destroyed first, while the messenger it was given still
  // exists.
  MethodChannelVpnPlatform platform{link.appMessenger(), [] { return kNow; }};
};

TEST_F(PlatformStreamsTest, SnapshotsArriveInOrderOnTheQtThreadStartingWithTheCurrentOne) {
  PluginStream plugin(link, kSnapshotsChannel);
  plugin.sendOnListen({EncodableMap{{"stage", "disconnected"}}});
  auto stream = platform.watchConnectionSnapshots();
  Received<VpnConnectionSnapshot> received;
  auto subscription = received.attach(stream);
  // The list in the middle is not a map and becomes the one error. With the snapshot sent on
  // listen that makes four events and one error, the five waited for below.
  plugin.send({
      EncodableMap{{"stage", "preparing"}, {"activeProfileId", "srv-1"}},
      EncodableMap{{"stage", "connecting"}, {"activeProfileId", "srv-1"}},
      EncodableList{"connected"},
      EncodableMap{{"stage", "connected"},
                   {"activeProfileId", "srv-1"},
                   {"connectedAtEpochMillis", std::int64_t{1712345678901}}},
  });
  ASSERT_TRUE(received.waitFor(5));
  EXPECT_TRUE(received.allOnQtThread);
  std::vector<VpnConnectionStage> stages;
  for (const auto &s : received.events) stages.push_back(s.stage);
  EXPECT_EQ(stages, (std::vector{VpnConnectionStage::disconnected, VpnConnectionStage::preparing,
                                 VpnConnectionStage::connecting, VpnConnectionStage::connected}));
  EXPECT_EQ(received.events.back().connectedAtEpochMillis, 1712345678901);
  EXPECT_EQ(received.errors, std::vector<std::string>{"type error"});
}

TEST_F(PlatformStreamsTest, LogLinesConvertAndABadLineDoesNotStopTheStream) {
  PluginStream plugin(link, kLogsChannel);
  plugin.sendOnListen({EncodableMap{{"level", "debug"},
                                    {"message", "Windows VPN bridge initialized."},
                                    {"timestamp", std::int64_t{1712000000000}}}});
  auto stream = platform.watchLogs();
  Received<VpnLogEntry> received;
  auto subscription = received.attach(stream);
  // The number as message is a type error. The second line lacks a level and gets "info", and its
  // 1500.7 is cut to 1500 ms; the third has no timestamp and gets kNow.
  plugin.send({
      EncodableMap{{"level", "info"}, {"message", 42}},
      EncodableMap{{"message", "no level"}, {"timestamp", 1500.7}},
      EncodableMap{{"level", "warn"}, {"message", "no time"}},
  });
  ASSERT_TRUE(received.waitFor(4));
  EXPECT_TRUE(received.allOnQtThread);
  EXPECT_EQ(received.errors, std::vector<std::string>{"type error"});
  EXPECT_EQ(received.events, (std::vector<VpnLogEntry>{
                                 {"debug", "Windows VPN bridge initialized.",
                                  VpnLogTime(std::chrono::milliseconds(1712000000000))},
                                 {"info", "no level", VpnLogTime(std::chrono::milliseconds(1500))},
                                 {"warn", "no time", kNow},
                             }));
}

TEST_F(PlatformStreamsTest, NetworkPathsConvertAndPluginErrorsReachTheListener) {
  PluginStream plugin(link, kNetworkPathChannel);
  auto stream = platform.watchNetworkPath();
  Received<VpnNetworkPathSnapshot> received;
  auto subscription = received.attach(stream);
  plugin.send({EncodableMap{{"status", "satisfied"},
                            {"isReachable", true},
                            {"interfaceType", "wired"},
                            {"isExpensive", false},
                            {"isConstrained", false},
                            {"timestampEpochMillis", std::int64_t{1712000000000}}}});
  plugin.sendError("network_monitor_failed", "Interface notifications are unavailable.");
  // Status names match case-sensitively, so "Unsatisfied" reads as unknown, and the text "true" is
  // not the boolean true. The result equals a default snapshot, not an error.
  plugin.send({EncodableMap{{"status", "Unsatisfied"}, {"isReachable", "true"}}});
  ASSERT_TRUE(received.waitFor(3));
  EXPECT_EQ(
      received.errors,
      std::vector<std::string>{"network_monitor_failed: Interface notifications are unavailable."});
  ASSERT_EQ(received.events.size(), 2u);
  // The event's timestamp has no field in the snapshot, and the last value is empty because no
  // networkIdentity was sent.
  EXPECT_EQ(received.events[0], (VpnNetworkPathSnapshot{VpnNetworkPathStatus::satisfied, true,
                                                        "wired", false, false, std::nullopt}));
  EXPECT_EQ(received.events[1], VpnNetworkPathSnapshot{});
}

TEST_F(PlatformStreamsTest, ListenersShareOneListenAndTheLastCancelReachesThePlugin) {
  PluginStream plugin(link, kSnapshotsChannel);
  auto stream = platform.watchConnectionSnapshots();
  Received<VpnConnectionSnapshot> first, second;
  auto a = first.attach(stream);
  auto b = second.attach(stream);
  plugin.send({EncodableMap{{"stage", "connected"}}});
  ASSERT_TRUE(first.waitFor(1));
  ASSERT_TRUE(second.waitFor(1));
  EXPECT_EQ(plugin.listens(), 1);
  a.cancel();
  // One listener is left, so the stream has not cancelled its source.
  EXPECT_EQ(plugin.cancels(), 0);
  b.cancel();
  // The cancel is handled on the platform thread, so the count is polled instead of read once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return plugin.cancels() == 1; }, 5000));

  // A later listener on a new stream starts the channel again.
  auto again = platform.watchConnectionSnapshots();
  Received<VpnConnectionSnapshot> third;
  auto c = third.attach(again);
  // The send below needs the sink that this second listen brings.
  EXPECT_TRUE(QTest::qWaitFor([&] { return plugin.listens() == 2; }, 5000));
  plugin.send({EncodableMap{{"stage", "disconnecting"}}});
  ASSERT_TRUE(third.waitFor(1));
  EXPECT_EQ(third.events[0].stage, VpnConnectionStage::disconnecting);
  EXPECT_EQ(first.events.size(), 1u);
}

TEST_F(PlatformStreamsTest, ReplacingASubscriptionWithANewStreamKeepsTheChannelListening) {
  PluginStream plugin(link, kLogsChannel);
  Received<VpnLogEntry> first, second;
  auto oldStream = platform.watchLogs();
  auto subscription = first.attach(oldStream);
  auto newStream = platform.watchLogs();
  // The new listener exists before the old one is cancelled.
  subscription = second.attach(newStream);
  EXPECT_EQ(plugin.listens(), 1);
  // Stops the test here on failure, because a cancel would have reset the sink that send uses.
  ASSERT_EQ(plugin.cancels(), 0);
  plugin.send({EncodableMap{{"level", "info"}, {"message", "still here"}}});
  ASSERT_TRUE(second.waitFor(1));
  EXPECT_EQ(second.events[0].message, "still here");
  EXPECT_TRUE(first.events.empty());

  // Now the last listener on the channel goes, so the plugin does see a cancel.
  subscription.cancel();
  EXPECT_TRUE(QTest::qWaitFor([&] { return plugin.cancels() == 1; }, 5000));
}

}  // namespace
}  // namespace corvane::platform
