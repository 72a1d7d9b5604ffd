#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "client/app/api/control_plane/catalog/control_plane_json.h"
#include "client/app/api/control_plane/control_plane_store.h"
#include "client/app/api/corvane_api_client.h"
#include "client/app/api/corvane_api_config.h"
#include "client/app/api/corvane_api_identity.h"
#include "client/app/api/corvane_client_metadata.h"
#include "client/app/api/corvane_clock.h"
#include "client/app/api/corvane_random_source.h"
#include "client/app/api/help_center/help_center_client.h"
#include "client/app/api/help_center/help_center_content.h"
#include "client/app/home/diagnostics/diagnostic_log.h"
#include "client/app/storage/preference_store.h"
#include "client/app/storage/secure_store.h"
#include "client/l10n/app_localizations.h"
#include "client/vpn_domain/vpn_profile.h"

namespace corvane::home {

// What the issue-report form hands over.
struct HelpIssueReportSubmission {
  std::string email{};
  std::string subject{};
  std::string description{};
  std::optional<std::string> category{};
  std::optional<std::string> severity{};
};

// The form's answer: whether the report went out, and the text to show.
struct HelpIssueReportResult {
  bool success = false;
  std::string message;

  friend bool operator==(const HelpIssueReportResult &, const HelpIssueReportResult &) = default;
};

// The controller's state at the moment of the report. The screen and the connection state
// come as the member names of AppNav and ConnectionStateType, which the controller owns.
struct IssueReportPageState {
  std::string screen = "dashboard";
  std::string connectionState = "disconnected";
  std::string selectedServerId{};
  std::string selectedProtocolLabel{};
  std::string selectedProtocolKey{};
  // The issued profile's id, when one is issued.
  std::optional<std::string> issuedProfileId{};
  // The active server's profile, when there is an active server.
  std::optional<domain::VpnProfile> activeServerProfile{};
};

// The help page's way to the backend: the help-centre document and issue reports, each
// with a client of its own that is closed when the call ends. Failures are logged here;
// only the live help-centre load passes them on.
class HomeSupportBridge {
 public:
  struct Environment {
    std::shared_ptr<api::CorvaneClock> clock = api::CorvaneClock::system();
    std::shared_ptr<api::CorvaneRandomSource> random = api::CorvaneRandomSource::system();
    // The in-memory log the report carries, and where this bridge logs; may be null.
    std::shared_ptr<DiagnosticLog> log;
    std::shared_ptr<storage::PreferenceStore> preferences;
    std::shared_ptr<storage::SecureStore> secure;
    // None: collected from the application, with a fixed fallback when that fails.
    std::function<api::CorvaneClientMetadata()> clientMetadata;
    // The build's configuration, before the stored announced addresses lead it. None: the
    // build's environment.
    std::function<api::CorvaneApiConfig()> builtApiConfig;
    api::CorvaneCertificateTrustWarmUp warmUpCertificateTrust;
    // Where the help-centre document lives (none: the production address).
    std::optional<QUrl> helpCenterUri;
    // The interface's texts; none: English.
    std::function<const l10n::AppLocalizations &()> texts;
  };

  explicit HomeSupportBridge(Environment environment);

  // The stored help centre; none when there is none or it cannot be read.
  QCoro::Task<std::optional<api::HelpCenterContent>> loadCachedHelpCenter();
  // Fails, after logging, when the document cannot be loaded.
  QCoro::Task<api::HelpCenterContent> loadHelpCenter();
  // Never fails: a failure is answered with its friendly text.
  QCoro::Task<HelpIssueReportResult> handleIssueReport(HelpIssueReportSubmission submission,
                                                       IssueReportPageState page);

  // The account token with the registered device credential when usable, else the guest
  // one; none without either.
  std::optional<api::CorvaneApiIdentity> issueReportIdentity(api::ControlPlaneStore &store) const;
  // The in-memory log, oldest first, one "[time][LEVEL] message" line per entry, sanitised.
  std::string issueReportLogs() const;
  static api::Json issueReportMetadata(const api::CorvaneClientMetadata &metadata,
                                       const IssueReportPageState &page);

 private:
  // Shared with the calls in flight, which may outlive the bridge.
  std::shared_ptr<const Environment> env_;
};

}  // namespace corvane::home
