#pragma once

#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QString>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::api {

// One redaction: every match of the pattern becomes replacement(match).
struct SanitizerRule {
  QRegularExpression pattern;
  std::function<QString(const QRegularExpressionMatch &)> replacement;
};

// Strips credentials, keys, passwords, private configuration and card numbers from a
// diagnostics log before it leaves the machine, and keeps only its newest bytes.
class IssueReportSanitizer {
 public:
  static constexpr std::size_t kMaxLogBytes = 204800;
  static constexpr std::string_view kTruncationMarker = "[truncated to latest safe diagnostics]";

  static std::string sanitize(std::string_view text);

  // The rules in the order they run, compiled on first use.
  static const std::vector<SanitizerRule> &rules();
};

}  // namespace corvane::api
