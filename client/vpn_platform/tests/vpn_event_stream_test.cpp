/*
 * Checks how VpnEventStream shares one source among its listeners, turns maps into records and
 * ends subscriptions. A fake source keeps the stream's callbacks, so everything runs on one thread
 * and a pushed event has reached the listeners by the time push returns. Results can therefore be
 * compared right after each push or cancel, with no waiting. The last test sends log entries
 * through the same template, with a converter that captures a fixed time.
 */
#include <gtest/gtest.h>

#include "client/vpn_domain/vpn_connection_snapshot.h"
#include "client/vpn_platform/vpn_event_stream.h"
#include "client/vpn_platform/vpn_log_entry.h"

namespace corvane::platform {
namespace {

using domain::VpnConnectionSnapshot;
using domain::VpnMap;

// Records listen and cancel requests and lets the test push events.
class FakeSource : public VpnEventSource {
 public:
  // The callbacks stay stored after cancel, so a test can still call those of an ended listen; the
  // next listen overwrites them.
  void listen(std::function<void(VpnMap)> onEvent, VpnStreamErrorHandler onError) override {
    ++listens;
    this->onEvent = std::move(onEvent);
    this->onError = std::move(onError);
  }
  void cancel() override { ++cancels; }

  void push(VpnMap event) { onEvent(std::move(event)); }

  int listens = 0;
  int cancels = 0;
  std::function<void(VpnMap)> onEvent;
  VpnStreamErrorHandler onError;
};

// Rethrowing is how the text behind an exception_ptr is reached; the pointer must not be null.
std::string errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception &e) {
    return e.what();
  }
}

struct Recorder {
  std::vector<std::string> seen;
  // The handlers capture this, so the Recorder has to stay in place for as long as the returned
  // subscription is active.
  VpnStreamSubscription attach(VpnEventStream<VpnConnectionSnapshot> &stream,
                               const std::string &name) {
    return stream.listen(
        [this, name](const VpnConnectionSnapshot &s) {
          seen.push_back(name + ":" + std::string(memberName(s.stage)));
        },
        [this, name](std::exception_ptr) { seen.push_back(name + ":error"); });
  }
};

class VpnEventStreamTest : public ::testing::Test {
 protected:
  // Declared before stream, whose initializer copies this pointer.
  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
  VpnEventStream<VpnConnectionSnapshot> stream{source, &VpnConnectionSnapshot::fromMap};
  Recorder recorder;
};

TEST_F(VpnEventStreamTest, FirstListenerListensAndLastCancelCancels) {
  auto a = recorder.attach(stream, "a");
  auto b = recorder.attach(stream, "b");
  EXPECT_EQ(source->listens, 1);
  source->push({{"stage", "connecting"}});
  a.cancel();
  EXPECT_EQ(source->cancels, 0);
  source->push({{"stage", "connected"}});
  b.cancel();
  EXPECT_EQ(source->cancels, 1);
  // The first cancel emptied the subscription's function, so a repeat does nothing and the source
  // is not cancelled twice.
  b.cancel();
  EXPECT_EQ(source->cancels, 1);
  EXPECT_EQ(recorder.seen,
            (std::vector<std::string>{"a:connecting", "b:connecting", "b:connected"}));
}

TEST_F(VpnEventStreamTest, ListeningAgainAfterCancelSendsAnotherListenAndDropsStaleEvents) {
  auto first = recorder.attach(stream, "a");
  // This callback carries session 1. The cancel raises the session to 2 and the second listen to
  // 3, so calling it later is ignored.
  auto staleEvent = source->onEvent;
  first.cancel();
  auto second = recorder.attach(stream, "b");
  EXPECT_EQ(source->listens, 2);
  staleEvent({{"stage", "error"}});
  source->push({{"stage", "connected"}});
  EXPECT_EQ(recorder.seen, (std::vector<std::string>{"b:connected"}));
}

TEST_F(VpnEventStreamTest, BadEventsBecomeErrorsAndTheStreamGoesOn) {
  std::vector<std::string> errors;
  std::vector<domain::VpnConnectionStage> stages;
  auto subscription =
      stream.listen([&](const VpnConnectionSnapshot &s) { stages.push_back(s.stage); },
                    [&](std::exception_ptr e) { errors.push_back(errorText(e)); });
  // An array is not a map, and a number is no valid lastError, so both pushes fail in conversion.
  // The source's own error takes the other callback and arrives unchanged as the third.
  source->push(VpnMap::array({"connected"}));
  source->push({{"stage", "connected"}, {"lastError", 5}});
  source->onError(std::make_exception_ptr(std::runtime_error("plugin said no")));
  source->push({{"stage", "disconnecting"}});
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[2], "plugin said no");
  EXPECT_EQ(stages, (std::vector{domain::VpnConnectionStage::disconnecting}));
}

TEST_F(VpnEventStreamTest, ListenerMayCancelItselfAndOthersDuringDelivery) {
  VpnStreamSubscription a, b;
  std::vector<std::string> seen;
  // Listeners are called in the order they were added, so a runs first and removes b. Delivery
  // walks a copy of the list but checks membership before each call, which is why b is skipped in
  // this same event.
  a = stream.listen([&](const VpnConnectionSnapshot &) {
    seen.push_back("a");
    a.cancel();
    b.cancel();
  });
  b = stream.listen([&](const VpnConnectionSnapshot &) { seen.push_back("b"); });
  source->push({{"stage", "connected"}});
  EXPECT_EQ(seen, std::vector<std::string>{"a"});
  EXPECT_EQ(source->cancels, 1);
}

TEST_F(VpnEventStreamTest, SubscriptionOutlivesTheStreamHandleAndEndsOnDestruction) {
  std::optional<VpnStreamSubscription> subscription;
  {
    VpnEventStream<VpnConnectionSnapshot> shortLived{source, &VpnConnectionSnapshot::fromMap};
    // The subscription's cancel function shares ownership of the stream's state, so delivery goes
    // on after shortLived is gone.
    subscription = recorder.attach(shortLived, "a");
  }
  source->push({{"stage", "preparing"}});
  subscription.reset();
  EXPECT_EQ(source->cancels, 1);
  EXPECT_EQ(recorder.seen, std::vector<std::string>{"a:preparing"});
}

TEST(VpnEventStreamConversionTest, LogLineWithNumberAsMessageFailsAndNextLineArrives) {
  auto source = std::make_shared<FakeSource>();
  const VpnLogTime now{std::chrono::milliseconds(42)};
  VpnEventStream<VpnLogEntry> logs{source,
                                   [now](const VpnMap &m) { return VpnLogEntry::fromMap(m, now); }};
  std::vector<VpnLogEntry> entries;
  int errors = 0;
  auto subscription = logs.listen([&](const VpnLogEntry &e) { entries.push_back(e); },
                                  [&](std::exception_ptr) { ++errors; });
  source->push({{"level", "info"}, {"message", 12}});
  source->push({{"level", "debug"}, {"message", "Windows VPN bridge initialized."}});
  EXPECT_EQ(errors, 1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], (VpnLogEntry{"debug", "Windows VPN bridge initialized.", now}));
}

}  // namespace
}  // namespace corvane::platform
