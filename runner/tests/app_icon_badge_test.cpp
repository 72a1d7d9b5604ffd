/*
 * Checks the connection badge from the application's message down to the pixels of the window
 * icon. The fixture registers the real handler in an engine and records what it passes on in
 * `states`, so a test can compare the reply to a call with the effect behind it. Both travel
 * through the event loop, which the tests therefore run by hand with a time limit. The last test
 * needs no engine and looks at the drawn icon directly.
 */
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWindow>

#include <optional>
#include <vector>

#include "client/vpn_platform/qt_task_runner.h"
#include "embedder/engine.h"
#include "embedder/method_channel.h"
#include "runner/app_icon_badge.h"
#include "runner/app_icon_badge_client.h"
#include "runner/window_badge.h"

namespace corvane::runner {
namespace {

using embedder::EncodableMap;
using embedder::EncodableValue;

// `None` remains when no answer came within the time limit of `call`, which keeps silence apart
// from a refusal. `code` is filled only for `Error`.
struct Reply {
  enum class Kind { None, Success, Error, NotImplemented } kind = Kind::None;
  std::string code;
};

// The badge handler in a real engine, called from the application's side as the controller
// calls it.
class BadgeChannelTest : public ::testing::Test {
 protected:
  BadgeChannelTest() : appThread(std::make_shared<platform::QtTaskRunner>()), engine(appThread) {
    engine.registerPlugins([this](embedder::PluginRegistrar &registrar) {
      // Takes the window's place: a state that gets through the handler's checks ends up in
      // `states`.
      AppIconBadgeHandler::registerWith(registrar, appThread,
                                        [this](BadgeState state) { states.push_back(state); });
    });
  }

  // Sends one method call and runs the event loop until one of the three callbacks has answered or
  // 5 s have passed.
  Reply call(const std::string &method, EncodableValue arguments) {
    Reply reply;
    bool answered = false;
    embedder::MethodChannel(engine.appMessenger(), kAppIconBadgeChannel)
        .invokeMethod(method, std::move(arguments),
                      std::make_unique<embedder::MethodResultFunctions>(
                          [&](const EncodableValue &) {
                            reply.kind = Reply::Kind::Success;
                            answered = true;
                          },
                          [&](const embedder::MethodError &error) {
                            reply.kind = Reply::Kind::Error;
                            reply.code = error.code;
                            answered = true;
                          },
                          [&] {
                            reply.kind = Reply::Kind::NotImplemented;
                            answered = true;
                          }));
    QElapsedTimer timer;
    timer.start();
    while (!answered && timer.elapsed() < 5000) QCoreApplication::processEvents();
    // One more pass for events still queued when the answer came, before the test looks at
    // `states`.
    QCoreApplication::processEvents();
    return reply;
  }

  // Takes any value, not just a string, so that the malformed calls can put a number under the
  // right key.
  static EncodableValue stateArgument(EncodableValue state) {
    return EncodableValue(EncodableMap{{"state", std::move(state)}});
  }

  // Declared ahead of the engine because members are initialised in this order and the engine's
  // constructor takes it.
  std::shared_ptr<platform::QtTaskRunner> appThread;
  embedder::Engine engine;
  std::vector<BadgeState> states;
};

TEST_F(BadgeChannelTest, EachStateReachesTheWindowInTheOrderSent) {
  // "connecting" is sent twice on purpose: repeats are not merged, so four sends must leave four
  // entries.
  for (const char *state : {"connecting", "connecting", "connected", "clear"}) {
    EXPECT_EQ(call("setConnectionBadge", stateArgument(state)).kind, Reply::Kind::Success);
  }
  EXPECT_EQ(states, (std::vector<BadgeState>{BadgeState::Connecting, BadgeState::Connecting,
                                             BadgeState::Connected, BadgeState::Clear}));
}

// The application's sends, one per displayed state, as the controller makes them.
TEST_F(BadgeChannelTest, DisplayedStatesArriveAsTheirBadges) {
  using home::ConnectionStateType;
  struct Case {
    ConnectionStateType state;
    BadgeState badge;
  };
  // Six connection states share three badges: verifying and reconnecting look like connecting, and
  // an error clears the badge as disconnecting does.
  for (const Case &c : {Case{ConnectionStateType::disconnected, BadgeState::Clear},
                        Case{ConnectionStateType::connecting, BadgeState::Connecting},
                        Case{ConnectionStateType::verifying, BadgeState::Connecting},
                        Case{ConnectionStateType::connected, BadgeState::Connected},
                        Case{ConnectionStateType::reconnecting, BadgeState::Connecting},
                        Case{ConnectionStateType::error, BadgeState::Clear}}) {
    // Emptied for each case so that the size check below counts this send alone.
    states.clear();
    sendConnectionBadge(engine.appMessenger(), badgeStateFor(c.state));
    QElapsedTimer timer;
    timer.start();
    while (states.empty() && timer.elapsed() < 5000) QCoreApplication::processEvents();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], c.badge) << badgeStateFor(c.state);
  }
  // Without a handler the send fails silently.
  engine.shutdown();
  // Nothing is asserted afterwards; the test only has to get through the send and a pass of
  // events.
  sendConnectionBadge(engine.appMessenger(), "connected");
  QCoreApplication::processEvents();
}

// The cases are no arguments, a bare string, a map without the key, a number, wrong capitals, and
// "disconnected", which is a connection state but not a badge name.
TEST_F(BadgeChannelTest, MalformedCallsAreRefusedAndChangeNothing) {
  for (const EncodableValue &arguments :
       {EncodableValue(), EncodableValue("connected"), EncodableValue(EncodableMap{}),
        stateArgument(EncodableValue(1)), stateArgument("Connected"),
        stateArgument("disconnected")}) {
    const Reply reply = call("setConnectionBadge", arguments);
    EXPECT_EQ(reply.kind, Reply::Kind::Error);
    EXPECT_EQ(reply.code, "bad_args");
  }
  // The argument is valid here, so only the unknown method name can cause the reply.
  EXPECT_EQ(call("setBadge", stateArgument("connected")).kind, Reply::Kind::NotImplemented);
  EXPECT_TRUE(states.empty());
}

// Expects a definite NotImplemented, not the `None` of a call that timed out.
TEST_F(BadgeChannelTest, AfterTheEngineShutsDownNobodyAnswers) {
  engine.shutdown();
  EXPECT_EQ(call("setConnectionBadge", stateArgument("connected")).kind,
            Reply::Kind::NotImplemented);
  EXPECT_TRUE(states.empty());
}

TEST(WindowBadgeTest, TheIconCarriesADotOfTheStatesColour) {
  struct Case {
    BadgeState state;
    std::optional<QColor> dot;
  };
  for (const Case &c : {Case{BadgeState::Clear, std::nullopt},
                        Case{BadgeState::Connecting, QColor(0xF5, 0x9E, 0x0B)},
                        Case{BadgeState::Connected, QColor(0x10, 0xB9, 0x81)}}) {
    // At 64 pixels, 64 - 13 puts the sample at (51, 51).
    const QImage image = WindowBadge::iconImage(c.state, 64);
    // The dot's centre, bottom right.
    const QColor pixel = image.pixelColor(64 - 13, 64 - 13);
    if (c.dot) {
      // The comparison is exact and includes alpha, so the dot must be opaque at its centre.
      EXPECT_EQ(pixel, *c.dot) << badgeStateName(c.state);
    } else {
      // Without a dot the icon's own colour shows, which the test leaves open beyond ruling out
      // both dot colours.
      EXPECT_NE(pixel, QColor(0x10, 0xB9, 0x81));
      EXPECT_NE(pixel, QColor(0xF5, 0x9E, 0x0B));
    }
  }

  // The same pixel again, now through the icon set on a window.
  QWindow window;
  WindowBadge badge;
  badge.setWindow(&window);
  badge.setState(BadgeState::Connected);
  EXPECT_EQ(window.icon().pixmap(64).toImage().pixelColor(64 - 13, 64 - 13),
            QColor(0x10, 0xB9, 0x81));
  // Clearing has to replace the icon already set, or the green dot would stay.
  badge.setState(BadgeState::Clear);
  EXPECT_NE(window.icon().pixmap(64).toImage().pixelColor(64 - 13, 64 - 13),
            QColor(0x10, 0xB9, 0x81));
}

}  // namespace
}  // namespace corvane::runner
