/*
 * Builds the User-Agent text from the client metadata in the form product/version (comment)
 * Vantor/runtime. build() passes the parts outside the parentheses through token(), which keeps a
 * narrow ASCII set, and the textual values inside them through commentValue(), which keeps most
 * characters. Both cap the length and substitute a fallback when nothing usable is left, so no
 * part ends up empty.
 */
#include "client/app/api/corvane_user_agent.h"

#include "client/app/api/corvane_client_metadata.h"

#include <QString>

#include <cctype>
#include <string_view>

namespace corvane::api {

std::string CorvaneUserAgent::token(const std::string &value, const std::string &fallback) {
  static constexpr std::string_view allowed = "._+~-";
  std::string collapsed;
  for (char c : value) {
    const bool keep = std::isalnum(static_cast<unsigned char>(c)) != 0 ||
                      allowed.find(c) != std::string_view::npos;
    const char out = keep ? c : '-';
    // Collapses runs of dashes, whether replaced or original: "My  App" becomes "My-App".
    if (out == '-' && !collapsed.empty() && collapsed.back() == '-') continue;
    collapsed += out;
  }
  if (!collapsed.empty() && collapsed.front() == '-') collapsed.erase(0, 1);
  if (!collapsed.empty() && collapsed.back() == '-') collapsed.pop_back();
  if (collapsed.empty()) return fallback;
  // Only ASCII survives, so cutting bytes cuts characters.
  return collapsed.substr(0, 80);
}

std::string CorvaneUserAgent::commentValue(const std::string &value) {
  QString text;
  const QString input = QString::fromStdString(value);
  // The body advances the index itself, because a run of line breaks and tabs is consumed as a
  // whole and becomes one space. Line breaks must not survive, since they would end the header
  // line.
  for (qsizetype i = 0; i < input.size();) {
    const QChar c = input.at(i);
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t')) {
      while (i < input.size() &&
             (input.at(i) == QLatin1Char('\r') || input.at(i) == QLatin1Char('\n') ||
              input.at(i) == QLatin1Char('\t'))) {
        ++i;
      }
      text += QLatin1Char(' ');
      continue;
    }
    // Parentheses are dropped because they delimit the comment in the finished header.
    if (c != QLatin1Char('(') && c != QLatin1Char(')')) text += c;
    ++i;
  }
  // Trimmed before the test, so a value made only of tabs or parentheses also becomes "unknown".
  text = text.trimmed();
  if (text.isEmpty()) return "unknown";
  // Counts UTF-16 units, so the UTF-8 result can be longer than 160 bytes.
  if (text.size() > 160) {
    qsizetype cut = 160;
    // Never split a surrogate pair.
    if (text.at(cut - 1).isHighSurrogate()) --cut;
    text.truncate(cut);
  }
  return text.toStdString();
}

std::string CorvaneUserAgent::build(const CorvaneClientMetadata &metadata) {
  const std::string product = token(metadata.clientName, "CorvaneVPN");
  // Version "1.2.3" with build "45" gives "1.2.3+45", as token() lets the plus sign through.
  const std::string version = token(metadata.appVersion + "+" + metadata.appBuild, "0");
  const std::string runtime = token(metadata.runtimeVersion, "unknown");
  const std::string comment =
      "package=" + commentValue(metadata.packageName) + "; os=" + commentValue(metadata.platform) +
      "; os_version=" + commentValue(metadata.osVersion) +
      "; arch=" + commentValue(metadata.cpuAbi) + "; locale=" + commentValue(metadata.locale) +
      "; mode=" + commentValue("release") +
      "; processors=" + std::to_string(metadata.processorCount);
  return product + "/" + version + " (" + comment + ") Vantor/" + runtime;
}

}  // namespace corvane::api
