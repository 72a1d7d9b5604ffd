/*
 * Checks how the tunnel host picks a library from the configuration, calls that library's entry
 * and turns the result into an exit code. RunWireGuardTunnelService gets a loader that returns a
 * FakeLibrary, whose FindEntry hands out the address of one of two free functions. Plain function
 * pointers carry no state, so those functions record into one static EntryLog, which has to be
 * reset before each run. The outcome is then read from the exit code, the loaded path, the
 * EntryLog and the runtime log in a temporary folder.
 */
#include "service/engines/wireguard_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/text/whitespace.h"

#include "native/error_text.h"
#include "native/paths.h"
#include "native/recording/manual_clock.h"
#include "native/recording/map_environment.h"
#include "native/temporary_folder.h"

namespace corvane::service {
namespace {

// The cases fix the parsing rules. A key counts only under [Interface], including a second such
// section after [Peer]. Section and key names ignore case and surrounding spaces or tabs. Lines
// starting with # or ; are skipped, a header without its closing bracket opens no section, and
// near names such as jcx or h5 with an extra or unlisted form do not match.
TEST(AmneziaDetectionTest, OnlyInterfaceKeysSelectTheAmneziaLibrary) {
  struct Case {
    const char *configuration;
    bool amnezia;
  };
  const Case cases[] = {
      {"[Interface]\nJc = 4\n", true},
      {"[Peer]\nJc = 4\n", false},
      {"Jc = 4\n[Interface]\nAddress = 10.0.0.2\n", false},
      {"[ INTERFACE ]\r\n  Jc = 4\r\n", true},
      {"[Interface]\n# Jc = 4\n; Jc = 4\n", false},
      {"[Interface]\nJMin=8\n", true},
      {"[Interface]\njcx = 1\nh5 = 2\n=3\n", false},
      {"[Interface\nJc = 4\n", false},
      {"[Interface]\nAddress = 10.0.0.2\n[Peer]\nPublicKey = p\n[Interface]\nDisableCookies = 1\n",
       true},
      {"[Interface]\nI5\t=\t<b 0x01>\n", true},
  };
  for (const auto &item : cases) {
    EXPECT_EQ(HasAmneziaParameters(item.configuration), item.amnezia) << item.configuration;
  }
}

TEST(HostTextTest, NamesTrimmingAndConversions) {
  struct Name {
    const char *path;
    const char *name;
  };
  // The name starts after the last slash or backslash and loses only its last suffix, so
  // my.tunnel.conf gives my.tunnel, and the dot in folder.d plays no part.
  const Name names[] = {
      {"/var/lib/CorvaneVPN/WireGuard/CorvaneVPN.conf", "CorvaneVPN"},
      {"/var/lib/folder.d/tunnel", "tunnel"},
      {"C:\\Data\\my.tunnel.conf", "my.tunnel"},
      {"plain", "plain"},
  };
  for (const auto &item : names) EXPECT_EQ(TunnelNameFromPath(item.path), item.name);
  EXPECT_EQ(text::Trim(" \t\v\f\r\n", text::Spaces::kAscii), "");
  EXPECT_EQ(text::Trim("\t key = v \r", text::Spaces::kAscii), "key = v");
  EXPECT_EQ(WideToUtf8(u""), "");
  // The rocket lies outside the 16-bit range: it takes two UTF-16 units and four UTF-8 bytes, so
  // this covers surrogate pairs in both directions.
  EXPECT_EQ(WideToUtf8(u"Zürich 🚀"), "Zürich 🚀");
  EXPECT_EQ(WideToUtf8(std::u16string(1, u'\xD800')), "") << "unpaired surrogate";
  EXPECT_EQ(Utf8ToWide("Zürich 🚀"), u"Zürich 🚀");
}

// The entries the host calls, recording what they were given.
struct EntryLog {
  std::u16string first;
  std::u16string second;
  int calls = 0;
  int result = 1;
};
// One object for the whole process, so its contents pass from test to test unless they are reset.
EntryLog &Entries() {
  static EntryLog log;
  return log;
}
// Takes only the configuration's path, while AmneziaEntry takes the configuration text and the
// tunnel name and returns a single byte. The host must therefore call each library with its own
// signature.
std::int32_t PlainEntry(const char16_t *path) {
  ++Entries().calls;
  Entries().first = path;
  // Clears the thread's error as the last step before returning, so a code left by earlier calls
  // is not what the host reads for its "last error" text.
  native::ClearLastErrorCode();
  return Entries().result;
}
std::uint8_t AmneziaEntry(const char16_t *text, const char16_t *name) {
  ++Entries().calls;
  Entries().first = text;
  Entries().second = name;
  native::ClearLastErrorCode();
  return static_cast<std::uint8_t>(Entries().result);
}

class FakeLibrary final : public native::TunnelLibrary {
 public:
  FakeLibrary(bool amnezia, bool hasEntry) : amnezia_(amnezia), hasEntry_(hasEntry) {}
  void *FindEntry(const std::string &name, native::ErrorCode &error) override {
    // Any other entry name fails like an absent entry, which pins the exact name the host asks
    // for.
    if (!hasEntry_ || name != "WireGuardTunnelService") {
      error = native::FileNotFoundErrorCode();
      return nullptr;
    }
    // The address loses its type here, so amnezia_ must agree with the library the host believes
    // it loaded, or the function would be called with the wrong arguments.
    return amnezia_ ? reinterpret_cast<void *>(&AmneziaEntry)
                    : reinterpret_cast<void *>(&PlainEntry);
  }

 private:
  bool amnezia_, hasEntry_;
};

class WireGuardHostTest : public ::testing::Test {
 protected:
  WireGuardHostTest() {
    environment_.Set("CORVANE_PROGRAM_DATA_DIR", root_.Path());
    dependencies_.serviceFolder = root_.Child("svc");
    dependencies_.environment = &environment_;
    dependencies_.clock = &clock_;
    // Drops what an earlier test left in the static log.
    Entries() = {};
  }

  std::string Log() const {
    std::ifstream file(root_.Path() + "/CorvaneVPN/WireGuard/runtime.log", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  native::TemporaryFolder root_;
  native::MapEnvironment environment_;
  native::ManualClock clock_;
  WireGuardHostDependencies dependencies_;
  std::vector<std::string> loaded_;
};

TEST_F(WireGuardHostTest, ChoosesTheLibraryCallsItsEntryAndMapsTheResult) {
  const std::string plain = root_.Child("CorvaneVPN.conf");
  const std::string amnezia = root_.Child("Amnezia.conf");
  // The temporary stream closes at the end of the statement, so the content is on disk before the
  // host reads it.
  std::ofstream(plain, std::ios::binary) << "[Interface]\nAddress = 10.0.0.2\n";
  std::ofstream(amnezia, std::ios::binary) << "[Interface]\nJc = 4\n# Zürich\n";
  const std::string notFound = native::FormatWindowsError(native::FileNotFoundErrorCode());
  struct Case {
    std::string path;
    int result;
    bool loads;
    bool hasEntry;
    int exitCode;
    const char *library;
    std::string lastLine;
  };
  // A nonzero result from the entry maps to exit code 0, and a zero result, a failed load or an
  // absent entry maps to 1. A configuration that does not exist is not refused here: it counts as
  // plain, and its path still goes to tunnel.dll.
  const Case cases[] = {
      {plain, 1, true, true, 0, "tunnel.dll", "[info] Tunnel service returned 1, last error: "},
      {plain, 0, true, true, 1, "tunnel.dll", "[error] Tunnel service returned 0, last error: "},
      {amnezia, 1, true, true, 0, "awg-tunnel.dll", "[info] Tunnel service returned 1"},
      {root_.Child("missing.conf"), 1, true, true, 0, "tunnel.dll", "[info] Tunnel service"},
      {plain, 1, false, true, 1, "tunnel.dll",
       "[error] Could not load the tunnel library: " + notFound},
      {plain, 1, true, false, 1, "tunnel.dll",
       "[error] The tunnel library has no WireGuardTunnelService entry: " + notFound},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.library + std::string(" ") + item.path);
    // Starts each case with an empty log, so a line from the case before cannot satisfy a search.
    std::filesystem::remove(root_.Path() + "/CorvaneVPN/WireGuard/runtime.log");
    Entries() = {};
    Entries().result = item.result;
    std::string loadedPath;
    const bool isAmnezia = std::string(item.library) == "awg-tunnel.dll";
    // The loader holds references to this iteration's variables, so it is set anew for each case
    // before the host runs.
    dependencies_.loadLibrary =
        [&](const std::string &path,
            native::ErrorCode &error) -> std::unique_ptr<native::TunnelLibrary> {
      loadedPath = path;
      if (!item.loads) {
        error = native::FileNotFoundErrorCode();
        return nullptr;
      }
      return std::make_unique<FakeLibrary>(isAmnezia, item.hasEntry);
    };
    EXPECT_EQ(RunWireGuardTunnelService(item.path, dependencies_), item.exitCode);
    const std::string library = native::CombinePath(dependencies_.serviceFolder, item.library);
    EXPECT_EQ(loadedPath, library);
    const std::string log = Log();
    // Checked for the failing cases too: the start line must be there even when the library does
    // not load.
    EXPECT_NE(log.find("[info] Tunnel service starting: library=" + library + ", amnezia=" +
                       (isAmnezia ? "yes" : "no") + ", config=" + item.path + "\r\n"),
              std::string::npos)
        << log;
    // Finds where the last line begins. The closing \r\n starts at size - 2, so searching back
    // from size - 3 passes over it: in "a\r\nb\r\n", six characters, the search from 3 finds the
    // break at 1.
    const auto lastLine =
        log.rfind("] [") == std::string::npos ? 0 : log.rfind("\r\n", log.size() - 3);
    EXPECT_NE(log.find(item.lastLine, lastLine), std::string::npos) << log;
    EXPECT_EQ(Entries().calls, item.loads && item.hasEntry ? 1 : 0);
    // The Amnezia entry receives the file's whole text as UTF-16, comment and umlaut included, and
    // the name taken from Amnezia.conf; the plain one receives the path.
    if (Entries().calls == 1 && isAmnezia) {
      EXPECT_EQ(Entries().first, u"[Interface]\nJc = 4\n# Zürich\n");
      EXPECT_EQ(Entries().second, u"Amnezia");
    } else if (Entries().calls == 1) {
      EXPECT_EQ(WideToUtf8(Entries().first), item.path);
    }
  }
}

TEST_F(WireGuardHostTest, ReadTextFileStopsAfterTheLimit) {
  const std::string path = root_.Child("big.conf");
  // The file exceeds the limit by 10000 bytes, more than the 4096 allowed below, so reading it
  // whole would fail the test. The result must still be longer than the limit, which lets a caller
  // tell that the file was too big.
  std::ofstream(path, std::ios::binary) << std::string(kWireGuardReadLimitBytes + 10000, 'x');
  std::string text;
  ASSERT_TRUE(ReadTextFile(path, text));
  EXPECT_GT(text.size(), kWireGuardReadLimitBytes);
  EXPECT_LE(text.size(), kWireGuardReadLimitBytes + 4096);
  EXPECT_FALSE(ReadTextFile(root_.Child("none"), text));
}

}  // namespace
}  // namespace corvane::service
