/*
 * Fixes the text format, the path rules and the disk behaviour of the plugin's state file. The
 * format tests work on strings alone, the path tests on map environments, and the last one on real
 * files in a temporary folder. Writing is strict about line breaks inside values, while parsing
 * takes what it can use and leaves defaults for the rest.
 */
#include "plugin/state_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "native/known_folders.h"
#include "native/recording/map_environment.h"
#include "native/temporary_folder.h"

namespace corvane::plugin {
namespace {

// Each carriage return and each line feed becomes one space, so "id\r\n2" gets two. Without this a
// value could start a line of its own and be read back as another key.
TEST(StateFileFormat, WritesFourLinesWithLineBreaksFlattened) {
  StageFields fields{"error", "id\r\n2", "first line\nsecond\r", 0};
  EXPECT_EQ(FormatStateFile(fields),
            "stage=error\nactiveProfileId=id  2\nlastError=first line second \n"
            "connectedAtEpochMillis=0\n");
  // This time does not fit in 32 bits, so a narrower type anywhere on the way would show here.
  fields = {"connected", "p", "", 1'700'000'000'123};
  EXPECT_EQ(
      FormatStateFile(fields),
      "stage=connected\nactiveProfileId=p\nlastError=\nconnectedAtEpochMillis=1700000000123\n");
}

// Fields start at their defaults, stage "disconnected" among them, and only recognised lines
// overwrite them. A line splits at its first equals sign, so "lastError=a=b" yields "a=b". Numbers
// are read leniently: " 42x" gives 42, while twenty nines exceed 64 bits and give 0.
TEST(StateFileFormat, RestoresKnownKeysFromWhatTheFileStillHolds) {
  struct Case {
    const char *what;
    std::string content;
    StageFields expected;
  };
  const Case cases[] = {
      {"round trip",
       "stage=connected\nactiveProfileId=p\nlastError=e\nconnectedAtEpochMillis=7\n",
       {"connected", "p", "e", 7}},
      {"other order and extra lines",
       "x=1\nconnectedAtEpochMillis=9\n\nnoequals\nlastError=a=b\nstage=preparing\n",
       {"preparing", "", "a=b", 9}},
      {"cut short, last line without its line feed",
       "stage=connecting\nactiveProfileId=q",
       {"connecting", "q", "", 0}},
      {"empty stage", "stage=\n", {"disconnected", "", "", 0}},
      {"carriage return stays", "stage=connected\r\n", {"connected\r", "", "", 0}},
      {"later line wins", "stage=error\nstage=connected\n", {"connected", "", "", 0}},
      {"no digits", "connectedAtEpochMillis=abc\n", {"disconnected", "", "", 0}},
      {"blank, digits and a letter", "connectedAtEpochMillis= 42x\n", {"disconnected", "", "", 42}},
      {"signed", "connectedAtEpochMillis=-5\n", {"disconnected", "", "", -5}},
      {"out of range",
       "connectedAtEpochMillis=99999999999999999999\n",
       {"disconnected", "", "", 0}},
      {"keys are case-sensitive", "Stage=connected\n", {"disconnected", "", "", 0}},
  };
  for (const auto &item : cases) {
    // Fresh for each case, so nothing parsed earlier can pass for a default.
    StageFields fields;
    ParseStateFile(item.content, fields);
    EXPECT_EQ(fields.stage, item.expected.stage) << item.what;
    EXPECT_EQ(fields.activeProfileId, item.expected.activeProfileId) << item.what;
    EXPECT_EQ(fields.lastError, item.expected.lastError) << item.what;
    EXPECT_EQ(fields.connectedAtEpochMillis, item.expected.connectedAtEpochMillis) << item.what;
  }
}

// The engine line is optional in both directions: the one-argument form writes exactly the four
// basic lines, and the reader reports the engine through a separate pointer that may be left out.
TEST(StateFileFormat, TheEngineLineIsWrittenOnlyForANamedEngineAndReadBack) {
  const StageFields fields{"connected", "p", "", 7};
  const std::string four =
      "stage=connected\nactiveProfileId=p\nlastError=\nconnectedAtEpochMillis=7\n";
  EXPECT_EQ(FormatStateFile(fields), four);
  EXPECT_EQ(FormatStateFile(fields, kSingBoxEngine), four + "engine=sing-box\n");
  StageFields read;
  std::string engine;
  ParseStateFile(four + "engine=sing-box\n", read, &engine);
  EXPECT_EQ(engine, "sing-box");
  EXPECT_EQ(read.stage, "connected");
  // Emptied so the next check shows that a four-line file sets no engine, without depending on
  // what the parser does to an old value.
  engine.clear();
  ParseStateFile(four, read, &engine);
  EXPECT_EQ(engine, "") << "a file of an older plugin names none";
}

// The order is the roaming folder, then the folder of the executable, then a path relative to the
// working directory.
TEST(StateFilePath, FallsBackToTheExecutableFolderThenToARelativePath) {
  native::MapEnvironment roaming;
  roaming.Set("CORVANE_APP_DATA_DIR", "/data/roaming");
  native::MapEnvironment none;
  EXPECT_EQ(GetStateFilePath(roaming, "/opt/app/CorvaneVPN.exe"),
            "/data/roaming/CorvaneVPN/windows_state.txt");
  EXPECT_EQ(GetParentDirectory("C:\\app\\CorvaneVPN.exe"), "C:\\app");
  // An existing trailing separator is not doubled, and an empty part on either side adds none.
  EXPECT_EQ(AppendPathSegment("C:\\app\\", "CorvaneVPN"), "C:\\app\\CorvaneVPN");
  EXPECT_EQ(AppendPathSegment("", "CorvaneVPN"), "CorvaneVPN");
  EXPECT_EQ(AppendPathSegment("dir", ""), "dir");
  // Without HOME the roaming folder may still come from the password database.
  if (native::GetKnownFolderPath(native::KnownFolder::RoamingAppData, none).empty()) {
    EXPECT_EQ(GetStateFilePath(none, "/opt/app/CorvaneVPN.exe"),
              "/opt/app/CorvaneVPN/windows_state.txt");
    // A bare file name has no parent folder, so the result stays relative.
    EXPECT_EQ(GetStateFilePath(none, "CorvaneVPN.exe"), "CorvaneVPN/windows_state.txt");
  }
}

TEST(StateFileIo, CreatesFoldersReplacesInPlaceAndRefusesOversizedFiles) {
  native::TemporaryFolder root;
  const std::string path = root.Child("a/b/CorvaneVPN/windows_state.txt");
  ASSERT_TRUE(WriteStateFile(path, "stage=connected\n"));
  // Shorter than the first content, 2 bytes after 16, so leftovers of the old text would show in
  // the read below.
  ASSERT_TRUE(WriteStateFile(path, "x\n"));
  std::string content;
  ASSERT_TRUE(ReadWholeFile(path, content));
  EXPECT_EQ(content, "x\n");

  ASSERT_TRUE(WriteStateFile(path, std::string(kMaxStateFileBytes, 'y')));
  EXPECT_TRUE(ReadWholeFile(path, content)) << "exactly 1 MiB is still read";
  // The limit binds the reader only: one byte more is still written, then refused on reading.
  ASSERT_TRUE(WriteStateFile(path, std::string(kMaxStateFileBytes + 1, 'y')));
  EXPECT_FALSE(ReadWholeFile(path, content));
  EXPECT_FALSE(ReadWholeFile(root.Child("missing"), content));

  // A file where the folder should be: nothing is written.
  std::ofstream(root.Child("blocker")) << "file";
  EXPECT_FALSE(WriteStateFile(root.Child("blocker/CorvaneVPN/windows_state.txt"), "x"));
  EXPECT_FALSE(CreateDirectoryChain(root.Child("blocker/sub")));
  // These folders exist since the first write, and existing ones count as success.
  EXPECT_TRUE(CreateDirectoryChain(root.Child("a/b")));
}

}  // namespace
}  // namespace corvane::plugin
