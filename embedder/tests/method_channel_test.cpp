/*
 * Checks method calls between the two ends of a channel: arguments out, one answer back, and each
 * side running on its own thread. Most tests put a handler on the engine end, call from the
 * application end with Record() storing the answer in an Outcome, and then drain the app queue
 * until it is there. The table covers the ways a handler can answer or fail to. The remaining
 * tests cover missing handlers, calls in the other direction, malformed bytes, throwing handlers
 * and ordering.
 */
#include "embedder/method_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "channel_test_support.h"

namespace corvane::embedder {
namespace {

using testing_support::EngineFixture;
using testing_support::Outcome;
using testing_support::Record;
using Kind = Outcome::Kind;

class MethodChannelTest : public testing::Test, public EngineFixture {
 protected:
  // Both ends use the same name on different messengers, which is what connects them.
  MethodChannel appChannel{engine.appMessenger(), "vpn_platform"};
  MethodChannel engineChannel{engine.engineMessenger(), "vpn_platform"};
};

struct AnswerCase {
  std::string name;
  // Takes ownership of the result, so a case decides whether it is answered, answered twice,
  // dropped or handed to another thread.
  std::function<void(std::unique_ptr<MethodResult>)> answer;
  Kind kind;
  EncodableValue value;
  MethodError error;
};

class MethodChannelAnswers : public MethodChannelTest,
                             public testing::WithParamInterface<AnswerCase> {};

TEST_P(MethodChannelAnswers, ReachTheCallerOnTheApplicationThread) {
  const AnswerCase &c = GetParam();
  // Written on the platform thread and read on the test's thread, hence atomic.
  std::atomic<bool> onPlatformThread{false};
  engineChannel.setMethodCallHandler(
      [&](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        // Folds three checks into one flag: the thread, the method name and the decoded arguments.
        // A false value below can mean that any of them failed.
        onPlatformThread = engine.platformThread().isCurrentThread() && call.method == "ask" &&
                           call.arguments == EncodableValue(EncodableMap{{"n", EncodableValue(1)}});
        c.answer(std::move(result));
      });
  auto outcome = std::make_shared<Outcome>();
  appChannel.invokeMethod("ask", EncodableValue(EncodableMap{{"n", EncodableValue(1)}}),
                          Record(outcome));
  ASSERT_TRUE(waitFor(outcome));
  EXPECT_TRUE(onPlatformThread);
  // Holds for every case, including the one answered from a separate thread: the answer is
  // delivered where the app queue is drained.
  EXPECT_EQ(outcome->thread, std::this_thread::get_id());
  EXPECT_EQ(outcome->kind, c.kind);
  EXPECT_EQ(outcome->value, c.value);
  EXPECT_EQ(outcome->error, c.error);
}

// DroppedUnanswered destroys the result without using it, and the caller gets NotImplemented
// instead of waiting forever. In FirstAnswerWins three answers are given, and the caller must see
// the value 1 and no error.
INSTANTIATE_TEST_SUITE_P(
    Table, MethodChannelAnswers,
    testing::Values(
        AnswerCase{"SuccessWithMap",
                   [](auto result) {
                     result->success(EncodableValue(EncodableMap{{"stage", EncodableValue("up")}}));
                   },
                   Kind::Success,
                   EncodableValue(EncodableMap{{"stage", EncodableValue("up")}}),
                   {}},
        AnswerCase{
            "SuccessWithNull", [](auto result) { result->success(); }, Kind::Success, {}, {}},
        AnswerCase{"ErrorWithDetails",
                   [](auto result) { result->error("bad", "Bad thing.", EncodableValue(3)); },
                   Kind::Error,
                   {},
                   MethodError{"bad", "Bad thing.", EncodableValue(3)}},
        AnswerCase{"ErrorWithoutMessage",
                   [](auto result) { result->error("bad"); },
                   Kind::Error,
                   {},
                   MethodError{"bad", "", {}}},
        AnswerCase{"NotImplemented",
                   [](auto result) { result->notImplemented(); },
                   Kind::NotImplemented,
                   {},
                   {}},
        AnswerCase{"DroppedUnanswered", [](auto) {}, Kind::NotImplemented, {}, {}},
        AnswerCase{"FirstAnswerWins",
                   [](auto result) {
                     result->success(EncodableValue(1));
                     result->error("late");
                     result->success(EncodableValue(2));
                   },
                   Kind::Success,
                   EncodableValue(1),
                   {}},
        AnswerCase{"LaterFromAnotherThread",
                   [](std::unique_ptr<MethodResult> result) {
                     // The handler has returned by the time this answer is given, so the result
                     // must work after the call and away from the platform thread. The thread is
                     // detached; waitFor() in the test is what waits for it.
                     std::thread([result = std::move(result)] {
                       result->success(EncodableValue("late"));
                     }).detach();
                   },
                   Kind::Success,
                   EncodableValue("late"),
                   {}}),
    [](const testing::TestParamInfo<AnswerCase> &info) { return info.param.name; });

TEST_F(MethodChannelTest, RepliesAreDeliveredOnlyThroughTheApplicationDispatcher) {
  engineChannel.setMethodCallHandler(
      [](const MethodCall &, std::unique_ptr<MethodResult> result) { result->success(); });
  auto outcome = std::make_shared<Outcome>();
  appChannel.invokeMethod("ask", EncodableValue(), Record(outcome));
  // After this the handler has answered, yet the outcome is still None, because the reply sits in
  // the app queue until runPending() runs it on this thread.
  syncPlatform();
  EXPECT_EQ(outcome->kind, Kind::None);
  EXPECT_GT(app->runPending(), 0u);
  EXPECT_EQ(outcome->kind, Kind::Success);
}

TEST_F(MethodChannelTest, ChannelWithoutHandlerAnswersNotImplemented) {
  auto outcome = std::make_shared<Outcome>();
  MethodChannel(engine.appMessenger(), "nobody")
      .invokeMethod("x", EncodableValue(), Record(outcome));
  ASSERT_TRUE(waitFor(outcome));
  EXPECT_EQ(outcome->kind, Kind::NotImplemented);

  engineChannel.setMethodCallHandler(
      [](const MethodCall &, std::unique_ptr<MethodResult> result) { result->success(); });
  // Passing nullptr removes the handler, which puts the name back in the same state as one that
  // never had a handler.
  engineChannel.setMethodCallHandler(nullptr);
  auto removed = std::make_shared<Outcome>();
  appChannel.invokeMethod("x", EncodableValue(), Record(removed));
  ASSERT_TRUE(waitFor(removed));
  EXPECT_EQ(removed->kind, Kind::NotImplemented);
}

TEST_F(MethodChannelTest, HandlerOutlivesTheChannelObject) {
  {
    MethodChannel temporary(engine.engineMessenger(), "short_lived");
    temporary.setMethodCallHandler(
        [](const MethodCall &call, std::unique_ptr<MethodResult> result) {
          result->success(EncodableValue(call.method));
        });
  }
  // The channel object is gone here, so an answer proves that the registration is not tied to its
  // lifetime.
  auto outcome = std::make_shared<Outcome>();
  MethodChannel(engine.appMessenger(), "short_lived")
      .invokeMethod("echo", EncodableValue(), Record(outcome));
  ASSERT_TRUE(waitFor(outcome));
  EXPECT_EQ(outcome->value, EncodableValue("echo"));
}

TEST_F(MethodChannelTest, EngineSideCallsReachApplicationHandlersOnTheApplicationThread) {
  // A default id stands for no thread, so it doubles as the sign that the handler has not run yet.
  // The handler runs inside runUntil() on this thread, so no lock is needed.
  std::thread::id handlerThread;
  appChannel.setMethodCallHandler([&](const MethodCall &, std::unique_ptr<MethodResult> result) {
    handlerThread = std::this_thread::get_id();
    result->success(EncodableValue(true));
  });
  // The answer comes back on the platform thread, and the promise carries both the thread check
  // and the value over to the test.
  std::promise<std::pair<bool, EncodableValue>> answered;
  onPlatform([&] {
    engineChannel.invokeMethod(
        "setConnectionBadge", EncodableValue(),
        std::make_unique<MethodResultFunctions>(
            [&](const EncodableValue &value) {
              answered.set_value({engine.platformThread().isCurrentThread(), value});
            },
            nullptr, nullptr));
  });
  auto future = answered.get_future();
  // The queue must be drained before waiting on the future: the application handler runs only
  // here, and without it the engine side would never get its answer.
  ASSERT_TRUE(app->runUntil([&] { return handlerThread != std::thread::id(); }));
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
  // The time limit turns a lost answer into a failure instead of a hang.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto [onPlatformThread, value] = future.get();
  EXPECT_TRUE(onPlatformThread);
  EXPECT_EQ(value, EncodableValue(true));
}

TEST_F(MethodChannelTest, MalformedCallIsAnsweredWithCodecError) {
  bool handlerRan = false;
  engineChannel.setMethodCallHandler(
      [&](const MethodCall &, std::unique_ptr<MethodResult>) { handlerRan = true; });
  std::optional<Bytes> reply;
  // Goes around the codec with a method name that announces 9 bytes and holds one. The caller
  // still gets a well-formed error envelope, and the handler is never called.
  engine.appMessenger().send("vpn_platform", Bytes{7, 9, 'x'}, [&](Bytes bytes) { reply = bytes; });
  ASSERT_TRUE(app->runUntil([&] { return reply.has_value(); }));
  const MethodEnvelope envelope = StandardMethodCodec::instance().decodeEnvelope(*reply);
  ASSERT_TRUE(envelope.error);
  EXPECT_EQ(envelope.error->code, kCodecErrorCode);
  EXPECT_FALSE(handlerRan);
}

TEST_F(MethodChannelTest, MalformedReplyReachesTheCallerAsCodecError) {
  // Replaces the usual handling of calls with a raw reply: a success envelope whose string has a
  // length but no content. The call itself is fine, so the failure has to be found by the caller's
  // side.
  engine.engineMessenger().setMessageHandler("vpn_platform", [](Bytes, BinaryReply reply) {
    reply(Bytes{0, 7, 200});
  });
  auto outcome = std::make_shared<Outcome>();
  appChannel.invokeMethod("x", EncodableValue(), Record(outcome));
  ASSERT_TRUE(waitFor(outcome));
  EXPECT_EQ(outcome->kind, Kind::Error);
  EXPECT_EQ(outcome->error.code, kCodecErrorCode);
  EXPECT_THAT(outcome->error.message, testing::HasSubstr("malformed reply"));
}

TEST_F(MethodChannelTest, ArgumentsThatCannotBeEncodedFailAtTheCaller) {
  EncodableValue deep;
  // The loop runs kMaxNestingDepth + 1 times and adds one list each time. With a limit of 2, i
  // would take 0, 1 and 2 and build three nested lists, one too many.
  for (int i = 0; i <= kMaxNestingDepth; ++i) deep = EncodableValue(EncodableList{deep});
  auto outcome = std::make_shared<Outcome>();
  appChannel.invokeMethod("x", deep, Record(outcome));
  // Checked without waiting or draining the queue, so the error must be reported during
  // invokeMethod() itself.
  EXPECT_EQ(outcome->kind, Kind::Error);
  EXPECT_EQ(outcome->error.code, kCodecErrorCode);
}

TEST_F(MethodChannelTest, HandlerThatThrowsLeavesTheCallerAnsweredAndTheThreadAlive) {
  engineChannel.setMethodCallHandler(
      [](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        // The exception unwinds the handler and destroys its result unanswered, which gives
        // NotImplemented just as a dropped result does. The answer to "next" shows that the
        // platform thread went on working.
        if (call.method == "boom") throw std::runtime_error("boom");
        result->success(EncodableValue(call.method));
      });
  auto thrown = std::make_shared<Outcome>();
  auto next = std::make_shared<Outcome>();
  appChannel.invokeMethod("boom", EncodableValue(), Record(thrown));
  appChannel.invokeMethod("next", EncodableValue(), Record(next));
  ASSERT_TRUE(waitFor(next));
  ASSERT_TRUE(waitFor(thrown));
  EXPECT_EQ(thrown->kind, Kind::NotImplemented);
  EXPECT_EQ(next->value, EncodableValue("next"));
}

TEST_F(MethodChannelTest, RepliesArriveInTheOrderTheHandlerAnswered) {
  engineChannel.setMethodCallHandler(
      [](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        result->success(call.arguments);
      });
  std::vector<int> order;
  // All 50 calls are sent without waiting in between, so they can pile up on both sides; each
  // argument is its own index, which makes a swapped reply visible as order[i] differing from i.
  for (int i = 0; i < 50; ++i) {
    appChannel.invokeMethod(
        "n", EncodableValue(i),
        std::make_unique<MethodResultFunctions>(
            [&](const EncodableValue &v) { order.push_back(v.asInt32()); }, nullptr, nullptr));
  }
  ASSERT_TRUE(app->runUntil([&] { return order.size() == 50; }));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

}  // namespace
}  // namespace corvane::embedder
