/*
 * Checks an event stream from both ends: a serving handler on the platform thread, whose requests
 * and sink are kept in Server, and an EventChannelClient on the test's thread. Requests travel to
 * the platform side and events travel back through the app queue, so each test acts, calls
 * settle(), and then compares what either side recorded. Server is reached through onPlatform()
 * while messages may be in flight. The last suite skips the client and sends the underlying method
 * calls directly, to pin down the answers to "listen" and "cancel".
 */
#include "embedder/event_channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "channel_test_support.h"
#include "embedder/event_channel_client.h"
#include "embedder/method_channel.h"

namespace corvane::embedder {
namespace {

using testing_support::EngineFixture;
using testing_support::Outcome;
using testing_support::Record;

// The serving side's view: what it was asked, and the sink it holds. Touched
// on the platform thread only.
struct Server {
  std::vector<std::string> calls;
  std::unique_ptr<EventSink> sink;
  // Returned as the handler's answer: empty accepts the request, a value refuses it with that
  // error.
  std::optional<StreamHandlerError> refuseListen;
  std::optional<StreamHandlerError> refuseCancel;
  // Updated with &=, so a single call on the wrong thread leaves it false for the rest of the
  // test.
  bool onPlatformThread = true;
};

class EventChannelTest : public testing::Test, public EngineFixture {
 protected:
  // The channel object is local and gone when the constructor ends; the handler stays registered
  // and keeps using this fixture through its captured pointer.
  EventChannelTest() {
    EventChannel channel(engine.engineMessenger(), "vpn_platform/logs");
    channel.setStreamHandler(std::make_unique<StreamHandlerFunctions>(
        [this](const EncodableValue &arguments, std::unique_ptr<EventSink> events) {
          server.onPlatformThread &= engine.platformThread().isCurrentThread();
          server.calls.push_back("listen " + ToDebugString(arguments));
          // The sink is stored even when the listen is about to be refused, and a later listen
          // replaces it.
          server.sink = std::move(events);
          return server.refuseListen;
        },
        [this](const EncodableValue &arguments) {
          server.onPlatformThread &= engine.platformThread().isCurrentThread();
          server.calls.push_back("cancel " + ToDebugString(arguments));
          return server.refuseCancel;
        }));
  }

  // The serving handler points into this fixture: stop the engine before the
  // members go.
  ~EventChannelTest() override {
    client.cancel();
    // Members are destroyed before base classes, so without this call server would be gone while
    // the engine from EngineFixture could still run the handler.
    engine.shutdown();
  }

  // The handlers append to seen by reference. They need no lock because they run on the test's
  // thread, while settle() drains the app queue.
  EventStreamHandlers recordInto(std::vector<std::string> &seen) {
    return EventStreamHandlers{
        [&seen](const EncodableValue &event) { seen.push_back("event " + ToDebugString(event)); },
        [&seen](const MethodError &error) {
          seen.push_back("error " + error.code + " " + error.message + " " +
                         ToDebugString(error.details));
        },
        [&seen] { seen.push_back("done"); }};
  }

  // Lets every message in flight in both directions arrive.
  void settle() {
    // One round carries a request to the platform thread and its answer back. The further rounds
    // cover messages that were sent by callbacks run in an earlier round.
    for (int i = 0; i < 3; ++i) {
      syncPlatform();
      app->runPending();
    }
  }

  // Copies the list on the platform thread, so the test compares a snapshot that the handler can
  // no longer change.
  std::vector<std::string> serverCalls() {
    std::vector<std::string> calls;
    onPlatform([&] { calls = server.calls; });
    return calls;
  }

  Server server;
  EventChannelClient client{engine.appMessenger(), "vpn_platform/logs"};
};

TEST_F(EventChannelTest, EventsArriveInOrderUntilCancel) {
  std::vector<std::string> seen;
  client.listen(EncodableValue(EncodableMap{{"from", EncodableValue(1)}}), recordInto(seen));
  settle();
  onPlatform([&] {
    server.sink->success(EncodableValue("first"));
    // An error is an ordinary item in the stream: the event sent after it still arrives.
    server.sink->error("broken", "It broke.", EncodableValue(7));
    server.sink->success(EncodableValue(EncodableMap{{"level", EncodableValue("info")}}));
  });
  settle();
  EXPECT_EQ(seen, (std::vector<std::string>{"event \"first\"", "error broken It broke. 7",
                                            "event {\"level\": \"info\"}"}));

  client.cancel();
  EXPECT_FALSE(client.isListening());
  settle();
  // The handler keeps its sink after a cancel, so this call is valid; the event just has no
  // listener, and seen stays at three entries.
  onPlatform([&] { server.sink->success(EncodableValue("after cancel")); });
  settle();
  EXPECT_EQ(seen.size(), 3u);
  // The cancel request carries null, not the arguments given to listen().
  EXPECT_EQ(serverCalls(), (std::vector<std::string>{"listen {\"from\": 1}", "cancel null"}));
  EXPECT_TRUE(server.onPlatformThread);
}

TEST_F(EventChannelTest, EndOfStreamEndsTheSubscription) {
  std::vector<std::string> seen;
  client.listen(EncodableValue(), recordInto(seen));
  settle();
  onPlatform([&] {
    // The end of the stream closes both sides: the sink ignores later events, and the client stops
    // listening without a call to cancel().
    server.sink->endOfStream();
    server.sink->success(EncodableValue("too late"));
  });
  settle();
  EXPECT_EQ(seen, (std::vector<std::string>{"done"}));
  EXPECT_FALSE(client.isListening());
}

TEST_F(EventChannelTest, RefusedListenReachesTheErrorHandler) {
  onPlatform([&] { server.refuseListen = MethodError{"denied", "No listeners now.", {}}; });
  std::vector<std::string> seen;
  client.listen(EncodableValue(), recordInto(seen));
  settle();
  // A refusal comes through the same error handler as stream errors, with the empty details shown
  // as null.
  EXPECT_EQ(seen, (std::vector<std::string>{"error denied No listeners now. null"}));
}

TEST_F(EventChannelTest, ListenAgainCancelsTheEarlierListenerFirst) {
  std::vector<std::string> first, second;
  client.listen(EncodableValue(1), recordInto(first));
  // There is no settle() between the two calls, so the cancel in the middle comes from the client
  // itself. The event then goes to the sink of the second listen, the last one stored.
  client.listen(EncodableValue(2), recordInto(second));
  settle();
  onPlatform([&] { server.sink->success(EncodableValue("x")); });
  settle();
  EXPECT_EQ(serverCalls(), (std::vector<std::string>{"listen 1", "cancel null", "listen 2"}));
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(second, (std::vector<std::string>{"event \"x\""}));
}

TEST_F(EventChannelTest, DestroyedClientCancels) {
  {
    EventChannelClient shortLived(engine.appMessenger(), "vpn_platform/logs");
    std::vector<std::string> seen;
    shortLived.listen(EncodableValue(), recordInto(seen));
  }
  // By now the client's destructor has run, so the cancel expected below can only come from there.
  settle();
  EXPECT_EQ(serverCalls(), (std::vector<std::string>{"listen null", "cancel null"}));
}

TEST_F(EventChannelTest, UndecodableEventIsReportedAndTheStreamGoesOn) {
  std::vector<std::string> seen;
  client.listen(EncodableValue(), recordInto(seen));
  settle();
  onPlatform([&] {
    // Sent past the sink as raw bytes: a success envelope whose string announces 3 bytes but holds
    // one. The valid event after it shows that a decoding failure does not end the subscription.
    engine.engineMessenger().send("vpn_platform/logs", Bytes{0, 7, 3, 'a'});
    server.sink->success(EncodableValue(true));
  });
  settle();
  ASSERT_EQ(seen.size(), 2u);
  // rfind() with position 0 tests for a prefix, which fixes the error code but leaves the wording
  // of the message open.
  EXPECT_EQ(seen[0].rfind(std::string("error ") + kCodecErrorCode, 0), 0u) << seen[0];
  EXPECT_EQ(seen[1], "event true");
}

TEST_F(EventChannelTest, ListenWithoutServingHandlerStaysSilent) {
  EventChannelClient nobody(engine.appMessenger(), "vpn_platform/none");
  std::vector<std::string> seen;
  nobody.listen(EncodableValue(), recordInto(seen));
  settle();
  EXPECT_TRUE(seen.empty());
  // With nobody serving the name, the client neither reports an error nor gives up its
  // subscription.
  EXPECT_TRUE(nobody.isListening());
}

struct RawCallCase {
  std::string name;
  // Sent first to bring the stream into the wanted state; their own answers are not checked.
  std::vector<std::string> methodsBefore;
  std::string method;
  bool refuseCancel;
  Outcome::Kind kind;
  MethodError error;
};

class EventChannelRawCalls : public EventChannelTest,
                             public testing::WithParamInterface<RawCallCase> {};

TEST_P(EventChannelRawCalls, AreAnsweredByTheConvention) {
  const RawCallCase &c = GetParam();
  if (c.refuseCancel) {
    onPlatform([&] { server.refuseCancel = MethodError{"busy", "Cannot stop.", {}}; });
  }
  // Uses the event channel's own name, since listening and cancelling are plain method calls
  // underneath.
  MethodChannel raw(engine.appMessenger(), "vpn_platform/logs");
  for (const std::string &method : c.methodsBefore) raw.invokeMethod(method);
  auto outcome = std::make_shared<Outcome>();
  raw.invokeMethod(c.method, EncodableValue(), Record(outcome));
  ASSERT_TRUE(waitFor(outcome));
  EXPECT_EQ(outcome->kind, c.kind);
  EXPECT_EQ(outcome->error, c.error);
}

// SecondCancel shows the state at work: "listen" opens the stream, the first "cancel" closes it,
// and the next one gets the same error as a cancel that never had a listener.
INSTANTIATE_TEST_SUITE_P(
    Table, EventChannelRawCalls,
    testing::Values(
        RawCallCase{"Listen", {}, "listen", false, Outcome::Kind::Success, {}},
        RawCallCase{"CancelAfterListen", {"listen"}, "cancel", false, Outcome::Kind::Success, {}},
        RawCallCase{"CancelWithoutListener",
                    {},
                    "cancel",
                    false,
                    Outcome::Kind::Error,
                    MethodError{"error", "No active stream to cancel", {}}},
        RawCallCase{"SecondCancel",
                    {"listen", "cancel"},
                    "cancel",
                    false,
                    Outcome::Kind::Error,
                    MethodError{"error", "No active stream to cancel", {}}},
        RawCallCase{"RefusedCancel",
                    {"listen"},
                    "cancel",
                    true,
                    Outcome::Kind::Error,
                    MethodError{"busy", "Cannot stop.", {}}},
        RawCallCase{"UnknownMethod", {}, "pause", false, Outcome::Kind::NotImplemented, {}}),
    [](const testing::TestParamInfo<RawCallCase> &info) { return info.param.name; });

}  // namespace
}  // namespace corvane::embedder
