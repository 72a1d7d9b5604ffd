/*
 * Exercises the channel-backed VPN platform against a scripted plugin side, over a linked pair of
 * messengers. The tables hold operations: op wraps a call on VpnPlatformInterface, outcomeOf runs
 * its task to the end on the Qt event loop, and describe or describeFailure turns the value or
 * exception into text to compare. servePlugin installs a handler that records calls and sends an
 * Answer, sharing its state with the test thread under one mutex. Tests that hold replies back or
 * send raw bytes install their own handlers. The facade tests also change the shared installed
 * platform and have to reset it.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include "client/vpn_platform/method_channel_vpn_platform.h"
#include "client/vpn_platform/tests/platform_test_link.h"
#include "client/vpn_platform/vpn_platform.h"
#include "client/vpn_platform/vpn_platform_errors.h"
#include "embedder/method_channel.h"

namespace corvane::platform {
namespace {

using domain::VpnConnectionSnapshot;
using domain::VpnProfile;
using domain::VpnProtocol;
using embedder::EncodableList;
using embedder::EncodableMap;
using embedder::EncodableValue;

// What the plugin side answers.
struct Answer {
  // Starts as value, so a default Answer is a successful reply holding null, which valueAnswer({})
  // also gives.
  enum class Kind { value, error, notImplemented } kind = Kind::value;
  EncodableValue value;
  std::string code;
  std::string message;
  EncodableValue details;
};

Answer valueAnswer(EncodableValue value) {
  Answer answer;
  answer.value = std::move(value);
  return answer;
}
Answer errorAnswer(std::string code, std::string message, EncodableValue details = {}) {
  return {Answer::Kind::error, {}, std::move(code), std::move(message), std::move(details)};
}
Answer notImplementedAnswer() {
  Answer answer;
  answer.kind = Answer::Kind::notImplemented;
  return answer;
}

// outcomeOf picks the overload from the task's result type. The overloads have to be declared
// before that template, since plain lookup inside it sees only earlier names and bool brings no
// namespace to search later.
std::string describe(bool value) {
  return value ? "true" : "false";
}
// Prints the flags as digits in the order lifecycle, traffic stats, split tunnel, so lifecycle
// alone reads caps{100}.
std::string describe(const PlatformCapabilities &c) {
  return "caps{" + std::to_string(c.supportsLifecycle) + std::to_string(c.supportsTrafficStats) +
         std::to_string(c.supportsSplitTunnel) + "}";
}
// Unset optional fields print as a dash, so a stage of connecting with only a time of 1712 reads
// snapshot{connecting,-,-,1712}.
std::string describe(const VpnConnectionSnapshot &s) {
  auto text = [](const std::optional<std::string> &t) { return t.value_or("-"); };
  return "snapshot{" + std::string(memberName(s.stage)) + "," + text(s.activeProfileId) + "," +
         text(s.lastError) + "," +
         (s.connectedAtEpochMillis ? std::to_string(*s.connectedAtEpochMillis) : "-") + "}";
}
std::string describe(const WireGuardKeyPair &k) {
  return "keys{" + k.privateKey + "," + k.publicKey + "}";
}

// Rethrows to sort the failure by type. The std::exception handler has to stay last, because
// handlers are tried in order and it would take any derived type listed after it. The prefixes
// keep apart failures that could carry the same text, and a type error drops its text so that
// tests do not depend on the wording.
std::string describeFailure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const UnsupportedOperationError &e) {
    return std::string("unsupported: ") + e.what();
  } catch (const PlatformException &e) {
    return "platform: " + e.code() + " / " + e.message();
  } catch (const MissingPluginException &e) {
    return "missing: " + e.method();
  } catch (const domain::VpnTypeError &) {
    return "type error";
  } catch (const std::exception &e) {
    return std::string("other: ") + e.what();
  }
}

// Runs the operation to its end on the Qt event loop and names what came out.
// (QCoro::waitFor never returns when the awaited task throws.)
template <typename T>
std::string outcomeOf(QCoro::Task<T> task) {
  std::optional<std::string> outcome;
  // Takes the task as a parameter rather than a capture: parameters live in the coroutine frame,
  // so the moved task stays alive while run is suspended on it.
  auto run = [](QCoro::Task<T> task, std::optional<std::string> &outcome) -> QCoro::Task<void> {
    std::exception_ptr failure;
    try {
      // A void result cannot be passed to describe, so finishing without an exception is reported
      // as done.
      if constexpr (std::is_void_v<T>) {
        co_await task;
        outcome = "done";
      } else {
        outcome = describe(co_await task);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    // Sets outcome on the failing path too, since the wait below ends on outcome alone. The
    // exception_ptr keeps the exception alive after its handler has ended.
    if (failure) outcome = describeFailure(failure);
  };
  // QCoro tasks start at once, so run has already gone as far as its first suspension when this
  // returns.
  QCoro::Task<void> running = run(std::move(task), outcome);
  // Handles Qt events until the outcome is set. After five seconds the caller gets a text that
  // fails its comparison, instead of a test that hangs.
  if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 5000)) return "still running";
  return *outcome;
}

using Operation = std::function<std::string(VpnPlatformInterface &)>;

// Hides the result type behind a function returning text, so calls giving bool, records or nothing
// fit in one table. Temporaries such as sampleProfile() end when call returns, before outcomeOf
// waits, so an operation has to keep its own copy of what it needs after its first suspension.
template <typename F>
Operation op(F call) {
  return [call](VpnPlatformInterface &platform) { return outcomeOf(call(platform)); };
}

VpnProfile sampleProfile() {
  return VpnProfile{.id = "srv-1",
                    .name = "Frankfurt 1",
                    .protocol = VpnProtocol::wireGuard,
                    .country = "DE",
                    .city = "Frankfurt",
                    .flagEmoji = "DE",
                    .rawConfig = "[Interface]",
                    .tags = {"backend"},
                    .dnsServers = {"10.0.0.1"},
                    .dnsPolicyName = "strict",
                    .dnsPolicyMode = std::nullopt};
}

// The wire form of sampleProfile(), written out independently of toMap.
EncodableValue sampleProfileMap() {
  // There is no dnsPolicyMode entry because the sample leaves it unset: the absent optional is
  // left out of the map, not sent as null.
  return EncodableMap{{"id", "srv-1"},
                      {"name", "Frankfurt 1"},
                      {"protocol", "wireGuard"},
                      {"country", "DE"},
                      {"city", "Frankfurt"},
                      {"flagEmoji", "DE"},
                      {"rawConfig", "[Interface]"},
                      {"tags", EncodableList{"backend"}},
                      {"dnsServers", EncodableList{"10.0.0.1"}},
                      {"dnsPolicyName", "strict"}};
}

struct RecordedCall {
  std::string method;
  EncodableValue arguments;
  bool onPlatformThread = false;
};

class MethodChannelVpnPlatformTest : public ::testing::Test {
 protected:
  // Installs a plugin-side handler that records each call and answers it.
  void servePlugin(std::function<Answer(const std::string &method)> answerFor) {
    link.onPlatformThread([this, answerFor] {
      // Handlers are set on the platform thread. This channel object is a temporary, and the tests
      // count on the handler staying registered with the messenger after it is gone.
      embedder::MethodChannel(link.engineMessenger(), kVpnPlatformChannel)
          .setMethodCallHandler([this, answerFor](const embedder::MethodCall &call,
                                                  std::unique_ptr<embedder::MethodResult> result) {
            {
              // The lock covers only the recording and is released before answerFor runs, because
              // ConvertsReplies locks the same mutex in its callback and a std::mutex cannot be
              // taken twice by one thread. Recording comes before replying, so a test that has
              // seen the outcome also finds the call.
              std::lock_guard lock(mutex);
              calls.push_back(
                  {call.method, call.arguments, link.platformThread().isCurrentThread()});
            }
            Answer answer = answerFor(call.method);
            switch (answer.kind) {
              case Answer::Kind::value:
                result->success(answer.value);
                break;
              case Answer::Kind::error:
                result->error(answer.code, answer.message, answer.details);
                break;
              case Answer::Kind::notImplemented:
                result->notImplemented();
                break;
            }
          });
    });
  }
  void servePlugin(Answer answer) {
    servePlugin([answer](const std::string &) { return answer; });
  }

  // Returns a copy made under the lock, since the handler appends to calls on the platform thread
  // while tests read on their own.
  std::vector<RecordedCall> recordedCalls() {
    std::lock_guard lock(mutex);
    return calls;
  }

  testing::PlatformTestLink link;
  // Built from link's messenger, so link has to be declared first: members are initialised in
  // declaration order.
  MethodChannelVpnPlatform platform{link.appMessenger()};
  std::mutex mutex;
  std::vector<RecordedCall> calls;
};

struct ArgumentCase {
  std::string name;
  Operation run;
  std::string method;
  EncodableValue arguments;
};

// Pins the method names and exact arguments on the wire. Operations without parameters send null
// rather than an empty map. Optional entries are left out when they do not apply: an empty route
// list gives no excludedIpv4Routes, and stopExistingConnection appears only when true. A timeoutMs
// of 8000 goes out even when stopProtocolTestTunnel has nothing else to say.
TEST_F(MethodChannelVpnPlatformTest, SendsEachMethodWithItsArgumentsOnThePlatformThread) {
  const ArgumentCase cases[] = {
      {"initialize", op([](auto &p) { return p.initialize(); }), "initialize", {}},
      {"getCapabilities", op([](auto &p) { return p.getCapabilities(); }), "getCapabilities", {}},
      {"getConnectionSnapshot",
       op([](auto &p) { return p.getConnectionSnapshot(); }),
       "getConnectionSnapshot",
       {}},
      {"generateWireGuardKeyPair",
       op([](auto &p) { return p.generateWireGuardKeyPair(); }),
       "generateWireGuardKeyPair",
       {}},
      {"requestVpnPermission",
       op([](auto &p) { return p.requestVpnPermission(); }),
       "requestVpnPermission",
       {}},
      {"getLaunchAtStartup",
       op([](auto &p) { return p.getLaunchAtStartup(); }),
       "getLaunchAtStartup",
       {}},
      {"setLaunchAtStartup on", op([](auto &p) { return p.setLaunchAtStartup(true); }),
       "setLaunchAtStartup", EncodableMap{{"enabled", true}}},
      {"setLaunchAtStartup off", op([](auto &p) { return p.setLaunchAtStartup(false); }),
       "setLaunchAtStartup", EncodableMap{{"enabled", false}}},
      {"setKillSwitch", op([](auto &p) { return p.setKillSwitch(true); }), "setKillSwitch",
       EncodableMap{{"killSwitch", true}}},
      {"warmUpCertificateTrust", op([](auto &p) {
         return p.warmUpCertificateTrust({"https://a.example/", "https://b/"});
       }),
       "warmUpCertificateTrust",
       EncodableMap{{"urls", EncodableList{"https://a.example/", "https://b/"}}}},
      {"connect without routes", op([](auto &p) { return p.connect(sampleProfile(), {}, true); }),
       "connect", EncodableMap{{"profile", sampleProfileMap()}, {"killSwitch", true}}},
      {"connect with routes", op([](auto &p) {
         return p.connect(sampleProfile(), {"10.0.0.0/8", "192.168.1.0/24"}, false);
       }),
       "connect",
       EncodableMap{{"profile", sampleProfileMap()},
                    {"killSwitch", false},
                    {"excludedIpv4Routes", EncodableList{"10.0.0.0/8", "192.168.1.0/24"}}}},
      {"connectForProtocolTest without routes", op([](auto &p) {
         // A protocol test has no method of its own on the channel: it sends connect, and
         // protocolTestAttemptId is what sets it apart from an ordinary connection.
         return p.connectForProtocolTest(sampleProfile(), "attempt-7", {}, false);
       }),
       "connect",
       EncodableMap{{"profile", sampleProfileMap()},
                    {"killSwitch", false},
                    {"protocolTestAttemptId", "attempt-7"}}},
      {"connectForProtocolTest with routes", op([](auto &p) {
         return p.connectForProtocolTest(sampleProfile(), "attempt-7", {"10.0.0.0/8"}, true);
       }),
       "connect",
       EncodableMap{{"profile", sampleProfileMap()},
                    {"killSwitch", true},
                    {"excludedIpv4Routes", EncodableList{"10.0.0.0/8"}},
                    {"protocolTestAttemptId", "attempt-7"}}},
      {"disconnect", op([](auto &p) { return p.disconnect(); }), "disconnect", {}},
      {"disconnect inside a switch", op([](auto &p) { return p.disconnectKeepingKillSwitch(); }),
       "disconnect", EncodableMap{{"keepKillSwitch", true}}},
      {"restartTunnel", op([](auto &p) { return p.restartTunnel(); }), "restartTunnel", {}},
      {"stopProtocolTestTunnel bare",
       op([](auto &p) { return p.stopProtocolTestTunnel(std::nullopt, std::nullopt, false); }),
       "stopProtocolTestTunnel", EncodableMap{{"timeoutMs", 8000}}},
      {"stopProtocolTestTunnel profile only",
       op([](auto &p) { return p.stopProtocolTestTunnel(std::nullopt, "srv-1", false); }),
       "stopProtocolTestTunnel", EncodableMap{{"timeoutMs", 8000}, {"profileId", "srv-1"}}},
      {"stopProtocolTestTunnel everything",
       op([](auto &p) { return p.stopProtocolTestTunnel("attempt-7", "srv-1", true); }),
       "stopProtocolTestTunnel",
       EncodableMap{{"timeoutMs", 8000},
                    {"attemptId", "attempt-7"},
                    {"profileId", "srv-1"},
                    {"stopExistingConnection", true}}},
      {"openSystemExtensionSettings",
       op([](auto &p) { return p.openSystemExtensionSettings(); }),
       "openSystemExtensionSettings",
       {}},
      {"activateSystemExtension", op([](auto &p) { return p.activateSystemExtension("xray"); }),
       "activateSystemExtension", EncodableMap{{"engine", "xray"}}},
  };
  // A null reply is enough because only the sent calls are checked. Some operations fail on it,
  // such as generateWireGuardKeyPair, and that outcome is dropped.
  servePlugin(valueAnswer({}));
  for (const ArgumentCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Waits for the outcome, so the handler has recorded the call before the list is read.
    c.run(platform);
    std::vector<RecordedCall> sent = recordedCalls();
    // Stops the test when the count is wrong, as sent[0] would be out of range on an empty list.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, c.method);
    EXPECT_EQ(sent[0].arguments, c.arguments) << sent[0].arguments;
    EXPECT_TRUE(sent[0].onPlatformThread);
    // Empties the record so that the next case again expects exactly one call. The guard ends with
    // this pass of the loop, before the next operation needs the handler to take the mutex.
    std::lock_guard lock(mutex);
    calls.clear();
  }
}

TEST_F(MethodChannelVpnPlatformTest, WarmUpWithNoAddressesSendsNothing) {
  servePlugin(valueAnswer({}));
  EXPECT_EQ(outcomeOf(platform.warmUpCertificateTrust({})), "done");
  // Serves as a marker: once its reply is back, a single recorded call named initialize shows that
  // the empty warm-up sent none before it.
  EXPECT_EQ(outcomeOf(platform.initialize()), "done");
  std::vector<RecordedCall> sent = recordedCalls();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "initialize");
}

struct ReplyCase {
  std::string name;
  Operation run;
  Answer answer;
  std::string outcome;
};

TEST_F(MethodChannelVpnPlatformTest, ConvertsReplies) {
  auto caps = op([](auto &p) { return p.getCapabilities(); });
  auto snapshot = op([](auto &p) { return p.getConnectionSnapshot(); });
  auto keys = op([](auto &p) { return p.generateWireGuardKeyPair(); });
  auto permission = op([](auto &p) { return p.requestVpnPermission(); });
  // Missing entries and null fall back to defaults, while a value of the wrong kind is a type
  // error: permission null reads false, but 1 and the text "true" are refused. A time may come as
  // Int32 or Int64. Key pairs are stricter, since a map without a public key, or with an empty
  // one, gives an unsupported error. An unknown entry such as supportsXray is ignored.
  const ReplyCase cases[] = {
      {"capabilities of the Windows plugin", caps,
       valueAnswer(EncodableMap{{"supportsLifecycle", true},
                                {"supportsTrafficStats", false},
                                {"supportsSplitTunnel", false},
                                {"supportsXray", true}}),
       "caps{100}"},
      {"capabilities with lifecycle only", caps,
       valueAnswer(EncodableMap{{"supportsLifecycle", true}}), "caps{100}"},
      {"capabilities null", caps, valueAnswer({}), "caps{000}"},
      {"capabilities flag as text", caps,
       valueAnswer(EncodableMap{{"supportsSplitTunnel", "true"}}), "type error"},
      {"capabilities not a map", caps, valueAnswer("yes"), "type error"},
      {"snapshot connected", snapshot,
       valueAnswer(EncodableMap{{"stage", "connected"},
                                {"activeProfileId", "srv-1"},
                                {"lastError", EncodableValue()},
                                {"connectedAtEpochMillis", std::int64_t{1712345678901}}}),
       "snapshot{connected,srv-1,-,1712345678901}"},
      {"snapshot time as Int32", snapshot,
       valueAnswer(EncodableMap{{"stage", "connecting"}, {"connectedAtEpochMillis", 1712}}),
       "snapshot{connecting,-,-,1712}"},
      {"snapshot null", snapshot, valueAnswer({}), "snapshot{disconnected,-,-,-}"},
      {"snapshot as list", snapshot, valueAnswer(EncodableList{"connected"}), "type error"},
      {"snapshot with numeric error", snapshot, valueAnswer(EncodableMap{{"lastError", 5}}),
       "type error"},
      {"key pair", keys,
       valueAnswer(EncodableMap{{"privateKey", "cHJpdg=="}, {"publicKey", "cHVi"}}),
       "keys{cHJpdg==,cHVi}"},
      {"key pair private only", keys, valueAnswer(EncodableMap{{"privateKey", "cHJpdg=="}}),
       "unsupported: WireGuard key generation returned empty keys."},
      {"key pair empty public", keys,
       valueAnswer(EncodableMap{{"privateKey", "cHJpdg=="}, {"publicKey", ""}}),
       "unsupported: WireGuard key generation returned empty keys."},
      {"key pair null", keys, valueAnswer({}),
       "unsupported: WireGuard key generation is unavailable."},
      {"key pair numeric key", keys,
       valueAnswer(EncodableMap{{"privateKey", 5}, {"publicKey", "cHVi"}}), "type error"},
      {"key pair not a map", keys, valueAnswer("cHJpdg=="), "type error"},
      {"permission granted", permission, valueAnswer(true), "true"},
      {"permission refused", permission, valueAnswer(false), "false"},
      {"permission null", permission, valueAnswer({}), "false"},
      {"permission as text", permission, valueAnswer("true"), "type error"},
      {"permission as number", permission, valueAnswer(1), "type error"},
      {"launch at startup", op([](auto &p) { return p.getLaunchAtStartup(); }), valueAnswer(true),
       "true"},
      {"restart tunnel", op([](auto &p) { return p.restartTunnel(); }), valueAnswer(true), "true"},
      {"stop protocol test", op([](auto &p) { return p.stopProtocolTestTunnel("a", {}, false); }),
       valueAnswer(true), "true"},
      {"open extension settings", op([](auto &p) { return p.openSystemExtensionSettings(); }),
       valueAnswer(true), "true"},
      {"initialize ignores its reply", op([](auto &p) { return p.initialize(); }),
       valueAnswer("anything"), "done"},
      {"connect ignores its reply",
       op([](auto &p) { return p.connect(sampleProfile(), {}, false); }),
       valueAnswer(EncodableMap{{"stage", "connected"}}), "done"},
  };
  Answer current;
  // Captures current by reference, so one handler serves the whole table. It runs on the platform
  // thread while the loop below assigns current, hence the lock, and the answer is copied out
  // before the lock ends.
  servePlugin([&](const std::string &) {
    std::lock_guard lock(mutex);
    return current;
  });
  for (const ReplyCase &c : cases) {
    {
      // Released before the operation runs. If the test thread kept the mutex while waiting, the
      // handler could not read its answer and the case would end as "still running".
      std::lock_guard lock(mutex);
      current = c.answer;
    }
    EXPECT_EQ(c.run(platform), c.outcome) << c.name;
  }
}

// Names both outcomes of an operation in one row, so the three tests that share the table cover
// the same operations.
struct DefaultCase {
  std::string name;
  Operation run;
  std::string withoutHandler;
  std::string onErrorReply;
};

// This is describeFailure's text for the error that ErrorRepliesPropagateExceptForWarmUp sends, so
// code and message have to change in both places together.
const std::string kPropagated = "platform: kill_switch_failed / The tunnel service is unreachable.";

// Per operation: what a missing handler gives, and what an error reply gives.
std::vector<DefaultCase> defaultCases() {
  return {
      {"initialize", op([](auto &p) { return p.initialize(); }), "done", kPropagated},
      {"getCapabilities", op([](auto &p) { return p.getCapabilities(); }), "caps{000}",
       kPropagated},
      {"getConnectionSnapshot", op([](auto &p) { return p.getConnectionSnapshot(); }),
       "snapshot{disconnected,-,-,-}", kPropagated},
      {"generateWireGuardKeyPair", op([](auto &p) { return p.generateWireGuardKeyPair(); }),
       "missing: generateWireGuardKeyPair", kPropagated},
      {"requestVpnPermission", op([](auto &p) { return p.requestVpnPermission(); }), "false",
       kPropagated},
      {"getLaunchAtStartup", op([](auto &p) { return p.getLaunchAtStartup(); }), "false",
       kPropagated},
      {"setLaunchAtStartup", op([](auto &p) { return p.setLaunchAtStartup(true); }), "done",
       kPropagated},
      {"setKillSwitch", op([](auto &p) { return p.setKillSwitch(false); }), "done", kPropagated},
      {"warmUpCertificateTrust",
       op([](auto &p) { return p.warmUpCertificateTrust({"https://a/"}); }), "done", "done"},
      {"connect", op([](auto &p) { return p.connect(sampleProfile(), {}, true); }),
       "unsupported: Native VPN bridge is not implemented yet for this platform.", kPropagated},
      {"connectForProtocolTest",
       op([](auto &p) { return p.connectForProtocolTest(sampleProfile(), "a", {}, false); }),
       "unsupported: Native VPN bridge is not implemented yet for this platform.", kPropagated},
      {"disconnect", op([](auto &p) { return p.disconnect(); }), "done", kPropagated},
      {"restartTunnel", op([](auto &p) { return p.restartTunnel(); }), "false", kPropagated},
      {"stopProtocolTestTunnel",
       op([](auto &p) { return p.stopProtocolTestTunnel(std::nullopt, std::nullopt, true); }),
       "false", kPropagated},
      {"openSystemExtensionSettings", op([](auto &p) { return p.openSystemExtensionSettings(); }),
       "false", kPropagated},
      {"activateSystemExtension", op([](auto &p) { return p.activateSystemExtension("xray"); }),
       "unsupported: System extension activation is unavailable on this platform.", kPropagated},
  };
}

// No handler is installed at all, yet the expected outcomes are those of a plugin that answers not
// implemented: both tests read withoutHandler.
TEST_F(MethodChannelVpnPlatformTest, NoPluginOnTheChannelGivesEachDefault) {
  for (const DefaultCase &c : defaultCases()) {
    EXPECT_EQ(c.run(platform), c.withoutHandler) << c.name;
  }
}

TEST_F(MethodChannelVpnPlatformTest, PluginWithoutTheMethodGivesEachDefault) {
  servePlugin(notImplementedAnswer());
  for (const DefaultCase &c : defaultCases()) {
    EXPECT_EQ(c.run(platform), c.withoutHandler) << c.name;
  }
  // Sixteen operations have to leave sixteen recorded calls, so the defaults here follow a refusal
  // by the plugin rather than a shortcut on the client side.
  EXPECT_EQ(recordedCalls().size(), defaultCases().size());
}

TEST_F(MethodChannelVpnPlatformTest, ErrorRepliesPropagateExceptForWarmUp) {
  // An error reply is kept apart from a missing handler: getLaunchAtStartup, which gives false
  // without a plugin, fails here with the plugin's code and message.
  servePlugin(errorAnswer("kill_switch_failed", "The tunnel service is unreachable."));
  for (const DefaultCase &c : defaultCases()) {
    EXPECT_EQ(c.run(platform), c.onErrorReply) << c.name;
  }
}

TEST_F(MethodChannelVpnPlatformTest, ErrorReplyKeepsCodeMessageAndDetails) {
  servePlugin(errorAnswer("invalid_profile", "Missing profile id.",
                          EncodableMap{{"field", "id"}, {"attempt", 2}}));
  // Holds a copy of the exception, since the checks come after the handler that caught it has
  // ended.
  std::optional<PlatformException> failure;
  // Awaits connect directly instead of going through outcomeOf, whose text leaves out the details.
  auto run = [&]() -> QCoro::Task<void> {
    try {
      co_await platform.connect(sampleProfile(), {}, false);
    } catch (const PlatformException &e) {
      failure = e;
    }
  };
  auto running = run();
  // The optional stays empty if connect succeeds or throws another type, so this assertion also
  // guards the dereferences below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return failure.has_value(); }, 5000));
  EXPECT_EQ(failure->code(), "invalid_profile");
  EXPECT_EQ(failure->message(), "Missing profile id.");
  // The plugin sent an encodable map, and the client side has to offer it as a VpnMap with the
  // text and the number unchanged.
  EXPECT_EQ(failure->details(), (domain::VpnMap{{"field", "id"}, {"attempt", 2}}));
}

TEST_F(MethodChannelVpnPlatformTest, UndecodableReplyFailsWithTheCodecError) {
  link.onPlatformThread([this] {
    // Answers at the messenger level, below MethodChannel, so the reply bytes do not pass through
    // the codec on their way out.
    link.engineMessenger().setMessageHandler(kVpnPlatformChannel,
                                             [](embedder::Bytes, embedder::BinaryReply reply) {
                                               reply(embedder::Bytes{0x07, 0x01});
                                             });
  });
  std::string outcome = outcomeOf(platform.getCapabilities());
  // Only the code is compared, which leaves the message free to change. The failure has to surface
  // rather than turn into the caps{000} default.
  EXPECT_TRUE(outcome.starts_with("platform: " + std::string(embedder::kCodecErrorCode)))
      << outcome;
}

TEST_F(MethodChannelVpnPlatformTest, OutstandingCallsCompleteIndependently) {
  std::shared_ptr<embedder::MethodResult> heldConnect;
  link.onPlatformThread([&] {
    embedder::MethodChannel(link.engineMessenger(), kVpnPlatformChannel)
        .setMethodCallHandler(
            [&](const embedder::MethodCall &call, std::unique_ptr<embedder::MethodResult> result) {
              if (call.method == "connect") {
                // Keeping the result leaves connect unanswered while other methods get their reply
                // at once.
                heldConnect = std::move(result);
              } else {
                result->success(EncodableMap{{"stage", "connecting"}});
              }
            });
  });
  bool connectDone = false;
  // The closure must outlive the coroutine, which reads its captures.
  auto connectAndMark = [&]() -> QCoro::Task<void> {
    co_await platform.connect(sampleProfile(), {}, false);
    connectDone = true;
  };
  auto connecting = connectAndMark();
  // This call is sent after connect and finishes while connect is still open, so a waiting call
  // does not hold up the channel. Using heldConnect afterwards relies on connect, sent first,
  // having reached the handler first.
  EXPECT_EQ(outcomeOf(platform.getConnectionSnapshot()), "snapshot{connecting,-,-,-}");
  EXPECT_FALSE(connectDone);
  link.onPlatformThread([&] { heldConnect->success(); });
  EXPECT_TRUE(QTest::qWaitFor([&] { return connectDone; }, 5000));
}

TEST_F(MethodChannelVpnPlatformTest, CallsOutliveThePlatformObject) {
  std::shared_ptr<embedder::MethodResult> held;
  link.onPlatformThread([&] {
    embedder::MethodChannel(link.engineMessenger(), kVpnPlatformChannel)
        .setMethodCallHandler(
            [&](const embedder::MethodCall &, std::unique_ptr<embedder::MethodResult> result) {
              held = std::move(result);
            });
  });
  auto shortLived = std::make_unique<MethodChannelVpnPlatform>(link.appMessenger());
  QCoro::Task<bool> pending = shortLived->getLaunchAtStartup();
  // Destroys the platform with its call still open. The task was already started, so what it does
  // after the reply must not touch members of the platform object.
  shortLived.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    bool arrived = false;
    // held is written by the handler and read here on the platform thread, which makes a lock
    // unnecessary. Reading arrived straight afterwards relies on onPlatformThread having run the
    // closure before it returns.
    link.onPlatformThread([&] { arrived = held != nullptr; });
    return arrived;
  }));
  link.onPlatformThread([&] { held->success(true); });
  // Without a handler this operation gives false, so true has to be the plugin's late reply.
  EXPECT_EQ(outcomeOf(std::move(pending)), "true");
}

TEST(VpnPlatformFacadeTest, ForwardsToTheInstalledPlatformAndDefaultsWithoutOne) {
  VpnPlatform facade;
  // Nothing installed: no native side answers.
  EXPECT_EQ(outcomeOf(facade.getCapabilities()), "caps{000}");
  EXPECT_EQ(outcomeOf(facade.connect(sampleProfile(), {}, false)),
            "unsupported: Native VPN bridge is not implemented yet for this platform.");

  testing::PlatformTestLink link;
  link.onPlatformThread([&] {
    embedder::MethodChannel(link.engineMessenger(), kVpnPlatformChannel)
        .setMethodCallHandler(
            [](const embedder::MethodCall &call, std::unique_ptr<embedder::MethodResult> result) {
              // Answers true to getLaunchAtStartup and false to the rest, so the facade has to
              // forward the right method to get true.
              result->success(call.method == "getLaunchAtStartup");
            });
  });
  VpnPlatformInterface::setInstance(
      std::make_shared<MethodChannelVpnPlatform>(link.appMessenger()));
  // A new facade and the one made before the installation are both expected to reach the installed
  // platform, so a facade must not fix its target when it is built.
  EXPECT_EQ(outcomeOf(VpnPlatform().getLaunchAtStartup()), "true");
  EXPECT_EQ(outcomeOf(facade.requestVpnPermission()), "false");
  // Takes the platform out of the shared slot while link still exists, as it was built on link's
  // messenger, and leaves later tests with nothing installed.
  VpnPlatformInterface::setInstance(nullptr);
}

TEST(VpnPlatformFacadeTest, RetiredDefaultInstanceStillAnswersItsCalls) {
  VpnPlatformInterface::setInstance(nullptr);
  VpnPlatformInterface &retired = VpnPlatformInterface::instance();
  // Its empty answer is queued on the Qt thread but not yet run.
  QCoro::Task<bool> pending = retired.getLaunchAtStartup();
  VpnPlatformInterface::setInstance(nullptr);
  // Asks for a default again after the reset, while the first one still has an answer pending.
  VpnPlatformInterface::instance();
  EXPECT_EQ(outcomeOf(std::move(pending)), "false");
  // Calls through the old reference once more: a default instance has to stay alive and usable
  // after the slot has been reset.
  EXPECT_EQ(outcomeOf(retired.requestVpnPermission()), "false");
}

}  // namespace
}  // namespace corvane::platform
