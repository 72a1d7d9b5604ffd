#pragma once

#include <QUrl>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::api {

// Query parameters in the order they are sent; an entry without a value is left out.
using CorvaneQueryParameters = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The ordered list of API base addresses a client walks, best first. A value:
// built only by fromEnvironment/fromSettings and withDiscoveredBaseUris.
class CorvaneApiConfig {
 public:
  static const QUrl &productionBaseUri();
  // The production address followed by the seed fallback on another domain, comma-separated.
  static const std::string &productionSeedList();

  // The configuration the build carries.
  static CorvaneApiConfig fromEnvironment();
  // fromEnvironment with the two build-time settings given explicitly.
  static CorvaneApiConfig fromSettings(std::string_view baseText, std::string_view fallbackText);

  const QUrl &baseUri() const { return baseUri_; }
  const std::vector<QUrl> &fallbackBaseUris() const { return fallbackBaseUris_; }
  const std::optional<QUrl> &discoveryKeyUri() const { return discoveryKeyUri_; }
  // The address the build configured, however often discovered addresses replaced the list.
  const QUrl &discoveryKey() const { return discoveryKeyUri_ ? *discoveryKeyUri_ : baseUri_; }

  // baseUri then the fallbacks, first occurrence of each address text only.
  std::vector<QUrl> baseUris() const;

  CorvaneApiConfig withDiscoveredBaseUris(const std::vector<QUrl> &discovered) const;

  // Validates and normalises in input order; invalid and repeated addresses vanish.
  static std::vector<QUrl> normalizeBaseUris(const std::vector<std::string> &texts);
  static std::vector<QUrl> parseUriList(std::string_view text);
  // One address after validation and normalisation, or none.
  static std::optional<QUrl> validApiUri(std::string_view text);

  // The request URL for a path under a base address. An absolute path (one with a scheme)
  // replaces the base.
  static QUrl resolveWithBase(const QUrl &base, std::string_view path,
                              const CorvaneQueryParameters &query = {});

  // True for the loopback hosts (localhost, 127.0.0.0/8, ::1).
  static bool isLoopbackHost(const QString &host);
  // Whether a request may go to this URL at all: https anywhere, plain http only to a
  // loopback host, so credentials never travel in clear over a network.
  static bool isSecureTransportUrl(const QUrl &url);

  // The stable text form addresses are compared by.
  static std::string addressText(const QUrl &url);
  // scheme://host[:non-default port]path, for log lines.
  static std::string displayText(const QUrl &url);

  friend bool operator==(const CorvaneApiConfig &, const CorvaneApiConfig &) = default;

 private:
  CorvaneApiConfig(QUrl baseUri, std::vector<QUrl> fallbacks, std::optional<QUrl> discoveryKey)
      : baseUri_(std::move(baseUri)),
        fallbackBaseUris_(std::move(fallbacks)),
        discoveryKeyUri_(std::move(discoveryKey)) {}

  QUrl baseUri_;
  std::vector<QUrl> fallbackBaseUris_;
  std::optional<QUrl> discoveryKeyUri_;
};

}  // namespace corvane::api
