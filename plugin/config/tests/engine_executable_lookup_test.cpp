/*
 * Checks the order in which the engine lookups try their candidates, using real files in temporary
 * folders and a map in place of the process environment. The two table tests feed LookupCase rows
 * to ExpectLookup, which builds a new tree for each row and compares the path found. Most rows put
 * two candidates in competition, so a swapped order shows up as the wrong path. The remaining
 * tests cover repeated calls, the path length limit, the helper functions and the running
 * executable's folder.
 */
#include "plugin/config/engine_executable_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "native/environment.h"
#include "native/recording/map_environment.h"
#include "native/temporary_folder.h"

namespace corvane::plugin {
namespace {

namespace fs = std::filesystem;

// Paths are relative to a fresh temporary tree: "app" is the application
// folder, "path1" and "path2" are on PATH, "elsewhere" is neither.
struct LookupCase {
  const char *label;
  std::vector<std::string> files;
  std::vector<std::string> folders;
  // Values are tree-relative paths like the others; ExpectLookup turns them into full paths before
  // setting them.
  std::map<std::string, std::string> variables;
  std::string expected;  // empty: not found
};

using Finder = std::string (*)(const native::Environment &, const std::string &);

// Takes the finder as a pointer so that both engines share the same setup. Its type selects the
// overloads that are given the environment and application folder, which keeps the machine's own
// PATH out of the result.
void ExpectLookup(const LookupCase &c, Finder find) {
  const native::TemporaryFolder tree("corvane-lookup");
  for (const auto &file : c.files) {
    // The stream does not create folders, so the parents must exist before the file is written.
    fs::create_directories(fs::path(tree.Child(file)).parent_path());
    std::ofstream(tree.Child(file)) << "#!/bin/false\n";
  }
  for (const auto &folder : c.folders) fs::create_directories(tree.Child(folder));
  native::MapEnvironment environment;
  // Set before the row's own variables. Neither PATH folder is created unless a row puts something
  // in it, so many rows also search folders that do not exist.
  environment.Set("PATH", tree.Child("path1") + ":" + tree.Child("path2"));
  for (const auto &[name, value] : c.variables) environment.Set(name, tree.Child(value));
  // An empty expectation is compared as an empty text and must not be turned into a path within
  // the tree.
  EXPECT_EQ(find(environment, tree.Child("app")), c.expected.empty() ? "" : tree.Child(c.expected))
      << c.label;
}

const std::string kAssets = "app/data/velkit_assets/assets/bin/windows/";

// Together the rows pin the variable before the application folder, that folder before bin, the
// bundled assets before x64, and x64 before PATH. No row here sets bin against the bundled assets;
// only the Xray table does that.
TEST(EngineExecutableLookupTest, SingBoxCandidatesInOrder) {
  const LookupCase cases[] = {
      {"nothing anywhere", {}, {}, {}, ""},
      {"the variable comes first",
       {"elsewhere/sb", "app/sing-box.exe"},
       {},
       {{"CORVANE_SINGBOX_PATH", "elsewhere/sb"}},
       "elsewhere/sb"},
      {"a variable naming a missing file is passed over",
       {"app/bin/sing-box.exe"},
       {},
       {{"CORVANE_SINGBOX_PATH", "elsewhere/none.exe"}},
       "app/bin/sing-box.exe"},
      {"a variable naming a folder is passed over",
       {"path2/sing-box.exe"},
       {"elsewhere/dir"},
       {{"CORVANE_SINGBOX_PATH", "elsewhere/dir"}},
       "path2/sing-box.exe"},
      {"application folder before its bin folder",
       {"app/sing-box.exe", "app/bin/sing-box.exe"},
       {},
       {},
       "app/sing-box.exe"},
      {"a folder named like the program is skipped",
       {"app/bin/sing-box.exe"},
       {"app/sing-box.exe"},
       {},
       "app/bin/sing-box.exe"},
      {"bundled assets before their x64 folder",
       {kAssets + "sing-box.exe", kAssets + "x64/sing-box.exe"},
       {},
       {},
       kAssets + "sing-box.exe"},
      {"bundled x64 before PATH",
       {kAssets + "x64/sing-box.exe", "path1/sing-box.exe"},
       {},
       {},
       kAssets + "x64/sing-box.exe"},
      {"PATH in its order",
       {"path2/sing-box.exe", "path1/sing-box.exe"},
       {},
       {},
       "path1/sing-box.exe"},
      {"a folder on PATH named like the program is skipped",
       {"path2/sing-box.exe"},
       {"path1/sing-box.exe"},
       {},
       "path2/sing-box.exe"},
      {"the Xray program does not count", {"app/xray.exe", "path1/xray.exe"}, {}, {}, ""},
  };
  for (const auto &c : cases) ExpectLookup(c, FindSingBoxExecutable);
}

// Xray has two more candidates than sing-box, corvane-xray.exe and the xray folder, both between
// app/xray.exe and bin. The last row also places a folder named xray.exe in the application
// folder, which must be skipped.
TEST(EngineExecutableLookupTest, XrayCandidatesInOrder) {
  const LookupCase cases[] = {
      {"nothing anywhere", {}, {}, {}, ""},
      {"the variable comes first",
       {"elsewhere/x", "app/xray.exe"},
       {},
       {{"CORVANE_XRAY_PATH", "elsewhere/x"}},
       "elsewhere/x"},
      {"the sing-box variable does not count",
       {"elsewhere/x"},
       {},
       {{"CORVANE_SINGBOX_PATH", "elsewhere/x"}},
       ""},
      {"xray.exe before corvane-xray.exe",
       {"app/xray.exe", "app/corvane-xray.exe"},
       {},
       {},
       "app/xray.exe"},
      {"corvane-xray.exe before the xray folder",
       {"app/corvane-xray.exe", "app/xray/xray.exe"},
       {},
       {},
       "app/corvane-xray.exe"},
      {"xray folder before bin",
       {"app/xray/xray.exe", "app/bin/xray.exe"},
       {},
       {},
       "app/xray/xray.exe"},
      {"bin before bundled assets",
       {"app/bin/xray.exe", kAssets + "xray.exe"},
       {},
       {},
       "app/bin/xray.exe"},
      {"bundled assets before x64",
       {kAssets + "xray.exe", kAssets + "x64/xray.exe"},
       {},
       {},
       kAssets + "xray.exe"},
      {"found only on PATH", {"path2/xray.exe"}, {"app/xray.exe"}, {}, "path2/xray.exe"},
  };
  for (const auto &c : cases) ExpectLookup(c, FindXrayExecutable);
}

// Uses one tree and one environment for three calls, so only the file's appearance and removal can
// change the answer. A remembered result would fail the second or the third check.
TEST(EngineExecutableLookupTest, EveryCallProbesAgain) {
  const native::TemporaryFolder tree("corvane-lookup");
  native::MapEnvironment environment;
  const std::string app = tree.Child("app");
  fs::create_directories(app);
  EXPECT_EQ(FindXrayExecutable(environment, app), "");
  std::ofstream(tree.Child("app/xray.exe")) << "x";
  EXPECT_EQ(FindXrayExecutable(environment, app), tree.Child("app/xray.exe"));
  fs::remove(tree.Child("app/xray.exe"));
  EXPECT_EQ(FindXrayExecutable(environment, app), "");
}

TEST(EngineExecutableLookupTest, SingBoxOnPathMustFitTheWindowsPathLimit) {
  const native::TemporaryFolder tree("corvane-lookup");
  // A folder whose sing-box.exe path is exactly 260 characters long, and one of 259.
  const std::string name = "sing-box.exe";
  // Pads the folder name so that the full path, with its slash and the 12 characters of the
  // program name, has the wanted length. With a 30-character prefix and a total of 260 that is 260
  // - 30 - 1 - 12 = 217 letters. The prefix must be short enough for the subtraction not to wrap.
  const auto folderFor = [&](std::size_t total) {
    std::string folder = tree.Path() + "/";
    folder += std::string(total - folder.size() - 1 - name.size(), 'd');
    fs::create_directories(folder);
    std::ofstream(folder + "/" + name) << "x";
    return folder;
  };
  const std::string tooLong = folderFor(260);
  const std::string fits = folderFor(259);
  native::MapEnvironment environment;
  environment.Set("PATH", tooLong);
  EXPECT_EQ(FindSingBoxExecutable(environment, tree.Child("app")), "");
  environment.Set("PATH", tooLong + ":" + fits);
  // The search settles on the first folder that holds the file, so an overlong hit gives an empty
  // result even though a later folder would fit.
  EXPECT_EQ(FindSingBoxExecutable(environment, tree.Child("app")), "");
  environment.Set("PATH", fits + ":" + tooLong);
  EXPECT_EQ(FindSingBoxExecutable(environment, tree.Child("app")), fits + "/" + name);
  // Xray's search has no such limit.
  std::ofstream(tooLong + "/xray.exe") << "x";
  // The same overlong folder now holds both programs, so the differing results come from the
  // searches and not from the setup.
  environment.Set("PATH", tooLong);
  EXPECT_EQ(FindXrayExecutable(environment, tree.Child("app")), tooLong + "/xray.exe");
}

TEST(EngineExecutableLookupTest, ReadsVariablesAndSearchesPath) {
  native::MapEnvironment environment;
  EXPECT_EQ(ReadEnvironmentVariable(environment, "CORVANE_XRAY_PATH"), "");
  // A variable set to nothing must read the same as one that is unset.
  environment.Set("CORVANE_XRAY_PATH", "");
  EXPECT_EQ(ReadEnvironmentVariable(environment, "CORVANE_XRAY_PATH"), "");
  // The value comes back exactly as set; reading it does not test whether the file exists.
  environment.Set("CORVANE_XRAY_PATH", "C:\\x\\xray.exe");
  EXPECT_EQ(ReadEnvironmentVariable(environment, "CORVANE_XRAY_PATH"), "C:\\x\\xray.exe");

  const native::TemporaryFolder tree("corvane-lookup");
  fs::create_directories(tree.Child("b"));
  std::ofstream(tree.Child("b/tool")) << "x";
  // PATH has not been set at this point, so the search has no folder to try.
  EXPECT_EQ(SearchExecutableOnPath(environment, "tool"), "");
  // Mixes empty entries, a folder that was never created and a trailing slash. The expected path
  // has a single slash before the file name, so the search must not add a second one.
  environment.Set("PATH", "::" + tree.Child("a") + "::" + tree.Child("b") + "/:");
  EXPECT_EQ(SearchExecutableOnPath(environment, "tool"), tree.Child("b/tool"));
  EXPECT_EQ(SearchExecutableOnPath(environment, "missing"), "");
}

// Uses the real process, whose location differs between machines, so only the existence of the
// folder can be checked.
TEST(EngineExecutableLookupTest, ProcessLookupUsesTheRunningExecutablesFolder) {
  EXPECT_FALSE(GetExecutableDirectory().empty());
  EXPECT_TRUE(fs::is_directory(GetExecutableDirectory()));
}

}  // namespace
}  // namespace corvane::plugin
