/*
 * Checks how text is trimmed, how a command-line argument is quoted, and which exit code
 * RunServiceProgram returns for a range of command lines. Trimming and exit codes are tables of
 * cases, each run as its own test. The exit codes expected of the install and uninstall switches
 * depend on whether the test process is elevated. Every command-line case gets a fresh temporary
 * root, named in environment variables before the call and cleared after it.
 */
#include "service/service_utilities.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "common/text/whitespace.h"
#include "native/temporary_folder.h"

#include "service/installer.h"
#include "service/service_entry.h"

namespace corvane::service {
namespace {

struct TrimCase {
  std::string text;
  std::string expected;
};

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, RemovesOnlyBlanksTabsAndLineEnds) {
  EXPECT_EQ(text::Trim(GetParam().text, text::Spaces::kBlanksAndLineEnds), GetParam().expected);
}

// Trimming stops at the first character outside the set, so "\t\vx" loses its tab but keeps the
// vertical tab; isspace would have removed both.
INSTANTIATE_TEST_SUITE_P(Texts, TrimTest,
                         ::testing::Values(TrimCase{"", ""}, TrimCase{" \t \t", ""},
                                           TrimCase{"\r\n value \r\n", "value"},
                                           TrimCase{" a b ", "a b"},
                                           TrimCase{"\vvalue\f", "\vvalue\f"},
                                           TrimCase{"\t\vx", "\vx"}));

// An empty argument still becomes a pair of quotes, so it keeps its place on the command line.
TEST(QuoteTest, WrapsWithoutEscaping) {
  EXPECT_EQ(QuoteCommandLineArgument("/opt/Corvane VPN/xray"), "\"/opt/Corvane VPN/xray\"");
  EXPECT_EQ(QuoteCommandLineArgument(""), "\"\"");
}

// The first word stands for the program's name, as in argv; the list may also be empty, which is
// expected to give 1.
struct CommandLineCase {
  std::vector<std::string> arguments;
  int exitCode;
};

// Both conditions hold for an unelevated install here, and the expected code shows that missing
// elevation is reported ahead of missing files.
const int kInstallExit = IsProcessElevated() ? kExitMissingFile : kExitNotElevated;
// Elevated, removal is expected to succeed even though the fresh root holds no installation.
const int kUninstallExit = IsProcessElevated() ? 0 : kExitNotElevated;

// Switches that reach the machine's folders see a private root instead.
class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {
 protected:
  void SetUp() override {
    ::setenv("CORVANE_PROGRAM_DATA_DIR", root_.Child("ProgramData").c_str(), 1);
    ::setenv("CORVANE_PROGRAM_FILES_DIR", root_.Child("ProgramFiles").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("CORVANE_PROGRAM_DATA_DIR");
    ::unsetenv("CORVANE_PROGRAM_FILES_DIR");
  }
  native::TemporaryFolder root_;
};

// Only switches that return without running a service are exercised here; the
// manager service itself runs in the binary tests.
TEST_P(CommandLineTest, ExitCodes) {
  EXPECT_EQ(RunServiceProgram(GetParam().arguments), GetParam().exitCode);
}

// Switches match in any letter case but need their slash, and a surplus word is refused rather
// than ignored.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(CommandLineCase{{"svc"}, 1}, CommandLineCase{{}, 1},
                      CommandLineCase{{"svc", "/unknown"}, 1},
                      CommandLineCase{{"svc", "/manager-service", "extra"}, 1},
                      CommandLineCase{{"svc", "/install", "extra"}, 1},
                      CommandLineCase{{"svc", "/wireguard-service"}, 1},
                      CommandLineCase{{"svc", "manager-service"}, 1},
                      // This test program has no product files beside it.
                      CommandLineCase{{"svc", "/install"}, kInstallExit},
                      CommandLineCase{{"svc", "/INSTALL"}, kInstallExit},
                      CommandLineCase{{"svc", "/Install-Development"}, kInstallExit},
                      CommandLineCase{{"svc", "/uninstall"}, kUninstallExit},
                      // No tunnel library beside this program: the host ends with 1.
                      CommandLineCase{{"svc", "/wireguard-service", "/x/CorvaneVPN.conf"}, 1}));

}  // namespace
}  // namespace corvane::service
