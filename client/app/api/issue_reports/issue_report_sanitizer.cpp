#include "client/app/api/issue_reports/issue_report_sanitizer.h"

#include <QByteArray>

#include <utility>

namespace corvane::api {
namespace {

// The patterns are written in ECMAScript syntax, where \s also covers the Unicode spaces
// (no-break space, ideographic space, byte-order mark, ...); PCRE's \s knows only ASCII, so
// each \s is spelled out before compiling. \d and \b are ASCII in both.
constexpr const char *kEcmaScriptSpaces =
    R"(\t\n\x{0B}\f\r \x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}\x{FEFF})";

QString fromEcmaScript(const char *pattern) {
  const QString source = QString::fromUtf8(pattern);
  const QString spaces = QString::fromLatin1(kEcmaScriptSpaces);
  QString out;
  bool inClass = false;
  for (qsizetype i = 0; i < source.size(); ++i) {
    const QChar c = source[i];
    if (c == u'\\' && i + 1 < source.size()) {
      const QChar next = source[i + 1];
      ++i;
      if (next == u's') {
        out += inClass ? spaces : QStringLiteral("[") + spaces + QStringLiteral("]");
      } else {
        out += c;
        out += next;
      }
      continue;
    }
    if (c == u'[' && !inClass) {
      inClass = true;
    } else if (c == u']' && inClass) {
      inClass = false;
    }
    out += c;
  }
  return out;
}

SanitizerRule keepPrefix(const char *pattern) {
  QRegularExpression regex(fromEcmaScript(pattern), QRegularExpression::CaseInsensitiveOption);
  regex.optimize();
  return {std::move(regex), [](const QRegularExpressionMatch &match) {
            return match.captured(1) + QStringLiteral("[redacted]");
          }};
}

std::vector<SanitizerRule> buildRules() {
  std::vector<SanitizerRule> rules;
  // A bearer token after an Authorization header or key, quoted as in a JSON header dump or not.
  rules.push_back(
      keepPrefix(R"re((Authorization\s*["']?\s*[:=]\s*["']?\s*Bearer\s+)[^\s,;"}]+)re"));
  rules.push_back(keepPrefix(R"re((Bearer\s+)[A-Za-z0-9._~+/=-]{12,})re"));
  // Any key ending in "token"; uuid is the user credential of VLESS, VMess and TUIC.
  rules.push_back(keepPrefix(
      R"re(((?:X-Device-Credential|authorization_token|connection_authorization_token|auth_token|access_token|refresh_token|token|uuid)\s*["']?\s*[:=]\s*["']?)[^"'\s,;}]+)re"));
  // WireGuard, sing-box and Xray key material, private and pre-shared.
  rules.push_back(keepPrefix(
      R"re(((?:PrivateKey|private_key|client_private_key|PresharedKey|preshared_key|pre_shared_key|secretKey|secret_key)\s*["']?\s*[:=]\s*["']?)[A-Za-z0-9+/=._-]+)re"));
  rules.push_back(keepPrefix(
      R"re(((?:password|pass|user_pass|runtime_password)\s*["']?\s*[:=]\s*["']?)[^"'\s,;}]+)re"));
  rules.push_back(keepPrefix(R"re((<auth-user-pass>\s*[\r\n]+[^\r\n]*[\r\n]+)([^\r\n]+))re"));
  // PEM private keys and OpenVPN static keys (inline <key>, <tls-auth>, <tls-crypt>): the
  // armour lines stay, the key body goes.
  rules.push_back(keepPrefix(
      R"re((-----BEGIN (?:[A-Z0-9 ]*PRIVATE KEY|OpenVPN Static key V1)-----)[A-Za-z0-9+/=\s]+)re"));
  // vmess links and legacy Shadowsocks links carry the whole outbound, credentials
  // included, in Base64.
  rules.push_back(keepPrefix(R"re((\b(?:vmess|ss)://)[A-Za-z0-9+/=_-]+)re"));
  // The user part of an address: share-link passwords and ids, proxy credentials.
  rules.push_back(keepPrefix(R"re(([A-Za-z][A-Za-z0-9+.-]*://)[^\s/?#@"'<>]+(?=@))re"));

  QRegularExpression card(fromEcmaScript(R"re(\b(?:\d[ -]*?){13,19}\b)re"));
  card.optimize();
  rules.push_back({std::move(card), [](const QRegularExpressionMatch &) {
                     return QStringLiteral("[redacted-card]");
                   }});
  return rules;
}

QString applyRule(const SanitizerRule &rule, const QString &text) {
  QRegularExpressionMatchIterator matches = rule.pattern.globalMatch(text);
  if (!matches.hasNext()) return text;
  QString out;
  qsizetype copiedUpTo = 0;
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    out += QStringView(text).mid(copiedUpTo, match.capturedStart() - copiedUpTo);
    out += rule.replacement(match);
    copiedUpTo = match.capturedEnd();
  }
  out += QStringView(text).mid(copiedUpTo);
  return out;
}

}  // namespace

const std::vector<SanitizerRule> &IssueReportSanitizer::rules() {
  static const std::vector<SanitizerRule> compiled = buildRules();
  return compiled;
}

std::string IssueReportSanitizer::sanitize(std::string_view text) {
  QString current = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  for (const SanitizerRule &rule : rules()) current = applyRule(rule, current);

  const QByteArray bytes = current.toUtf8();
  if (static_cast<std::size_t>(bytes.size()) <= kMaxLogBytes) return bytes.toStdString();

  // The newest lines matter most; a character cut at the start decodes as U+FFFD. The
  // marker and its line feed count against the cap.
  const qsizetype keep = static_cast<qsizetype>(kMaxLogBytes - kTruncationMarker.size() - 1);
  const QString tail = QString::fromUtf8(bytes.right(keep));
  std::string out(kTruncationMarker);
  out += '\n';
  out += tail.toStdString();
  return out;
}

}  // namespace corvane::api
