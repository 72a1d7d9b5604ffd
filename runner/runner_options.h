#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvane::runner {

// The runner's command line.
struct RunnerOptions {
  // Started by the per-user Run entry at sign-in. Accepted and otherwise ignored: the
  // application starts the same way.
  bool startup = false;
  // Save a picture of the window once start-up has settled, then quit.
  QString screenshotPath;
  // Print the time to the first rendered frame, then quit (start-up measurement).
  bool exitAfterFirstFrame = false;
  // Told as each step of the start completes (the start-up benchmark's timeline); may be empty.
  std::function<void(const char *step)> onStartupStep;
};

// Parses the arguments after Qt took its own; none (with `error` set) for an unknown option or a
// missing value. `--help` yields none with `helpText` set.
std::optional<RunnerOptions> parseRunnerOptions(const QStringList &arguments, QString &error,
                                                QString &helpText);

}  // namespace corvane::runner
