/*
 * Checks the path helpers. Joining and cutting are tried on literal paths that need not exist, in
 * both slash styles, while resolving and comparing run against the test's own executable and a
 * scratch folder with a link in it.
 */
#include "native/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "native/temporary_folder.h"

namespace corvane::native {
namespace {

struct JoinCase {
  std::string folder;
  std::string name;
  std::string expected;
};

class CombinePathTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(CombinePathTest, Joins) {
  EXPECT_EQ(CombinePath(GetParam().folder, GetParam().name), GetParam().expected);
}

// An empty side returns the other unchanged, and a folder that already ends in either separator
// gets no second one. The cases are named by index, Join0 onwards, because test names cannot hold
// path characters.
INSTANTIATE_TEST_SUITE_P(Cases, CombinePathTest,
                         ::testing::Values(JoinCase{"", "name", "name"},
                                           JoinCase{"/data", "", "/data"},
                                           JoinCase{"/data", "log", "/data/log"},
                                           JoinCase{"/data/", "log", "/data/log"},
                                           JoinCase{"C:\\data\\", "log", "C:\\data\\log"}),
                         [](const auto &info) { return "Join" + std::to_string(info.index); });

TEST(ParentDirectoryTest, CutsAtLastSeparator) {
  EXPECT_EQ(ParentDirectory("/opt/CorvaneVPN/Service/CorvaneVPNService"),
            "/opt/CorvaneVPN/Service");
  EXPECT_EQ(ParentDirectory("C:\\Program Files\\x.exe"), "C:\\Program Files");
  // The root is cut away too, so "/x" and "plain" both give an empty string. SplitEntryPath
  // differs here and returns "/" and ".".
  EXPECT_EQ(ParentDirectory("/x"), "");
  EXPECT_EQ(ParentDirectory("plain"), "");
}

TEST(ModulePathTest, IsTheRunningExecutable) {
  const std::string path = GetModuleFilePath();
  std::string expected;
  // The kernel keeps this link pointing at the running binary, which gives an answer independent
  // of GetModuleFilePath.
  ASSERT_TRUE(ResolveFinalPath("/proc/self/exe", expected));
  EXPECT_EQ(path, expected);
}

TEST(FinalPathTest, ResolvesLinksAndDotsAndComparesCaseSensitively) {
  TemporaryFolder root;
  const std::string target = root.Child("Target.bin");
  std::ofstream(target) << "x";
  ASSERT_EQ(symlink(target.c_str(), root.Child("link").c_str()), 0);

  std::string resolved;
  ASSERT_TRUE(ResolveFinalPath(root.Child("link"), resolved));
  std::string finalTarget;
  // The target is resolved as well, since the scratch folder's own path may pass through a link.
  ASSERT_TRUE(ResolveFinalPath(target, finalTarget));
  EXPECT_EQ(resolved, finalTarget);
  EXPECT_TRUE(PathsReferToSameFile(root.Child("link"), root.Path() + "/./Target.bin"));
  EXPECT_FALSE(PathsEqual(finalTarget, root.Child("target.bin")));
  // The names differ only in case, and no "target.bin" exists.
  EXPECT_FALSE(PathsReferToSameFile(target, root.Child("target.bin")));
  EXPECT_FALSE(ResolveFinalPath(root.Child("missing"), resolved));
}

}  // namespace
}  // namespace corvane::native
