/*
 * Turns the argument list into a RunnerOptions, or into no value with one string filled: `error`
 * for a refusal, `helpText` for a help request. The checks run in a fixed order, syntax, help,
 * stray arguments, then the screenshot's file name, and the first that applies decides the
 * outcome.
 */
#include "runner/runner_options.h"

#include <QCommandLineParser>

namespace corvane::runner {

std::optional<RunnerOptions> parseRunnerOptions(const QStringList &arguments, QString &error,
                                                QString &helpText) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("CorvaneVPN desktop application"));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help."));
  const QCommandLineOption startup(QStringLiteral("startup"),
                                   QStringLiteral("Started at sign-in by the Run entry."));
  const QCommandLineOption screenshot(
      QStringLiteral("screenshot"),
      QStringLiteral("Save a PNG of the window once start-up has settled, then quit."),
      QStringLiteral("file"));
  const QCommandLineOption firstFrame(
      QStringLiteral("exit-after-first-frame"),
      QStringLiteral("Print the milliseconds to the first rendered frame, then quit."));
  parser.addOptions({help, startup, screenshot, firstFrame});
  // parse() hands a failure back where process() would end the program. It skips the first element
  // as the program name.
  if (!parser.parse(arguments)) {
    error = parser.errorText();
    return std::nullopt;
  }
  // Tested before stray arguments, so `--help extra` still gives the help.
  if (parser.isSet(help)) {
    helpText = parser.helpText();
    return std::nullopt;
  }
  if (!parser.positionalArguments().isEmpty()) {
    error = QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().first());
    return std::nullopt;
  }
  RunnerOptions options;
  options.startup = parser.isSet(startup);
  options.screenshotPath = parser.value(screenshot);
  options.exitAfterFirstFrame = parser.isSet(firstFrame);
  // `--screenshot=` parses without error but leaves an empty value.
  if (parser.isSet(screenshot) && options.screenshotPath.isEmpty()) {
    error = QStringLiteral("--screenshot needs a file name.");
    return std::nullopt;
  }
  return options;
}

}  // namespace corvane::runner
