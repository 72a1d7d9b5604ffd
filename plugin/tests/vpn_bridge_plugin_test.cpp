// The plugin in a real engine, called from the application's side with the
// standard codec, with no tunnel service listening.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "native/files.h"
#include "native/recording/fixed_network_adapter_class.h"
#include "plugin/tests/plugin_harness.h"

namespace corvane::plugin::testing {
namespace {

using Kind = Answer::Kind;

// The fixture is itself a harness, so each test gets its own folder, engine and fakes and can use
// Call and `services` directly. Registration is left to the test, since replaced services have to
// be in place before it.
class PluginTest : public ::testing::Test, public PluginHarness {
 protected:
  // Creates the parent folders and a small text file. That is enough for the runtime checks in
  // these tests, which find a program or library by its file.
  void Touch(const std::string &relative) {
    const std::string path = root.Child(relative);
    std::error_code error;
    native::EnsureFolderTree(native::ParentDirectory(path), error);
    std::ofstream(path) << "stand-in";
  }
  // Takes the message of each event in order of arrival; an entry without that key would be a null
  // dereference.
  std::vector<std::string> Messages(const EventRecorder &logs) {
    std::vector<std::string> messages;
    for (const auto &entry : logs.events) messages.push_back(Field(entry, "message")->asString());
    return messages;
  }
};

// Names are compared as they stand, so another letter case or a trailing blank makes a different,
// unknown method.
TEST_F(PluginTest, MethodNamesMatchExactlyAndUnknownOnesAreNotImplemented) {
  Register();
  struct Case {
    const char *method;
    Kind kind;
  };
  const Case cases[] = {
      {"initialize", Kind::Success},
      {"Initialize", Kind::NotImplemented},
      {"initialize ", Kind::NotImplemented},
      {"restartTunnel", Kind::NotImplemented},
      {"stopProtocolTestTunnel", Kind::NotImplemented},
      {"openSystemExtensionSettings", Kind::NotImplemented},
      {"activateSystemExtension", Kind::NotImplemented},
      {"", Kind::NotImplemented},
  };
  for (const auto &item : cases) {
    // The quotes make the empty name and the trailing blank visible in a failure.
    EXPECT_EQ(Call(item.method).kind, item.kind) << "'" << item.method << "'";
  }
  const Answer permission = Call("requestVpnPermission");
  EXPECT_EQ(permission.value, EncodableValue(true));
  // A call with nothing to report succeeds with a null value, unlike the permission request, which
  // answers true.
  EXPECT_EQ(Call("initialize").value, EncodableValue());
}

// The program is looked for at each call, not once at registration: the file appears between two
// calls and the second answer changes.
TEST_F(PluginTest, CapabilitiesFollowTheXrayProgram) {
  Register();
  const auto expected = [](bool xray) {
    // Whole maps are compared, so an added or dropped key fails as well as a changed value.
    return EncodableValue(EncodableMap{{"supportsLifecycle", true},
                                       {"supportsTrafficStats", false},
                                       {"supportsSplitTunnel", false},
                                       {"supportsXray", xray}});
  };
  EXPECT_EQ(Call("getCapabilities").value, expected(false));
  Touch("Runner/xray.exe");
  EXPECT_EQ(Call("getCapabilities").value, expected(true));
}

TEST_F(PluginTest, PlatformVersionNamesTheWindowsGeneration) {
  struct Case {
    WindowsVersion version;
    const char *text;
  };
  // Major 10 and above share one name, 6.2 and 6.3 are both "Windows 8", and 6.1 is "Windows 7".
  // Everything else gives "Windows " with its trailing blank. 5.9 shows that the minor number
  // counts only under major 6.
  const Case cases[] = {{{10, 0, 0}, "Windows 10+"}, {{11, 0, 0}, "Windows 10+"},
                        {{6, 3, 0}, "Windows 8"},    {{6, 2, 0}, "Windows 8"},
                        {{6, 1, 1}, "Windows 7"},    {{6, 0, 2}, "Windows "},
                        {{5, 9, 0}, "Windows "}};
  // Held by the lambda too, so one registered plugin serves all cases. The value changes between
  // calls only, after the previous answer has arrived.
  auto version = std::make_shared<WindowsVersion>();
  services.windowsVersion = [version] { return *version; };
  Register();
  for (const auto &item : cases) {
    *version = item.version;
    EXPECT_EQ(Call("getPlatformVersion").value, EncodableValue(item.text));
  }
}

TEST_F(PluginTest, RuntimeInfoWithTheServiceAbsentSaysSo) {
  // Xray is left out, so the summary shows a detected and a missing runtime side by side.
  for (const char *file : {"Runner/tunnel.dll", "Runner/awg-tunnel.dll", "Runner/wireguard.dll",
                           "Runner/sing-box.exe"}) {
    Touch(file);
  }
  Register();
  const Answer info = Call("getRuntimeInfo");
  ASSERT_EQ(info.kind, Kind::Success);
  EXPECT_EQ(*Field(info.value, "platformName"), EncodableValue("windows"));
  EXPECT_EQ(*Field(info.value, "nativeBridgeReady"), EncodableValue(true));
  EXPECT_EQ(*Field(info.value, "singBoxRuntimeDetected"), EncodableValue(true));
  EXPECT_EQ(*Field(info.value, "xrayRuntimeDetected"), EncodableValue(false));
  const std::string summary = Field(info.value, "summary")->asString();
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the later OpenVPN part open. The two dots are the service message's own full stop
  // followed by the summary's.
  EXPECT_EQ(summary.rfind("Windows native bridge is ready. Sing-box runtime detected. Xray "
                          "runtime missing. WireGuard runtime detected. Tunnel service manager "
                          "unavailable: CorvaneVPN tunnel system service is unavailable.. ",
                          0),
            0u)
      << summary;

  // Removing one of the three libraries turns the next answer to missing, so the files are looked
  // up again for each request.
  std::filesystem::remove(root.Child("Runner/awg-tunnel.dll"));
  EXPECT_NE(Field(Call("getRuntimeInfo").value, "summary")
                ->asString()
                .find("WireGuard runtime "
                      "missing."),
            std::string::npos)
      << "all three libraries are needed";
}

TEST_F(PluginTest, FailuresBecomeErrorRepliesNamedAfterTheMethod) {
  // One exception derives from std::exception and carries a text, the other is a bare int. The
  // first text is appended to the reply, while the second can only be reported as an unknown
  // reason.
  services.windowsVersion = []() -> WindowsVersion { throw std::runtime_error("no version"); };
  services.generateKeyPair = []() -> WireGuardKeyPair { throw 42; };
  Register();
  EventRecorder logs(*this, "vpn_platform/logs");
  logs.Listen();

  const Answer version = Call("getPlatformVersion");
  EXPECT_EQ(version.code, "unexpected_failure");
  EXPECT_EQ(version.message, "The getPlatformVersion request failed unexpectedly: no version");
  const Answer keys = Call("generateWireGuardKeyPair");
  EXPECT_EQ(keys.code, "unexpected_failure");
  EXPECT_EQ(keys.message, "The generateWireGuardKeyPair request failed for an unknown reason.");
  // Log events are delivered after the reply that caused them, so the queue has to be drained
  // before they are compared.
  Settle();
  EXPECT_EQ(Messages(logs), (std::vector<std::string>{version.message, keys.message}));
  EXPECT_EQ(*Field(logs.events[0], "level"), EncodableValue("error"));
}

TEST_F(PluginTest, KeyPairsComeBackAsBase64AndFailuresKeepTheirText) {
  Register();
  const Answer keys = Call("generateWireGuardKeyPair");
  ASSERT_EQ(keys.kind, Kind::Success);
  for (const char *key : {"privateKey", "publicKey"}) {
    const std::string text = Field(keys.value, key)->asString();
    // A WireGuard key has 32 bytes. Base64 turns each started group of 3 into 4 characters, so 11
    // groups give 44, and the last group of 2 bytes leaves one "=" at the end.
    EXPECT_EQ(text.size(), 44u) << key;
    EXPECT_EQ(text.back(), '=') << key;
  }
  EXPECT_NE(*Field(keys.value, "privateKey"), *Field(keys.value, "publicKey"));
  // Ends the fixture's plugin before the second harness registers its own.
  Shutdown();

  PluginHarness failing;
  // This exception type has its own error code and its text goes out unchanged, unlike the general
  // failures, which are wrapped in a sentence naming the method.
  failing.services.generateKeyPair = []() -> WireGuardKeyPair {
    throw WireGuardKeyGenerationError(
        "The bundled WireGuard runtime does not export key generation.");
  };
  failing.Register();
  const Answer refused = failing.Call("generateWireGuardKeyPair");
  EXPECT_EQ(refused.code, "wireguard_key_generation_failed");
  EXPECT_EQ(refused.message, "The bundled WireGuard runtime does not export key generation.");
}

// The caller learns of the failure from the reply alone. A connect that asks for the kill switch
// does log the same failure, as it carries on afterwards.
TEST_F(PluginTest, KillSwitchWithoutTheServiceFailsAndLogsNothing) {
  Register();
  EventRecorder logs(*this, "vpn_platform/logs");
  logs.Listen();
  // Missing arguments are not rejected as such: they lead to the same attempt and the same error
  // as an explicit true.
  for (const EncodableValue &arguments :
       {EncodableValue(), EncodableValue(EncodableMap{{"killSwitch", true}})}) {
    const Answer answer = Call("setKillSwitch", arguments);
    EXPECT_EQ(answer.code, "kill_switch_failed");
    EXPECT_EQ(answer.message, "CorvaneVPN tunnel system service is unavailable.");
  }
  Settle();
  EXPECT_TRUE(logs.events.empty());
}

TEST_F(PluginTest, WarmUpAnswersAtOnceAndStartsNothingForAnEmptyList) {
  // Shared with the lambda, which may outlast this scope inside the plugin's services, and atomic
  // so that a sender on another thread could count too.
  auto sent = std::make_shared<std::atomic<int>>(0);
  services.sendWarmUpRequest = [sent](const std::string &) { ++*sent; };
  Register();
  // No arguments, an empty list, and a string where a list belongs: each is answered with success
  // and a null value, not with an error.
  for (const EncodableValue &arguments :
       {EncodableValue(), EncodableValue(EncodableMap{{"urls", EncodableList{}}}),
        EncodableValue(EncodableMap{{"urls", "https://127.0.0.1/"}})}) {
    const Answer answer = Call("warmUpCertificateTrust", arguments);
    EXPECT_EQ(answer.kind, Kind::Success);
    EXPECT_EQ(answer.value, EncodableValue());
  }
  EXPECT_EQ(sent->load(), 0);
}

TEST_F(PluginTest, LogHistoryKeepsTheLast200LinesAndReplaysThemOnEveryListen) {
  Register();
  // Each call logs one line, stamped with base + i. Of 201 lines, stamped +0 to +200, the oldest
  // falls out, so the history runs from +1 to +200.
  for (int i = 0; i < 201; ++i) {
    now = 1'700'000'000'000 + i;
    ASSERT_EQ(Call("initialize").kind, Kind::Success);
  }
  EventRecorder logs(*this, "vpn_platform/logs");
  logs.Listen();
  ASSERT_EQ(logs.events.size(), 200u);
  EXPECT_EQ(logs.events.front(),
            EncodableValue(EncodableMap{{"level", "debug"},
                                        {"message", "Windows VPN bridge initialized."},
                                        {"timestamp", std::int64_t{1'700'000'000'001}}}));
  EXPECT_EQ(*Field(logs.events.back(), "timestamp"),
            EncodableValue(std::int64_t{1'700'000'000'200}));

  // Live lines arrive once each, after the call that made them.
  Call("initialize");
  Settle();
  // The recorder has seen the 200 replayed lines and one live line; the history itself still holds
  // 200.
  EXPECT_EQ(logs.events.size(), 201u);

  logs.Cancel();
  Settle();
  // Emptied so that the next count shows the second replay alone.
  logs.events.clear();
  logs.Listen();
  EXPECT_EQ(logs.events.size(), 200u) << "the whole history again";
}

TEST_F(PluginTest, ConnectArgumentsThatCannotBeReadChangeNothing) {
  Register();
  // Empty if registering wrote no file; the comparison at the end holds either way.
  const std::string before = ReadStateFile();
  EventRecorder logs(*this, "vpn_platform/logs");
  logs.Listen();
  struct Case {
    EncodableValue arguments;
    const char *message;
  };
  // The cases go from the outside in: arguments present, arguments a map, profile present, profile
  // a map, id usable. An id of the wrong type is reported like an empty one.
  const Case cases[] = {
      {EncodableValue(), "Missing method arguments."},
      {EncodableValue(EncodableList{}), "Method arguments must be a map."},
      {EncodableValue(EncodableMap{{"killSwitch", true}}), "Missing profile payload."},
      {EncodableValue(EncodableMap{{"profile", EncodableValue()}}),
       "Profile payload must be a map."},
      {EncodableValue(EncodableMap{{"profile", EncodableMap{{"id", ""}}}}), "Missing profile id."},
      {EncodableValue(EncodableMap{{"profile", EncodableMap{{"id", 7}}}}), "Missing profile id."},
  };
  for (const auto &item : cases) {
    const Answer answer = Call("connect", item.arguments);
    EXPECT_EQ(answer.code, "invalid_profile");
    EXPECT_EQ(answer.message, item.message);
  }
  // Without this a late log line would still be queued and the emptiness check would prove
  // nothing.
  Settle();
  EXPECT_TRUE(logs.events.empty());
  EXPECT_EQ(ReadStateFile(), before);
}

// Failures found before anything reaches the service: the stage shows the
// error, which is logged, and the state file keeps it.
TEST_F(PluginTest, ConnectRefusalsSetTheErrorStage) {
  // All cases run in one plugin, so each also shows that the error stage left by the one before
  // does not block a new connect.
  Register();
  struct Case {
    const char *what;
    std::string protocol;
    std::string rawConfig;
    const char *code;
    std::string message;
  };
  // Has no [Peer] section, which makes the config checks refuse it.
  const std::string wireGuardNoPeer = "[Interface]\nPrivateKey = a\nAddress = 10.0.0.2/32\n";
  // The codes show the order of the checks. A blank config is reported before its protocol's own
  // parser sees it, and a missing program before "not json" is looked at. Protocol names ignore
  // letter case, as "VMESS" and "WIREGUARD" show, but a trailing blank is not trimmed. An empty
  // message means the text is left open and only the code is checked.
  const Case cases[] = {
      {"blank config", "wireGuard", " \n\t\r\n", "missing_config",
       "Selected profile has no raw config to run."},
      {"unknown protocol", "l2tp", "x", "unsupported_protocol",
       "Windows currently supports Sing-box-family, Xray, WireGuard, and OpenVPN profiles."},
      {"trailing blank", "vless ", "x", "unsupported_protocol",
       "Windows currently supports Sing-box-family, Xray, WireGuard, and OpenVPN profiles."},
      {"no sing-box", "VMESS", "not json", "singbox_missing",
       "Sing-box executable was not found. Set CORVANE_SINGBOX_PATH to sing-box.exe, add it to "
       "PATH, or bundle it with the Windows app."},
      {"no xray", "xray", "not json", "xray_missing",
       "Xray executable was not found. Set CORVANE_XRAY_PATH to xray.exe, add it to PATH, or "
       "bundle it with the Windows app."},
      {"bad wireguard", "WIREGUARD", wireGuardNoPeer, "invalid_wireguard_config", ""},
      {"bad openvpn", "openVpn", "remote example.net 1194\n", "invalid_openvpn_config", ""},
  };
  for (const auto &item : cases) {
    const Answer answer = Call("connect", ProfileArguments(item.protocol, item.rawConfig));
    EXPECT_EQ(answer.code, item.code) << item.what << ": " << answer.message;
    if (!item.message.empty()) {
      EXPECT_EQ(answer.message, item.message) << item.what;
    }
    // Read straight after the reply with no Settle between, so the file must be written by the
    // time the answer arrives.
    EXPECT_EQ(ReadStateFile(), "stage=error\nactiveProfileId=profile-1\nlastError=" +
                                   answer.message + "\nconnectedAtEpochMillis=0\n")
        << item.what;
  }
}

TEST_F(PluginTest, ConnectWithTheServiceAbsentFailsAfterEveryDeadline) {
  Register();
  EventRecorder logs(*this, "vpn_platform/logs");
  logs.Listen();
  EventRecorder snapshots(*this, "vpn_platform/snapshots");
  snapshots.Listen();
  // Elapsed time is taken from the manual clock that the pipe's deadlines use, so the exact
  // comparison below does not depend on how fast the machine is.
  const std::uint64_t start = tickClock.TickMillis();
  // The config starts with a line feed and still validates. The final true asks for the kill
  // switch, whose failure is logged first and does not stop the connect.
  const Answer answer = Call(
      "connect", ProfileArguments("wireGuard",
                                  "\n[Interface]\nPrivateKey = a\nAddress = 10.0.0.2/32\n[Peer]\n"
                                  "PublicKey = b\nEndpoint = 127.0.0.1:51820\nAllowedIPs = "
                                  "0.0.0.0/0\n",
                                  true));
  EXPECT_EQ(answer.code, "connect_failed");
  EXPECT_EQ(answer.message,
            "The CorvaneVPN tunnel system service is unavailable. Repair or reinstall CorvaneVPN "
            "so Windows can restore its tunnel service.");
  // Adds up to 21000. The comparison is exact, so a changed, added or dropped wait on this path
  // has to be entered here too.
  EXPECT_EQ(tickClock.TickMillis() - start, 3000u + 4 * 1500u + 12000u);
  Settle();
  ASSERT_EQ(snapshots.events.size(), 2u) << "the one at listen, then one after the reply";
  EXPECT_EQ(*Field(snapshots.events[1], "stage"), EncodableValue("error"));
  // The snapshot carries the same text as the reply, so the application can show the failure from
  // either.
  EXPECT_EQ(*Field(snapshots.events[1], "lastError"), EncodableValue(answer.message));
  // The complete list in order: an extra line, or the kill switch being tried after the
  // preparation, would fail here.
  EXPECT_EQ(Messages(logs),
            (std::vector<std::string>{
                "Could not reach the tunnel service to set the kill switch: CorvaneVPN tunnel "
                "system service is unavailable.",
                "Preparing WireGuard for Frankfurt, Germany.",
                "WireGuard config validated: address=10.0.0.2/32; endpoint=127.0.0.1:51820.",
                "Submitting validated WireGuard config to the CorvaneVPN system service.",
                answer.message}));
}

TEST_F(PluginTest, DisconnectEndsDisconnectedEvenWithoutTheService) {
  Register();
  // Leaves an error stage with a profile id and a message behind, so the disconnect has something
  // to clear.
  Call("connect", ProfileArguments("trojan", "x"));
  EventRecorder snapshots(*this, "vpn_platform/snapshots");
  snapshots.Listen();
  EXPECT_EQ(Call("disconnect").kind, Kind::Success);
  Settle();
  ASSERT_EQ(snapshots.events.size(), 2u);
  // Empty texts and a zero time travel to the application as null, while the state file below
  // spells them as empty values and 0.
  EXPECT_EQ(snapshots.events[1],
            EncodableValue(EncodableMap{{"stage", "disconnected"},
                                        {"activeProfileId", EncodableValue()},
                                        {"lastError", EncodableValue()},
                                        {"connectedAtEpochMillis", EncodableValue()}}));
  EXPECT_EQ(ReadStateFile(),
            "stage=disconnected\nactiveProfileId=\nlastError=\nconnectedAtEpochMillis=0\n");
}

TEST_F(PluginTest, RestoredStageStandsUntilTheFirstReconciliation) {
  struct Case {
    std::string file;
    EncodableValue snapshot;
  };
  // Only an active stage is corrected when nothing runs: "connected" loses its profile id and its
  // time 42. An error keeps its id and text, and even an unknown stage stays with the 42 read from
  // " 42x". A file one byte over the limit counts for nothing, which leaves the defaults.
  const Case cases[] = {
      {"stage=error\nactiveProfileId=p\nlastError=broke\nconnectedAtEpochMillis=0\n",
       EncodableValue(EncodableMap{{"stage", "error"},
                                   {"activeProfileId", "p"},
                                   {"lastError", "broke"},
                                   {"connectedAtEpochMillis", EncodableValue()}})},
      // Nothing runs: an active stage falls back.
      {"stage=connected\nactiveProfileId=p\nlastError=\nconnectedAtEpochMillis=42\n",
       EncodableValue(EncodableMap{{"stage", "disconnected"},
                                   {"activeProfileId", EncodableValue()},
                                   {"lastError", EncodableValue()},
                                   {"connectedAtEpochMillis", EncodableValue()}})},
      {"stage=strange\nconnectedAtEpochMillis= 42x\n",
       EncodableValue(
           EncodableMap{{"stage", "strange"},
                        {"activeProfileId", EncodableValue()},
                        {"lastError", EncodableValue()},
                        {"connectedAtEpochMillis", 42}})},  // small values travel as int32
      {std::string(kMaxStateFileBytes + 1, 'x'),
       EncodableValue(EncodableMap{{"stage", "disconnected"},
                                   {"activeProfileId", EncodableValue()},
                                   {"lastError", EncodableValue()},
                                   {"connectedAtEpochMillis", EncodableValue()}})},
  };
  for (const auto &item : cases) {
    // A new harness for each case, because the file has to be in place before Register for the
    // plugin to restore it.
    PluginHarness harness;
    harness.WriteStateFile(item.file);
    harness.Register();
    EventRecorder snapshots(harness, "vpn_platform/snapshots");
    snapshots.Listen();
    ASSERT_EQ(snapshots.events.size(), 1u);
    // Cut to 80 characters to keep the oversized case from filling the output.
    EXPECT_EQ(snapshots.events[0], item.snapshot) << item.file.substr(0, 80);
  }
}

TEST_F(PluginTest, WithoutAViewEventsArriveOnlyAtListen) {
  // With no view there is no window to carry later events, so the refused connect below adds none
  // to the snapshot sent at listen.
  PluginHarness headless({}, embedder::Engine::Options{.withView = false});
  headless.Register();
  EventRecorder snapshots(headless, "vpn_platform/snapshots");
  snapshots.Listen();
  headless.Call("connect", ProfileArguments("l2tp", "x"));
  headless.Settle();
  EXPECT_EQ(snapshots.events.size(), 1u);
  // The stage did change, and asking for it still works; only the event is absent.
  EXPECT_EQ(*Field(headless.Call("getConnectionSnapshot").value, "stage"), EncodableValue("error"));
}

// Live events reach the listener by way of a post to the top-level window. When the post is
// refused the line is kept, and the next accepted post delivers everything waiting.
TEST_F(PluginTest, ARefusedPostDeliversWithTheNextOne) {
  Register();
  EventRecorder logs(*this, "vpn_platform/logs");
  logs.Listen();
  engine->topLevelWindow().refusePosts(true);
  Call("initialize");
  Settle();
  // The calls themselves succeed meanwhile; only delivery is held back.
  EXPECT_TRUE(logs.events.empty());
  engine->topLevelWindow().refusePosts(false);
  Call("initialize");
  Settle();
  // Both lines: the one held back and the one whose post went through.
  EXPECT_EQ(logs.events.size(), 2u);
}

// The OpenVPN core's own checks, over a fixed list of driver adapters.
TEST_F(PluginTest, OpenVpnProfilesPassTheCoreAndNeedADriverAdapter) {
  // The bodies "X" are enough for the checks made here, as the last case gets past them. The
  // windows-driver line asks for Wintun, which is why a TAP adapter alone does not help.
  const std::string profile =
      "client\ndev tun\nproto udp\nremote 127.0.0.1 1194\nwindows-driver wintun\n<ca>\nX\n</ca>\n"
      "<cert>\nX\n</cert>\n<key>\nX\n</key>\n";
  struct Case {
    std::vector<native::NetworkClassEntry> adapters;
    const char *code;
  };
  // "connect_failed" is the good outcome: the adapter was accepted and the attempt then ended at
  // the absent service.
  const Case cases[] = {
      {{}, "openvpn_driver_missing"},
      {{{"TAP", "{1}", native::kTapWindows6ComponentId}}, "openvpn_driver_missing"},
      {{{"Wintun", "{2}", native::kWintunComponentId}}, "connect_failed"},
  };
  for (const auto &item : cases) {
    PluginHarness harness;
    // Replaces the harness default before Register, since the plugin gets its services there.
    harness.services.openVpn =
        CoreOpenVpnChecks(std::make_shared<native::FixedNetworkAdapterClass>(item.adapters));
    harness.Register();
    const Answer answer = harness.Call("connect", ProfileArguments("openVpn", profile));
    EXPECT_EQ(answer.code, item.code) << answer.message;
  }
  // The fixture keeps its default adapter class, hence the two zero counts expected in the
  // summary.
  Register();
  const std::string summary = Field(Call("getRuntimeInfo").value, "summary")->asString();
  // A search, not a prefix test, as this part follows the runtime and service sentences; the
  // leading full stop ties it to the text before it.
  EXPECT_NE(summary.find(". OpenVPN3 Core Windows runtime is linked. Native eval_config "
                         "diagnostics and session startup are available; Wintun/TAP adapter "
                         "availability and Administrator privileges are required for traffic. "
                         "OpenVPN Windows driver preflight: Wintun adapters=0, TAP-Windows6 "
                         "adapters=0, selected driver=wintun. No usable OpenVPN Windows adapter "
                         "was found."),
            std::string::npos)
      << summary;
}

}  // namespace
}  // namespace corvane::plugin::testing
