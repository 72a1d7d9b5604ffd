#pragma once

#include <QUrl>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <qcoro/qcorotask.h>

#include "client/app/api/corvane_client_metadata.h"
#include "client/app/api/corvane_clock.h"
#include "client/app/api/help_center/help_center_content.h"
#include "client/app/api/help_center/help_center_store.h"
#include "client/app/storage/preference_store.h"

namespace corvane::api {

// A help centre fetch that got an answer it cannot use.
class HelpCenterException : public std::runtime_error {
 public:
  explicit HelpCenterException(const std::string &message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

struct HelpCenterClientOptions {
  // Where the document lives; none: the fixed address on the production API host.
  std::optional<QUrl> contentUri;
  std::shared_ptr<CorvaneClock> clock = CorvaneClock::system();
  std::string supportDomain = defaultSupportDomain();
  std::size_t maxDocumentBytes = 16 * 1024 * 1024;
};

// Fetches the published help centre document with an HTTP client of its own: one fixed
// address, no failover, no identity, the whole exchange bounded to 15 seconds. Keeps the last
// good copy for `cached`. Made for one screen visit and closed afterwards.
class HelpCenterClient {
 public:
  static constexpr std::chrono::seconds kTimeout{15};
  static constexpr const char *kContentPath = "/help-center/mobile-help-center.en.json";

  HelpCenterClient(CorvaneClientMetadata metadata,
                   std::shared_ptr<storage::PreferenceStore> preferences,
                   HelpCenterClientOptions options = {});
  ~HelpCenterClient();
  HelpCenterClient(const HelpCenterClient &) = delete;
  HelpCenterClient &operator=(const HelpCenterClient &) = delete;

  // https://<production API host>/help-center/mobile-help-center.en.json
  static QUrl defaultContentUri();
  const QUrl &contentUri() const { return contentUri_; }

  // Fails with HelpCenterException for a bad status or a document that is not an object,
  // CorvaneFormatException for a body that is not JSON, CorvaneTimeoutException after 15 s,
  // or CorvaneTransportException; the stored copy is left alone then.
  QCoro::Task<HelpCenterContent> load();
  // The stored copy, or none; unreadable stored data is discarded.
  std::optional<HelpCenterContent> cached();
  // Ends the client; a load in flight fails as closed.
  void close();

  struct State;

 private:
  CorvaneClientMetadata metadata_;
  QUrl contentUri_;
  HelpCenterClientOptions options_;
  HelpCenterStore store_;
  std::shared_ptr<State> state_;
};

}  // namespace corvane::api
