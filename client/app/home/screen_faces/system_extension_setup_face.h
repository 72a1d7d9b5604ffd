#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include "client/l10n/app_localizations.h"

namespace corvane::home {

// The walkthrough that approves the tunnel engines' system extensions one at a time, on a
// platform whose engines run as extensions the operating system must approve. The Windows
// plugin never reports that condition, so there the walkthrough is never shown: `visible`
// stays false and `open` does nothing unless the platform says its engines need approval.
//
// Two layers of state: the host's (shown or not, and the engines approved so far, kept
// across showings) and the open walkthrough's own (its copy of the approved engines taken
// when it opened, the pending request and the last failure), dropped when it closes.
class SystemExtensionSetupFace : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)
  // The host's set: engines approved before or during any showing.
  Q_PROPERTY(QStringList enabledEngines READ enabledEngines NOTIFY changed)
  // Four rows in order: {engine, label, labelKey, systemName, state}; `labelKey` names the
  // localised label when there is one ("automatic"); `state` is "enabled", "current",
  // "waiting" or "locked".
  Q_PROPERTY(QVariantList permissions READ permissions NOTIFY changed)
  // The first step not yet approved, or -1 when every one is.
  Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed)
  Q_PROPERTY(bool complete READ complete NOTIFY changed)
  Q_PROPERTY(bool awaitingApproval READ awaitingApproval NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  // Changes whenever the checklist's look does (a cross-fade follows it).
  Q_PROPERTY(QString viewIdentity READ viewIdentity NOTIFY changed)

 public:
  struct Environment {
    // The platform's tunnel engines are system extensions the user must approve; false on
    // Windows.
    bool approvalRequired = false;
    // Engines the platform reports approved at start-up.
    std::vector<std::string> approvedAtStart;
    // Approves one engine's extension; fails with the reason when it is not approved.
    std::function<QCoro::Task<>(std::string)> activate;
    // Opens the system's extension settings; its answer is not used.
    std::function<QCoro::Task<bool>()> openSettings;
    // Opens an address in the desktop's handler; empty: QDesktopServices.
    std::function<bool(const QUrl &)> openExternal;
    std::function<const l10n::AppLocalizations &()> texts;
    // The product's website, where the setup guide lives; empty: the build's.
    QString website;
  };

  // The four engines in the order they are approved.
  static const std::vector<std::string> &engines();

  explicit SystemExtensionSetupFace(Environment environment, QObject *parent = nullptr);

  bool visible() const { return visible_; }
  QStringList enabledEngines() const;
  QVariantList permissions() const;
  int currentIndex() const;
  bool complete() const { return currentIndex() < 0; }
  bool awaitingApproval() const { return awaitingApproval_; }
  QString errorText() const { return errorText_; }
  QString viewIdentity() const;
  QUrl setupGuideUrl() const;

  // Start-up: the approved engines as the platform reports them, and the walkthrough shown
  // when the platform needs approvals that are still missing.
  void start();
  // Shows the walkthrough afresh from the first engine not yet approved; nothing where the
  // platform needs no approval.
  Q_INVOKABLE void open();
  // Asks the platform to approve the current step; nothing while a request is pending.
  Q_INVOKABLE void requestCurrentPermission();
  Q_INVOKABLE void openSettingsAgain();
  // Opens the platform setup guide in the browser; `notice` says when it cannot.
  Q_INVOKABLE void openSetupGuide();
  // Hides the walkthrough and drops its state; a pending answer is ignored.
  Q_INVOKABLE void close();

 signals:
  void visibleChanged();
  void changed();
  void notice(const QString &text);

 private:
  QCoro::Task<> approve(int generation, std::string engine);
  QCoro::Task<> openSettingsIgnoringAnswer();
  const l10n::AppLocalizations &texts() const;

  Environment env_;
  bool visible_ = false;
  std::set<std::string> hostEngines_;
  // The open walkthrough's own copy, taken when it opened.
  std::set<std::string> overlayEngines_;
  bool awaitingApproval_ = false;
  QString errorText_;
  // Bumped at every opening and closing: an answer for an earlier showing is dropped.
  int generation_ = 0;
};

}  // namespace corvane::home
