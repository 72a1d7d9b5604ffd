#include "native/known_folders.h"
#include "native/recording/map_environment.h"

#include <gtest/gtest.h>

namespace corvane::native {
namespace {

struct FolderCase {
  const char *name;
  KnownFolder folder;
  std::map<std::string, std::string> variables;
  std::string expected;
};

class KnownFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(KnownFolderTest, ResolvesFromEnvironment) {
  const MapEnvironment environment(GetParam().variables);
  EXPECT_EQ(GetKnownFolderPath(GetParam().folder, environment), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Roots, KnownFolderTest,
    ::testing::Values(FolderCase{"ProgramFilesOverride",
                                 KnownFolder::ProgramFiles,
                                 {{"CORVANE_PROGRAM_FILES_DIR", "/tmp/root/pf"}},
                                 "/tmp/root/pf"},
                      FolderCase{"ProgramFilesDefault", KnownFolder::ProgramFiles, {}, "/opt"},
                      FolderCase{"ProgramFilesEmptyMeansDefault",
                                 KnownFolder::ProgramFiles,
                                 {{"CORVANE_PROGRAM_FILES_DIR", ""}},
                                 "/opt"},
                      FolderCase{"ProgramDataOverride",
                                 KnownFolder::ProgramData,
                                 {{"CORVANE_PROGRAM_DATA_DIR", "/tmp/root/pd"}},
                                 "/tmp/root/pd"},
                      FolderCase{"ProgramDataDefault", KnownFolder::ProgramData, {}, "/var/lib"},
                      FolderCase{
                          "AppDataOverride",
                          KnownFolder::RoamingAppData,
                          {{"CORVANE_APP_DATA_DIR", "/tmp/root/ad"}, {"XDG_CONFIG_HOME", "/x"}},
                          "/tmp/root/ad"},
                      FolderCase{"AppDataFromXdg",
                                 KnownFolder::RoamingAppData,
                                 {{"XDG_CONFIG_HOME", "/home/u/cfg"}, {"HOME", "/home/u"}},
                                 "/home/u/cfg"},
                      // A relative XDG value is invalid by its own rules and is ignored.
                      FolderCase{"AppDataRelativeXdgIgnored",
                                 KnownFolder::RoamingAppData,
                                 {{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/u"}},
                                 "/home/u/.config"},
                      FolderCase{"AppDataFromHome",
                                 KnownFolder::RoamingAppData,
                                 {{"HOME", "/home/u"}},
                                 "/home/u/.config"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::native
