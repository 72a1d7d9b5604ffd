/*
 * Runs a step-by-step approval checklist over a fixed table of engines. Row states, the current
 * step and the view identity are not stored; they are computed on each read from the open
 * walkthrough's set and the pending flag. A request goes from requestCurrentPermission to the
 * approve coroutine, which awaits the platform and then adds the engine to both the walkthrough's
 * set and the host's. Opening and closing both raise a generation number, which approve compares
 * after its wait to tell whether its answer still applies.
 */
#include "client/app/home/screen_faces/system_extension_setup_face.h"

#include <QDesktopServices>
#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "client/app/home/diagnostics/friendly_api_error.h"
#include "client/l10n/app_localizations_delegate.h"

namespace corvane::home {
namespace {

struct Permission {
  const char *engine;
  // Shown as is, unless `labelKey` names the localised label.
  const char *label;
  const char *labelKey;
  const char *systemName;
};

// The order here is the approval order: engines(), currentIndex() and the row indexes all follow
// it, so moving an entry changes which step is asked for first.
constexpr Permission kPermissions[] = {
    {"singbox", "", "automatic", "CorvaneVPN Tunnel"},
    {"xray", "Xray", "", "CorvaneVPN Xray Tunnel"},
    {"wireguard", "WireGuard", "", "CorvaneVPN WireGuard"},
    {"openvpn", "OpenVPN", "", "CorvaneVPN OpenVPN"},
};

QString qText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

const std::vector<std::string> &SystemExtensionSetupFace::engines() {
  // Built from the table on the first call and kept for the life of the program, so callers may
  // hold the returned reference.
  static const std::vector<std::string> all = [] {
    std::vector<std::string> list;
    for (const Permission &permission : kPermissions) list.emplace_back(permission.engine);
    return list;
  }();
  return all;
}

SystemExtensionSetupFace::SystemExtensionSetupFace(Environment environment, QObject *parent)
    : QObject(parent), env_(std::move(environment)) {}

const l10n::AppLocalizations &SystemExtensionSetupFace::texts() const {
  // Static, because the function returns a reference that must outlive the call.
  static const auto english = l10n::lookupAppLocalizations(l10n::Locale("en"));
  return env_.texts ? env_.texts() : *english;
}

QStringList SystemExtensionSetupFace::enabledEngines() const {
  QStringList list;
  // In step order, not the set's.
  for (const std::string &engine : engines())
    if (hostEngines_.count(engine) != 0) list << QString::fromStdString(engine);
  return list;
}

int SystemExtensionSetupFace::currentIndex() const {
  // Finds the first gap rather than counting: with singbox and wireguard approved the result is 1,
  // the xray row. It reads the walkthrough's copy, which is empty while closed, so the result is
  // then 0.
  for (std::size_t i = 0; i < std::size(kPermissions); ++i)
    if (overlayEngines_.count(kPermissions[i].engine) == 0) return static_cast<int>(i);
  return -1;
}

QVariantList SystemExtensionSetupFace::permissions() const {
  const int current = currentIndex();
  QVariantList rows;
  for (std::size_t i = 0; i < std::size(kPermissions); ++i) {
    const Permission &permission = kPermissions[i];
    QString state = QStringLiteral("locked");
    // Approval is tested before position, so an engine approved out of order shows as enabled even
    // when it lies after the current step.
    if (overlayEngines_.count(permission.engine) != 0)
      state = QStringLiteral("enabled");
    else if (static_cast<int>(i) == current)
      state = awaitingApproval_ ? QStringLiteral("waiting") : QStringLiteral("current");
    rows.append(QVariantMap{{"engine", QString::fromLatin1(permission.engine)},
                            {"label", QString::fromLatin1(permission.label)},
                            {"labelKey", QString::fromLatin1(permission.labelKey)},
                            {"systemName", QString::fromLatin1(permission.systemName)},
                            {"index", static_cast<int>(i)},
                            {"state", state}});
  }
  return rows;
}

QString SystemExtensionSetupFace::viewIdentity() const {
  if (complete()) return QStringLiteral("system-extension-complete");
  // With one engine approved and a request pending this gives "system-extension-checklist-1-true".
  return QStringLiteral("system-extension-checklist-%1-%2")
      .arg(overlayEngines_.size())
      .arg(awaitingApproval_ ? QStringLiteral("true") : QStringLiteral("false"));
}

QUrl SystemExtensionSetupFace::setupGuideUrl() const {
  const QString site =
      env_.website.isEmpty() ? QStringLiteral("https://" CORVANE_SUPPORT_DOMAIN) : env_.website;
  // Strict parsing turns a malformed website into an invalid address instead of a corrected one;
  // openSetupGuide tests for that.
  return QUrl(site + QStringLiteral("/help/platforms/pl-02"), QUrl::StrictMode);
}

void SystemExtensionSetupFace::start() {
  hostEngines_.clear();
  if (!env_.approvalRequired) return;
  // Names outside the table are dropped, so the size comparison below counts known engines only.
  for (const std::string &engine : env_.approvedAtStart)
    if (std::find(engines().begin(), engines().end(), engine) != engines().end())
      hostEngines_.insert(engine);
  if (hostEngines_.size() < engines().size()) {
    open();
  } else {
    // open() emits this itself; here the walkthrough stays closed but the host's set may have
    // changed.
    emit changed();
  }
}

void SystemExtensionSetupFace::open() {
  if (!env_.approvalRequired) return;
  // Also raised when the walkthrough is already visible, so opening again drops the answer to a
  // request still pending.
  ++generation_;
  overlayEngines_ = hostEngines_;
  awaitingApproval_ = false;
  errorText_.clear();
  const bool wasVisible = visible_;
  visible_ = true;
  emit changed();
  if (!wasVisible) emit visibleChanged();
}

void SystemExtensionSetupFace::close() {
  ++generation_;
  overlayEngines_.clear();
  awaitingApproval_ = false;
  errorText_.clear();
  const bool wasVisible = visible_;
  visible_ = false;
  emit changed();
  if (wasVisible) emit visibleChanged();
}

void SystemExtensionSetupFace::requestCurrentPermission() {
  const int current = currentIndex();
  // The test for a negative index also guards the table access below.
  if (!visible_ || awaitingApproval_ || current < 0) return;
  // Set before the signal and the call, so a second request made meanwhile returns at the check
  // above.
  awaitingApproval_ = true;
  errorText_.clear();
  emit changed();
  approve(generation_, kPermissions[current].engine);
}

QCoro::Task<> SystemExtensionSetupFace::approve(int generation, std::string engine) {
  // The object can be destroyed during the wait; the pointer then reads null and no member is
  // touched.
  QPointer<SystemExtensionSetupFace> self(this);
  std::exception_ptr failure;
  try {
    // Thrown inside the try, so a missing handler ends up in errorText_ just like a refusal by the
    // platform.
    if (!env_.activate) throw std::runtime_error("System extension activation is unavailable.");
    co_await env_.activate(engine);
  } catch (...) {
    failure = std::current_exception();
  }
  // Closed (or closed and opened again) meanwhile: the outcome belongs to no walkthrough.
  if (!self || generation != generation_) co_return;
  awaitingApproval_ = false;
  if (failure) {
    // Neither set changes on failure, so the same step stays current and can be requested again.
    errorText_ = QString::fromStdString(friendlyApiError(failure));
    emit changed();
    co_return;
  }
  // The walkthrough's set moves the checklist to the next step; the host's set keeps the approval
  // after closing.
  overlayEngines_.insert(engine);
  hostEngines_.insert(engine);
  emit changed();
}

void SystemExtensionSetupFace::openSettingsAgain() {
  if (!visible_ || !env_.openSettings) return;
  openSettingsIgnoringAnswer();
}

QCoro::Task<> SystemExtensionSetupFace::openSettingsIgnoringAnswer() {
  try {
    co_await env_.openSettings();
  } catch (...) {
    // The answer, and a failure too, change nothing: the pending request still waits.
  }
}

void SystemExtensionSetupFace::openSetupGuide() {
  const QUrl url = setupGuideUrl();
  bool opened = false;
  // An unusable address leaves `opened` false and so ends in the same notice as a handler that
  // fails.
  if (url.isValid() && !url.host().isEmpty()) {
    opened = env_.openExternal ? env_.openExternal(url) : QDesktopServices::openUrl(url);
  }
  if (!opened && visible_) emit notice(qText(texts().couldNotOpenTheSetupGuide()));
}

}  // namespace corvane::home
