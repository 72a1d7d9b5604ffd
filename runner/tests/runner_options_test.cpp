/*
 * Runs the option parser over a table of command lines, then over the help flag. A result without
 * options has two meanings, told apart by the error text: filled for bad arguments, empty when
 * help was asked for.
 */
#include <gtest/gtest.h>

#include "runner/runner_options.h"

namespace corvane::runner {
namespace {

TEST(RunnerOptionsTest, ReadsTheCommandLine) {
  struct Case {
    QStringList arguments;
    bool ok, startup, firstFrame;
    QString screenshot;
  };
  // The rejected rows are an option without its value, an unknown option and a stray positional
  // word.
  for (const Case &c : {
           Case{{}, true, false, false, {}},
           Case{{"--startup"}, true, true, false, {}},
           Case{{"--screenshot", "out/shot.png"}, true, false, false, "out/shot.png"},
           Case{{"--startup", "--exit-after-first-frame"}, true, true, true, {}},
           Case{{"--screenshot"}, false, false, false, {}},
           Case{{"--bogus"}, false, false, false, {}},
           Case{{"stray"}, false, false, false, {}},
       }) {
    QString error, help;
    const std::optional<RunnerOptions> options =
        parseRunnerOptions(QStringList{"CorvaneVPN"} + c.arguments, error, help);
    const std::string what = c.arguments.join(' ').toStdString();
    // An assertion rather than an expectation, because the lines below dereference options when
    // c.ok is true.
    ASSERT_EQ(options.has_value(), c.ok) << what << ": " << error.toStdString();
    if (!options) {
      EXPECT_FALSE(error.isEmpty()) << what;
      continue;
    }
    EXPECT_EQ(options->startup, c.startup) << what;
    EXPECT_EQ(options->exitAfterFirstFrame, c.firstFrame) << what;
    EXPECT_EQ(options->screenshotPath, c.screenshot) << what;
  }
}

TEST(RunnerOptionsTest, HelpListsTheOptions) {
  QString error, help;
  // Help yields no options, so a caller has to look at error to know that nothing went wrong.
  EXPECT_FALSE(parseRunnerOptions({"CorvaneVPN", "--help"}, error, help).has_value());
  EXPECT_TRUE(error.isEmpty());
  EXPECT_TRUE(help.contains("--startup"));
  EXPECT_TRUE(help.contains("--screenshot"));
}

}  // namespace
}  // namespace corvane::runner
