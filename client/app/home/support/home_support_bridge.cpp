/*
 * Fetches help-centre content and sends issue reports for the help page. Each coroutine takes its
 * own hold on the shared environment, builds a client inside a try block, and closes it once the
 * work has ended or failed. An issue report first gathers identity, log text and metadata from the
 * stores, the log and the page state, then goes out in one awaited call. The outcome is logged and
 * turned into the text the form shows.
 */
#include "client/app/home/support/home_support_bridge.h"

#include "client/app/home/client_metadata.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <exception>
#include <utility>

#include "client/app/api/account/account_store.h"
#include "client/app/api/account/stored_credential.h"
#include "client/app/api/issue_reports/issue_report_client.h"
#include "client/app/api/issue_reports/issue_report_sanitizer.h"
#include "client/app/home/diagnostics/friendly_api_error.h"
#include "client/app/home/protocols/protocol_labels.h"
#include "client/app/home/servers/profile_tag_reader.h"
#include "client/app/storage/stored_time.h"
#include "client/vpn_domain/whitespace.h"

namespace corvane::home {
namespace {

std::string upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

api::Json textOrNull(const std::optional<std::string> &value) {
  return value ? api::Json(*value) : api::Json(nullptr);
}

api::Json integerOrNull(const std::optional<std::string> &value) {
  if (!value) return nullptr;
  const std::string_view text = domain::trimWhitespace(*value);
  std::int64_t number = 0;
  // from_chars skips no leading spaces, hence the trim. The whole text must be used up: "42" gives
  // 42, "4x" stops at the x and gives null, and "99999999999999999999" overflows 64 bits and gives
  // null.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return nullptr;
  return number;
}

std::string countsText(const api::HelpCenterContent &content) {
  return std::to_string(content.categories.size()) + " categories, " +
         std::to_string(content.articles.size()) + " articles.";
}

bool hasText(const std::optional<std::string> &value) {
  return value && !domain::isBlank(*value);
}

using Environment = HomeSupportBridge::Environment;

void log(const Environment &env, const std::string &level, const std::string &message) {
  if (env.log) env.log->addDiagnosticLog(level, message);
}

api::CorvaneClientMetadata safeClientMetadata(const Environment &env) {
  // The home:: prefix reaches the function of the same name in the outer namespace instead of this
  // wrapper.
  return home::safeClientMetadata(env.clientMetadata);
}

// Both loaders call this inside their try block, so an error while building the client is treated
// like a failed load.
std::unique_ptr<api::HelpCenterClient> helpCenterClient(const Environment &env) {
  api::HelpCenterClientOptions options;
  options.contentUri = env.helpCenterUri;
  options.clock = env.clock;
  return std::make_unique<api::HelpCenterClient>(safeClientMetadata(env), env.preferences,
                                                 std::move(options));
}

}  // namespace

HomeSupportBridge::HomeSupportBridge(Environment environment)
    : env_(std::make_shared<const Environment>(std::move(environment))) {}

QCoro::Task<std::optional<api::HelpCenterContent>> HomeSupportBridge::loadCachedHelpCenter() {
  // Held by the coroutine itself, so the environment stays alive even if the bridge is destroyed.
  const std::shared_ptr<const Environment> env = env_;
  std::unique_ptr<api::HelpCenterClient> client;
  std::optional<api::HelpCenterContent> content;
  try {
    client = helpCenterClient(*env);
    content = client->cached();
    if (content) log(*env, "debug", "Showing cached help center: " + countsText(*content));
  } catch (...) {
    log(*env, "warn",
        "Cached help center could not be read: " + friendlyApiError(std::current_exception()));
    // The content may already be set when the logging after it throws, so it is cleared to make
    // every caught failure answer none.
    content.reset();
  }
  // Null when building the client threw.
  if (client) client->close();
  co_return content;
}

QCoro::Task<api::HelpCenterContent> HomeSupportBridge::loadHelpCenter() {
  const std::shared_ptr<const Environment> env = env_;
  std::unique_ptr<api::HelpCenterClient> client;
  std::exception_ptr failure;
  api::HelpCenterContent content;
  try {
    client = helpCenterClient(*env);
    log(*env, "debug", "Loading mobile help center JSON.");
    content = co_await client->load();
    log(*env, "info", "Help center loaded: " + countsText(content));
  } catch (...) {
    // Kept until after the catch block, so the client is closed on both paths before the error is
    // logged and passed on.
    failure = std::current_exception();
  }
  if (client) client->close();
  if (failure) {
    log(*env, "error", "Help center load failed: " + friendlyApiError(failure));
    std::rethrow_exception(failure);
  }
  co_return content;
}

std::optional<api::CorvaneApiIdentity> HomeSupportBridge::issueReportIdentity(
    api::ControlPlaneStore &store) const {
  api::AccountStore accounts(store.preferences(), store.secure());
  const std::optional<std::string> token = accounts.authToken();
  // Both credentials are judged against the same instant.
  const auto now = env_->clock->now();
  std::optional<std::string> device;
  if (const auto registered = accounts.registeredCredential();
      registered && registered->isUsable(now)) {
    device = registered->token;
  } else if (const auto guest = store.guestCredential(); guest && guest->isUsable(now)) {
    device = guest->token;
  }
  // A blank token counts as no token. Token and device credential are independent, so an identity
  // may hold just one of them.
  api::CorvaneApiIdentity identity{hasText(token) ? token : std::nullopt, device};
  if (!identity.isPresent()) return std::nullopt;
  return identity;
}

std::string HomeSupportBridge::issueReportLogs() const {
  if (!env_->log) return {};
  std::string text;
  for (const platform::VpnLogEntry &entry : env_->log->entries()) {
    if (!text.empty()) text += '\n';
    text += "[" + storage::formatUtcIso8601(entry.timestamp) + "][" + upper(entry.level) + "] " +
            entry.message;
  }
  // Sanitised after joining, so the sanitiser's size cap applies to the whole text and not to
  // single entries.
  return api::IssueReportSanitizer::sanitize(text);
}

api::Json HomeSupportBridge::issueReportMetadata(const api::CorvaneClientMetadata &metadata,
                                                 const IssueReportPageState &page) {
  api::Json result = api::Json::object();
  result["platform"] = metadata.platform;
  result["os_version"] = metadata.osVersion;
  result["app_version"] = metadata.appVersion;
  result["build_number"] = metadata.appBuild;
  result["screen"] = page.screen;
  result["connection_state"] = page.connectionState;
  result["selected_server_id"] = page.selectedServerId;
  result["selected_protocol_label"] = page.selectedProtocolLabel;
  result["selected_protocol_key"] = page.selectedProtocolKey;
  // An absent or empty id leaves the key out, whereas the server keys below are present with null
  // when their tag is missing.
  if (page.issuedProfileId && !page.issuedProfileId->empty()) {
    result["profile_id"] = *page.issuedProfileId;
  }
  if (page.activeServerProfile) {
    const domain::VpnProfile &profile = *page.activeServerProfile;
    // Tags hold text, so "backend-server-id:42" becomes the number 42.
    result["server_id"] = integerOrNull(tagValue(profile, "backend-server-id"));
    result["server_slug"] = textOrNull(tagValue(profile, "backend-server-slug"));
    result["region_id"] = integerOrNull(tagValue(profile, "backend-region-id"));
    result["region_slug"] = textOrNull(regionSlugForProfile(profile));
    result["protocol_id"] = integerOrNull(tagValue(profile, "backend-protocol-id"));
    result["protocol_slug"] = textOrNull(tagValue(profile, "backend-protocol-slug"));
    result["profile_protocol"] = std::string(domain::memberName(profile.protocol));
  }
  return result;
}

QCoro::Task<HelpIssueReportResult> HomeSupportBridge::handleIssueReport(
    HelpIssueReportSubmission submission, IssueReportPageState page) {
  const std::shared_ptr<const Environment> env = env_;
  // Shared because the report client below takes hold of it too, while this function still needs
  // it for close().
  std::shared_ptr<api::CorvaneApiClient> client;
  std::exception_ptr failure;
  api::IssueReportResult submitted;
  try {
    const api::CorvaneClientMetadata metadata = safeClientMetadata(*env);
    api::ControlPlaneStore store(env->preferences, env->secure, env->clock, env->random);
    const api::CorvaneApiConfig config = store.loadApiConfig(
        env->builtApiConfig ? env->builtApiConfig() : api::CorvaneApiConfig::fromEnvironment());
    api::CorvaneApiLog apiLog;
    // Without a log the callback stays empty.
    if (env->log) apiLog = env->log->callback();
    client = std::make_shared<api::CorvaneApiClient>(
        config, std::move(apiLog), metadata, env->warmUpCertificateTrust,
        api::CorvaneTransportOptions{.clock = env->clock});
    // The identity and log helpers read the bridge's own env_, so they must run before the
    // co_await. After it the bridge may be gone, and only the local `env` may be used. The log
    // text is also fixed here, so it lacks the outcome lines written below.
    api::IssueReport report{
        .category = submission.category.value_or(""),
        .description = std::move(submission.description),
        .email = std::move(submission.email),
        .identity = issueReportIdentity(store),
        .logs = issueReportLogs(),
        .metadata = issueReportMetadata(metadata, page),
        .severity = submission.severity.value_or(""),
        .subject = std::move(submission.subject),
    };
    api::IssueReportClient reports(client, env->clock, env->random);
    submitted = co_await reports.submit(std::move(report));
  } catch (...) {
    failure = std::current_exception();
  }
  if (client) client->close();

  // The error ends here as a result with success false, and the form shows the same text that is
  // logged.
  if (failure) {
    const std::string text = friendlyApiError(failure);
    log(*env, "error", "Issue report failed: " + text);
    co_return HelpIssueReportResult{false, text};
  }
  log(*env, "info", "Issue report submitted: " + submitted.id + ".");
  static const l10n::AppLocalizationsEn english;
  // Both branches are references to existing objects, so `english` is static and neither set of
  // texts is copied.
  const l10n::AppLocalizations &texts = env->texts ? env->texts() : english;
  co_return HelpIssueReportResult{true, submitted.id.empty()
                                            ? std::string(texts.reportSentSupportCanContactYou())
                                            : texts.reportSentSupportCanContactYouUi(submitted.id)};
}

}  // namespace corvane::home
