/*
 * Decides which API base addresses may be used and turns a base and a request path into a full
 * URL. Address texts pass one check that either rejects them or brings them to a common spelling,
 * so duplicates can be found by comparing text. A config is a primary address with fallbacks, and
 * discovery produces a new config instead of altering the present one. Resolving a request joins
 * the two paths and then merges the query from the path text with the caller's parameters, which
 * win.
 */
#include "client/app/api/corvane_api_config.h"

#include <QHostAddress>
#include <QUrlQuery>

#include <algorithm>

#ifndef CORVANE_API_BASE_URL
// Applies only when the build does not define its own value.
#define CORVANE_API_BASE_URL "https://api.corvanevpn.com/api/v1"
#endif
#ifndef CORVANE_API_FALLBACK_URLS
#define CORVANE_API_FALLBACK_URLS ""
#endif

namespace corvane::api {
namespace {

QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Empty pieces are kept: "a,,b" gives three pieces and an empty text gives one. validApiUri
// rejects the blank ones later.
std::vector<std::string> splitAtCommas(std::string_view text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    pieces.emplace_back(
        text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return pieces;
}

bool containsAddress(const std::vector<QUrl> &list, const QUrl &url) {
  const std::string text = CorvaneApiConfig::addressText(url);
  return std::any_of(list.begin(), list.end(),
                     [&](const QUrl &item) { return CorvaneApiConfig::addressText(item) == text; });
}

using QueryItems = std::vector<std::pair<QString, QString>>;

// Map semantics with insertion order: a repeated key keeps its place and takes the new value.
void putQueryItem(QueryItems &items, const QString &key, const QString &value) {
  auto it =
      std::find_if(items.begin(), items.end(), [&](const auto &item) { return item.first == key; });
  if (it == items.end()) {
    items.emplace_back(key, value);
  } else {
    it->second = value;
  }
}

QueryItems queryItemsOf(const QUrl &url) {
  QueryItems items;
  if (!url.hasQuery()) return items;
  for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
    // A repeated key collapses to its last value at its first place: "a=1&b=2&a=3" becomes a=3,
    // b=2.
    putQueryItem(items, key, value);
  }
  return items;
}

// Precedence rises from the URL's own query to `fromPath` to `given`. With a=1 from the path text
// and a caller passing `a` without a value and b=2, the result is "b=2".
QUrl withQuery(QUrl url, QueryItems fromPath, const CorvaneQueryParameters &given) {
  QueryItems requested = std::move(fromPath);
  for (const auto &[key, value] : given) {
    if (!value) {
      // A given key without a value removes what the path text said for it.
      requested.erase(
          std::remove_if(requested.begin(), requested.end(),
                         [&](const auto &item) { return item.first == toQString(key); }),
          requested.end());
      continue;
    }
    putQueryItem(requested, toQString(key), toQString(*value));
  }
  // Nothing to add, so the URL keeps its own query exactly as written instead of being re-encoded.
  if (requested.empty()) return url;
  QueryItems merged = queryItemsOf(url);
  for (const auto &[key, value] : requested) putQueryItem(merged, key, value);
  QByteArray encoded;
  for (const auto &[key, value] : merged) {
    if (!encoded.isEmpty()) encoded += '&';
    // Full percent-encoding: a literal '+' would otherwise reach the server as a blank.
    encoded += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
  }
  url.setQuery(QString::fromLatin1(encoded), QUrl::TolerantMode);
  return url;
}

}  // namespace

const QUrl &CorvaneApiConfig::productionBaseUri() {
  static const QUrl uri(QStringLiteral("https://api.corvanevpn.com/api/v1"));
  return uri;
}

const std::string &CorvaneApiConfig::productionSeedList() {
  static const std::string seeds =
      "https://api.corvanevpn.com/api/v1,https://edge.corvane-net.com/api/v1";
  return seeds;
}

CorvaneApiConfig CorvaneApiConfig::fromEnvironment() {
  return fromSettings(CORVANE_API_BASE_URL, CORVANE_API_FALLBACK_URLS);
}

// The base text comes first, then the given fallbacks. The seed list joins in only when no
// fallbacks are given and the base is the production address, so another base does not pick up the
// seeds. If no text survives normalisation, the production address stands alone.
CorvaneApiConfig CorvaneApiConfig::fromSettings(std::string_view baseText,
                                                std::string_view fallbackText) {
  std::vector<std::string> texts{std::string(baseText)};
  if (!toQString(fallbackText).trimmed().isEmpty()) {
    for (const QUrl &url : parseUriList(fallbackText)) texts.push_back(addressText(url));
  } else if (QUrl(toQString(baseText)).toString(QUrl::FullyEncoded) ==
             productionBaseUri().toString(QUrl::FullyEncoded)) {
    // The seeds repeat the production address already in `texts`; normalizeBaseUris keeps just the
    // first.
    for (std::string &seed : splitAtCommas(productionSeedList())) texts.push_back(std::move(seed));
  }
  std::vector<QUrl> normalized = normalizeBaseUris(texts);
  if (normalized.empty()) return CorvaneApiConfig(productionBaseUri(), {}, std::nullopt);
  QUrl first = normalized.front();
  normalized.erase(normalized.begin());
  return CorvaneApiConfig(std::move(first), std::move(normalized), std::nullopt);
}

std::vector<QUrl> CorvaneApiConfig::baseUris() const {
  // The primary goes in unconditionally, so the result is never empty.
  std::vector<QUrl> result{baseUri_};
  for (const QUrl &url : fallbackBaseUris_) {
    if (!containsAddress(result, url)) result.push_back(url);
  }
  return result;
}

// The first discovered address becomes the primary, and this config's own fallbacks are not
// carried over. When the discovery key is the production address and the list lacks it, that
// address is appended last, so an announced list cannot cut off the way back to it.
CorvaneApiConfig CorvaneApiConfig::withDiscoveredBaseUris(
    const std::vector<QUrl> &discovered) const {
  if (discovered.empty()) return *this;
  // The early return above guarantees a first element, which begin() + 1 relies on.
  std::vector<QUrl> fallbacks(discovered.begin() + 1, discovered.end());
  if (addressText(discoveryKey()) == addressText(productionBaseUri()) &&
      !containsAddress(discovered, productionBaseUri())) {
    fallbacks.push_back(productionBaseUri());
  }
  return CorvaneApiConfig(discovered.front(), std::move(fallbacks), discoveryKey());
}

std::optional<QUrl> CorvaneApiConfig::validApiUri(std::string_view rawText) {
  const QString text = toQString(rawText).trimmed();
  if (text.isEmpty()) return std::nullopt;
  QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return std::nullopt;
  if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) return std::nullopt;
  url.setScheme(url.scheme().toLower());
  url.setHost(url.host().toLower());
  if (!isSecureTransportUrl(url)) return std::nullopt;
  const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
  if (url.port() == defaultPort) url.setPort(-1);
  QString path = url.path(QUrl::FullyEncoded);
  if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
    path.chop(1);
    url.setPath(path, QUrl::TolerantMode);
  }
  return url;
}

// Rejected texts are dropped silently, and the first of equal addresses keeps its place.
std::vector<QUrl> CorvaneApiConfig::normalizeBaseUris(const std::vector<std::string> &texts) {
  std::vector<QUrl> result;
  for (const std::string &text : texts) {
    std::optional<QUrl> url = validApiUri(text);
    if (url && !containsAddress(result, *url)) result.push_back(std::move(*url));
  }
  return result;
}

std::vector<QUrl> CorvaneApiConfig::parseUriList(std::string_view text) {
  return normalizeBaseUris(splitAtCommas(text));
}

// A path text with a scheme is taken as a complete URL and the base is ignored. Otherwise the base
// path is always kept in front: "/api/v1" with "/network/visitor?x=1" gives
// "/api/v1/network/visitor?x=1", where standard URL resolution would drop "/api/v1" because of the
// leading slash.
QUrl CorvaneApiConfig::resolveWithBase(const QUrl &base, std::string_view pathText,
                                       const CorvaneQueryParameters &query) {
  const QUrl parsed(toQString(pathText), QUrl::StrictMode);
  if (parsed.isValid() && !parsed.scheme().isEmpty()) {
    return withQuery(parsed, {}, query);
  }
  // Text that strict parsing refuses is used whole as the path, with no query split off.
  QString path = parsed.isValid() ? parsed.path(QUrl::FullyEncoded) : toQString(pathText);
  if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
  QString basePath = base.path(QUrl::FullyEncoded);
  if (basePath.endsWith(QLatin1Char('/'))) basePath.chop(1);
  if (basePath.startsWith(QLatin1Char('/'))) basePath.remove(0, 1);
  QStringList parts;
  if (!basePath.isEmpty()) parts << basePath;
  if (!path.isEmpty()) parts << path;
  QUrl url = base.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
  if (!parts.isEmpty())
    url.setPath(QLatin1Char('/') + parts.join(QLatin1Char('/')), QUrl::TolerantMode);
  return withQuery(url, parsed.isValid() ? queryItemsOf(parsed) : QueryItems{}, query);
}

bool CorvaneApiConfig::isLoopbackHost(const QString &host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  // QHostAddress only parses numeric text and makes no lookup, so a host name other than localhost
  // gives a null address and false.
  return !address.isNull() && address.isLoopback();
}

bool CorvaneApiConfig::isSecureTransportUrl(const QUrl &url) {
  const QString scheme = url.scheme().toLower();
  if (url.host().isEmpty()) return false;
  if (scheme == QLatin1String("https")) return true;
  return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

std::string CorvaneApiConfig::addressText(const QUrl &url) {
  // This text is the identity of an address: the duplicate, promotion and production tests compare
  // it.
  return url.toString(QUrl::FullyEncoded).toStdString();
}

// Built from scheme, host, port and path alone, so user info and query values do not reach the log
// lines that use it.
std::string CorvaneApiConfig::displayText(const QUrl &url) {
  QString host = url.host(QUrl::FullyEncoded);
  // QUrl returns an IPv6 host without brackets; they are put back so that its colons cannot be
  // confused with the port separator.
  if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
  QString text = url.scheme() + QLatin1String("://") + host;
  const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
  if (url.port() != -1 && url.port() != defaultPort)
    text += QLatin1Char(':') + QString::number(url.port());
  text += url.path(QUrl::FullyEncoded);
  return text.toStdString();
}

}  // namespace corvane::api
