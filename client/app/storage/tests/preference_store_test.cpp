/*
 * Tests the preference store from the outside: typed values, damaged files, failing writes, and
 * the exact bytes it puts on disk. Most tests write through one store and then open another on the
 * same folder, so that the answer comes from the file and not from memory. The byte-level tests
 * build the expected document alongside and compare the file with its `jsonText`. Failures are
 * provoked by renaming the store's folder away, which can be undone to see how the store carries
 * on.
 */
#include "client/app/storage/preference_store.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/storage/atomic_file.h"
#include "client/app/storage/tests/temp_folder.h"

namespace corvane::storage {
namespace {

using testing::TempFolder;

TEST(PreferenceStoreTest, EveryValueTypeSurvivesARestartAndIsReadOnlyAsItsOwnType) {
  TempFolder folder;
  {
    PreferenceStore store(folder.path());
    ASSERT_TRUE(store.setString("corvanevpn.text", "hello \"world\""));
    ASSERT_TRUE(store.setBool("corvanevpn.flag", true));
    // Larger than 32 bits can hold, so a narrowing anywhere on the way to the file and back would
    // show.
    ASSERT_TRUE(store.setInt("corvanevpn.count", 1700000000123));
    ASSERT_TRUE(store.setDouble("corvanevpn.ratio", 0.25));
    // The empty string in the middle must keep its place and not be dropped.
    ASSERT_TRUE(store.setStringList("corvanevpn.list", {"a", "", "c"}));
  }
  PreferenceStore store(folder.path());
  EXPECT_EQ(store.getString("corvanevpn.text"), "hello \"world\"");
  EXPECT_EQ(store.getBool("corvanevpn.flag"), true);
  EXPECT_EQ(store.getInt("corvanevpn.count"), 1700000000123);
  EXPECT_EQ(store.getDouble("corvanevpn.ratio"), 0.25);
  EXPECT_EQ(store.getStringList("corvanevpn.list"), (std::vector<std::string>{"a", "", "c"}));

  // A value of another type is absent for the wrong getter, never converted.
  EXPECT_EQ(store.getString("corvanevpn.flag"), std::nullopt);
  // The getters return optionals, so `false` would be a wrong answer here: absent and false are
  // different things.
  EXPECT_EQ(store.getBool("corvanevpn.text"), std::nullopt);
  EXPECT_EQ(store.getInt("corvanevpn.ratio"), std::nullopt);
  EXPECT_EQ(store.getStringList("corvanevpn.text"), std::nullopt);
  EXPECT_EQ(store.getString("corvanevpn.missing"), std::nullopt);
}

TEST(PreferenceStoreTest, KeysByPrefixAndRemovalPersist) {
  TempFolder folder;
  {
    PreferenceStore store(folder.path());
    // `corvanevpnx` lacks the dot. It stays out of `corvanevpn.` but matches the bare prefix
    // `corvanevpn` further down, since a prefix is compared as plain text and not by dotted parts.
    for (const char *key : {"corvanevpn.a", "protocol_test.x", "corvanevpn.b", "corvanevpnx"}) {
      ASSERT_TRUE(store.setString(key, "v"));
    }
    EXPECT_EQ(store.keys("corvanevpn."),
              (std::vector<std::string>{"corvanevpn.a", "corvanevpn.b"}));
    EXPECT_EQ(store.keys().size(), 4u);
    ASSERT_TRUE(store.remove("corvanevpn.a"));
    // Removing a key that is not there counts as success, as the wanted state already holds.
    ASSERT_TRUE(store.remove("corvanevpn.never-stored"));
  }
  PreferenceStore store(folder.path());
  EXPECT_FALSE(store.contains("corvanevpn.a"));
  EXPECT_EQ(store.keys("corvanevpn"), (std::vector<std::string>{"corvanevpn.b", "corvanevpnx"}));
}

// The files kept aside in `folder`, beside the preference file.
std::vector<std::filesystem::path> keptAside(const std::filesystem::path &folder) {
  std::vector<std::filesystem::path> found;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("preferences.unreadable-")) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// A damaged file may hold the only copy of the user's settings: it is moved aside, never
// written over, and the store says it started again.
TEST(PreferenceStoreTest, DamagedOrForeignFileIsKeptAsideAndTheStoreStartsAgain) {
  // Two texts are broken JSON, two are valid JSON but not an object, and one is empty. All five
  // must be treated alike.
  for (const std::string content :
       {"{not json", "[1, 2]", "", "\"text\"", "{\"corvanevpn.kill_switch\": tru"}) {
    SCOPED_TRACE(content);
    // A new folder for each text, so that exactly one file kept aside can be expected every time.
    TempFolder folder;
    const auto path = folder.path() / PreferenceStore::kFileName;
    ASSERT_TRUE(writeFileAtomically(path, content, 0644));
    PreferenceStore store(folder.path());
    EXPECT_TRUE(store.keys().empty());
    EXPECT_EQ(store.problem(), PreferenceStore::Problem::reset);
    const std::vector<std::filesystem::path> aside = keptAside(folder.path());
    // Fatal, because the lines below index `aside[0]`.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readWholeFile(aside[0]), content);
    EXPECT_NE(store.problemDetail().find(aside[0].string()), std::string::npos)
        << store.problemDetail();

    // The first write after the reset makes a proper file in the old place, so the next store
    // opens it without a problem to report.
    ASSERT_TRUE(store.setBool("corvanevpn.flag", false));
    PreferenceStore again(folder.path());
    EXPECT_EQ(again.getBool("corvanevpn.flag"), false);
    EXPECT_EQ(again.problem(), PreferenceStore::Problem::none) << "told once";
    // Neither the new write nor the second opening may touch the copy kept aside.
    EXPECT_EQ(readWholeFile(aside[0]), content);
  }
}

TEST(PreferenceStoreTest, AFolderInTheFilesPlaceRefusesEveryWriteAndSaysSo) {
  TempFolder folder;
  const auto path = folder.path() / PreferenceStore::kFileName;
  // The child folder makes it non-empty, and finding it again at the end shows that nothing was
  // cleared or moved to make room.
  std::filesystem::create_directories(path / "inside");
  PreferenceStore store(folder.path());
  EXPECT_EQ(store.problem(), PreferenceStore::Problem::blocked);
  EXPECT_FALSE(store.setBool("corvanevpn.flag", true));
  EXPECT_NE(store.lastError().find("is a folder"), std::string::npos) << store.lastError();
  // A deferred write is refused as well, and its caller learns so through the future; `result()`
  // waits for that answer.
  EXPECT_FALSE(
      store.setValuesLater({{"corvanevpn.other", nlohmann::ordered_json(1)}}).result().written);
  EXPECT_TRUE(std::filesystem::is_directory(path / "inside")) << "left as it was";
  EXPECT_TRUE(keptAside(folder.path()).empty());
}

// Root reads a file of mode 000, so the unreadable case runs in a child that dropped to an
// unprivileged user and runs only the case below.
constexpr const char *kUnreadableFolderVariable = "CORVANE_TEST_UNREADABLE_PREFERENCES";

// The half that runs without privileges. In an ordinary run the variable is unset and the case
// skips itself; in the child started below, a failed assertion becomes a non-zero exit status,
// which the parent checks.
TEST(PreferenceStoreTest, UnreadableFileChild) {
  const char *given = std::getenv(kUnreadableFolderVariable);
  if (given == nullptr) GTEST_SKIP() << "runs only as the child of UnreadableFileIsKeptAside";
  PreferenceStore store{std::filesystem::path(given)};
  ASSERT_EQ(store.problem(), PreferenceStore::Problem::reset) << store.problemDetail();
  ASSERT_NE(store.problemDetail().find("could not be read"), std::string::npos);
  ASSERT_TRUE(store.setBool("corvanevpn.flag", true)) << store.lastError();
}

// Prepares an intact file that its own user cannot read, then runs the case above as that user.
// The parent keeps its root rights and so can read the results afterwards, whatever their mode.
TEST(PreferenceStoreTest, UnreadableFileIsKeptAsideNotOverwritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  TempFolder folder;
  const std::filesystem::path app = folder.path() / "app";
  std::filesystem::create_directories(app);
  const std::string intact = R"({"corvanevpn.kill_switch":true,"corvanevpn.installation_id":"x"})";
  const auto path = app / PreferenceStore::kFileName;
  ASSERT_TRUE(writeFileAtomically(path, intact, 0000));
  constexpr uid_t kNobody = 65534;
  // The user needs the folders too, not just the file: moving a file aside is a change to its
  // folder, and the temporary folder must let the user pass through.
  ASSERT_EQ(::chown(folder.path().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chown(app.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv(kUnreadableFolderVariable, app.c_str(), 1);
    // The order matters: once the user id is dropped, the process may no longer change its groups.
    // The distinct exit codes tell a failed drop (90) from a failed start (91), and `_exit` keeps
    // the forked copy from running the parent's cleanup, such as that of `folder`.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(90);
    }
    // Starting the same program again gives the child a fresh test run, not one continued from the
    // middle of the parent's.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=PreferenceStoreTest.UnreadableFileChild";
    char *argv[] = {self.data(), filter.data(), nullptr};
    ::execv(self.c_str(), argv);
    ::_exit(91);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Checked before the exit status, which means nothing if a signal ended the child.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  const std::vector<std::filesystem::path> aside = keptAside(app);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(readWholeFile(aside[0]), intact) << "the settings were not written over";
  // The child's write must have gone into a new file: it holds the flag, but none of the settings
  // from the file that could not be read.
  EXPECT_EQ(PreferenceStore(app).getBool("corvanevpn.flag"), true);
  EXPECT_FALSE(PreferenceStore(app).contains("corvanevpn.kill_switch"));
}

// A write that cannot reach the disk must say so and must not pretend in memory.
TEST(PreferenceStoreTest, FailedWriteReportsFailureAndChangesNothing) {
  TempFolder folder;
  const auto appFolder = folder.path() / "app";
  std::filesystem::create_directories(appFolder);
  PreferenceStore store(appFolder);
  ASSERT_TRUE(store.setString("corvanevpn.kept", "old"));
  // Compared byte for byte after the failures, so a partial or reordered rewrite would show as
  // well.
  const auto saved = readWholeFile(store.filePath());

  std::filesystem::rename(appFolder, folder.path() / "moved");
  // Replacing a value, adding one and removing one each have a different change to take back when
  // the write fails.
  const std::vector<std::function<bool()>> writes = {
      [&] { return store.setString("corvanevpn.kept", "new"); },
      [&] { return store.setBool("corvanevpn.other", true); },
      [&] { return store.remove("corvanevpn.kept"); },
  };
  for (const auto &write : writes) {
    EXPECT_FALSE(write());
    EXPECT_FALSE(store.lastError().empty());
  }
  EXPECT_EQ(store.getString("corvanevpn.kept"), "old");
  EXPECT_FALSE(store.contains("corvanevpn.other"));

  std::filesystem::rename(folder.path() / "moved", appFolder);
  EXPECT_EQ(readWholeFile(store.filePath()), saved);
  // The same store works again once the folder is back; a failure does not shut it for good.
  EXPECT_TRUE(store.setString("corvanevpn.kept", "new"));
}

// Takes the JSON library's output as the reference: the prepared form must equal it byte for byte,
// as it is later placed in the file among values the library wrote.
TEST(PreferenceStoreTest, PreparedTextIsWrittenAsTheJsonWriterWritesIt) {
  // Every byte below 0x80, alone and in runs of eight and more, and the UTF-8 the writer
  // copies or repairs, at the ends and in the middle of words.
  std::string everyAscii;
  // Starts at the NUL byte, which a `std::string` holds like any other character.
  for (int c = 0; c < 0x80; ++c) everyAscii.push_back(static_cast<char>(c));
  // Dropping three characters from the second copy shifts each byte within its group of eight. The
  // quote, 0x22, stands at offset 34 and again at 128 + 34 - 3 = 159, which are places 2 and 7 of
  // their groups. Two other texts put the end of the text, or the first byte of a longer sequence,
  // right after eight plain characters.
  const std::vector<std::string> texts = {
      "",
      "plain",
      "exactly8",
      everyAscii,
      everyAscii + everyAscii.substr(3),
      R"({"data":{"name":"Z\u00fcrich \"1\"","path":"a\\b"}})",
      "tab\there\nnew line\r\f\b\x01\x1f\x7f end",
      "Z\xc3\xbcrich \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x87\xa9\xf0\x9f\x87\xaa done",
      "12345678\xc3\xbc",
      // Not UTF-8: a lone continuation byte, a truncated sequence, an overlong form, a
      // surrogate, and a sequence cut by the end of the text.
      "bad \x80 byte",
      "cut \xe6\x9d here",
      "overlong \xc0\xaf",
      "surrogate \xed\xa0\x80",
      "ends in \xf0\x9f\x87",
  };
  for (const std::string &text : texts) {
    EXPECT_EQ(PreferenceStore::prepareText(text).written, jsonText(nlohmann::ordered_json(text)))
        << text;
    // Only the written form is repaired; the value kept for readers stays as it was given, bad
    // bytes included.
    EXPECT_EQ(PreferenceStore::prepareText(text).value, text);
  }
}

TEST(PreferenceStoreTest, TextThatIsNotValidUtf8IsStillWritten) {
  TempFolder folder;
  PreferenceStore store(folder.path());
  EXPECT_TRUE(store.setString("corvanevpn.bytes", std::string("ab\xff", 3)));
  // Checks that the entry exists and not its text, as the bad byte does not reach the file
  // unchanged.
  EXPECT_TRUE(PreferenceStore(folder.path()).contains("corvanevpn.bytes"));
}

// A text large enough that the store keeps its written form between writes.
std::string largeText(char fill) {
  // 102,400 plain characters, then a tail with quotes, a backslash, a newline, a control character
  // and a two-byte letter, so the written form differs from the text itself.
  std::string text(100 * 1024, fill);
  text += "\"quoted\" \\ \n\x01 caf\xc3\xa9";
  return text;
}

TEST(PreferenceStoreTest, LargeTextsAreWrittenAsTheWholeDocumentWouldBe) {
  TempFolder folder;
  const auto appFolder = folder.path() / "app";
  std::filesystem::create_directories(appFolder);
  PreferenceStore store(appFolder);
  // The file must read back exactly as the document itself, after every kind of write.
  const auto fileMatches = [&store](const nlohmann::ordered_json &expected) {
    return readWholeFile(store.filePath()) == jsonText(expected);
  };
  // An ordered document keeps keys as they were first inserted, so comparing bytes also checks the
  // order of the entries; replacing a value leaves its key in place.
  nlohmann::ordered_json expected = nlohmann::ordered_json::object();

  ASSERT_TRUE(store.setString("corvanevpn.summary", largeText('a')));
  expected["corvanevpn.summary"] = largeText('a');
  // A small change after the large one makes the store write the large text again, this time from
  // the form it kept.
  ASSERT_TRUE(store.setBool("corvanevpn.flag", true));
  expected["corvanevpn.flag"] = true;
  EXPECT_TRUE(fileMatches(expected));

  std::vector<std::pair<std::string, PreferenceStore::PreparedText>> prepared;
  prepared.emplace_back("corvanevpn.summary", PreferenceStore::prepareText(largeText('b')));
  prepared.emplace_back("corvanevpn.updated", PreferenceStore::prepareText("2026-01-01"));
  // Both texts go in with one call: one replaces an entry, the other adds a new one.
  ASSERT_TRUE(store.setPreparedStrings(std::move(prepared)));
  expected["corvanevpn.summary"] = largeText('b');
  expected["corvanevpn.updated"] = "2026-01-01";
  ASSERT_TRUE(store.setInt("corvanevpn.count", 3));
  expected["corvanevpn.count"] = 3;
  EXPECT_TRUE(fileMatches(expected));
  EXPECT_EQ(store.getString("corvanevpn.summary"), largeText('b'));

  // A failed write leaves the old text, and the next write writes the old text.
  std::filesystem::rename(appFolder, folder.path() / "moved");
  // The texts `c` and `d` fail by the two different ways of setting a string. Had either left its
  // written form behind, the `setBool` below would put it in the file in place of `b`.
  std::vector<std::pair<std::string, PreferenceStore::PreparedText>> lost;
  lost.emplace_back("corvanevpn.summary", PreferenceStore::prepareText(largeText('c')));
  EXPECT_FALSE(store.setPreparedStrings(std::move(lost)));
  EXPECT_FALSE(store.setString("corvanevpn.summary", largeText('d')));
  std::filesystem::rename(folder.path() / "moved", appFolder);
  ASSERT_TRUE(store.setBool("corvanevpn.flag", false));
  expected["corvanevpn.flag"] = false;
  EXPECT_TRUE(fileMatches(expected));

  // Moving from a large text to a short one must also let go of the kept form, or the old text
  // would be written again.
  ASSERT_TRUE(store.setString("corvanevpn.summary", "short now"));
  expected["corvanevpn.summary"] = "short now";
  ASSERT_TRUE(store.remove("corvanevpn.count"));
  expected.erase("corvanevpn.count");
  EXPECT_TRUE(fileMatches(expected));
  EXPECT_EQ(PreferenceStore(appFolder).getString("corvanevpn.summary"), "short now");
}

TEST(PreferenceStoreTest, WritingAnUnchangedValueLeavesTheFileAlone) {
  TempFolder folder;
  PreferenceStore store(folder.path());
  ASSERT_TRUE(store.setString("corvanevpn.summary", largeText('a')));
  ASSERT_TRUE(store.setBool("corvanevpn.flag", true));
  const auto before = std::filesystem::last_write_time(store.filePath());
  // Setting the time back an hour makes any rewrite visible, however coarse the file system's
  // clock is. The time is then read back, since the file system may round what it was given.
  std::filesystem::last_write_time(store.filePath(), before - std::chrono::hours(1));
  const auto aged = std::filesystem::last_write_time(store.filePath());

  EXPECT_TRUE(store.setBool("corvanevpn.flag", true));
  // A large text is compared by content too: this is a newly built string equal to the stored one.
  EXPECT_TRUE(store.setString("corvanevpn.summary", largeText('a')));
  EXPECT_EQ(std::filesystem::last_write_time(store.filePath()), aged);
  // The counterpart: a real change must reach the file, or the check above would also pass for a
  // store that never writes.
  EXPECT_TRUE(store.setBool("corvanevpn.flag", false));
  EXPECT_NE(std::filesystem::last_write_time(store.filePath()), aged);
  EXPECT_EQ(PreferenceStore(folder.path()).getBool("corvanevpn.flag"), false);
}

TEST(PreferenceStoreTest, DeferredWritesAreReadAtOnceAndLandInOrderWithTheSameBytes) {
  TempFolder folder;
  const auto appFolder = folder.path() / "app";
  std::filesystem::create_directories(appFolder);
  PreferenceStore store(appFolder);
  const auto later = [&store](char fill) {
    std::vector<std::pair<std::string, PreferenceStore::PreparedText>> texts;
    texts.emplace_back("corvanevpn.summary", PreferenceStore::prepareText(largeText(fill)));
    texts.emplace_back("corvanevpn.updated", PreferenceStore::prepareText(std::string(1, fill)));
    return store.setPreparedStringsLater(std::move(texts));
  };
  ASSERT_TRUE(store.setBool("corvanevpn.flag", true));

  // Several asked for at once: each caller hears of the write that holds its change, and a
  // plain write after them lands after them.
  std::vector<QFuture<PreferenceWriteResult>> writes;
  for (const char fill : {'a', 'b', 'c'}) writes.push_back(later(fill));
  // Memory shows the last change at once, whether or not any of the three writes has reached the
  // disk.
  EXPECT_EQ(store.getString("corvanevpn.summary"), largeText('c'));
  // This plain write returns only when done, so the file can be compared below without waiting any
  // further for it.
  ASSERT_TRUE(store.setInt("corvanevpn.count", 7));
  // Each future reports success, including one whose own text was replaced by a later request
  // before it was written.
  for (auto &write : writes) {
    EXPECT_TRUE(write.result().written) << write.result().error;
  }
  nlohmann::ordered_json expected = nlohmann::ordered_json::object();
  expected["corvanevpn.flag"] = true;
  expected["corvanevpn.summary"] = largeText('c');
  expected["corvanevpn.updated"] = "c";
  expected["corvanevpn.count"] = 7;
  EXPECT_EQ(readWholeFile(store.filePath()), jsonText(expected));

  // A failed deferred write is reported to its caller; the file keeps its last good state
  // and the next write carries the change.
  std::filesystem::rename(appFolder, folder.path() / "moved");
  // `result()` waits until the write has been tried; without it the folder could be back in place
  // before the attempt, which would then succeed.
  const PreferenceWriteResult failed = later('d').result();
  EXPECT_FALSE(failed.written);
  EXPECT_FALSE(failed.error.empty());
  std::filesystem::rename(folder.path() / "moved", appFolder);
  EXPECT_EQ(readWholeFile(store.filePath()), jsonText(expected));
  // Unlike a failed plain write, a failed deferred one keeps its change in memory. So this small
  // write also brings the `d` texts to disk, though nobody asks for them again.
  ASSERT_TRUE(store.setBool("corvanevpn.flag", false));
  expected["corvanevpn.flag"] = false;
  expected["corvanevpn.summary"] = largeText('d');
  expected["corvanevpn.updated"] = "d";
  EXPECT_EQ(readWholeFile(store.filePath()), jsonText(expected));

  // A store let go of with a write still pending finishes it first.
  {
    PreferenceStore leaving(appFolder);
    std::vector<std::pair<std::string, PreferenceStore::PreparedText>> texts;
    texts.emplace_back("corvanevpn.summary", PreferenceStore::prepareText(largeText('e')));
    // The future is dropped on purpose: only the store's destructor, at the end of this block,
    // makes sure the write is finished before the file is read.
    leaving.setPreparedStringsLater(std::move(texts));
  }
  EXPECT_EQ(PreferenceStore(appFolder).getString("corvanevpn.summary"), largeText('e'));
}

}  // namespace
}  // namespace corvane::storage
