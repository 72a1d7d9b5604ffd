#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "client/app/home/account_bridge/home_account_bridge.h"

namespace corvane::home {

// What the account screens ask of the account: the sign-in panel's checked submission and the
// password's strength; the settings page's sign-out, deletion and local data reset. No
// password is kept: each is handed to the bridge and dropped with the call.
class AccountPanelFace : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool accountBusy READ accountBusy NOTIFY changed)
  Q_PROPERTY(QString accountError READ accountError NOTIFY changed)
  Q_PROPERTY(bool clearingLocalData READ clearingLocalData NOTIFY changed)

 public:
  AccountPanelFace(std::shared_ptr<HomeAccountBridge> bridge,
                   std::function<const l10n::AppLocalizations &()> texts,
                   QObject *parent = nullptr);

  bool busy() const { return busy_; }
  QString errorText() const { return errorText_; }
  bool accountBusy() const { return accountBusy_; }
  QString accountError() const { return accountError_; }
  bool clearingLocalData() const { return clearing_; }

  // A panel was shown: no message, not busy; an answer for an earlier panel is dropped.
  Q_INVOKABLE void begin();
  // The panel is gone; a pending answer is dropped.
  Q_INVOKABLE void end();
  // mode "login" or "register". Sends unless busy, or registering without the terms
  // accepted, or a required field is missing (then `errorText` says so).
  Q_INVOKABLE void submit(const QString &mode, const QString &email, const QString &password,
                          const QString &name, bool termsAccepted);
  // 0..4: a point each for 8 characters, an upper-case letter, a digit, anything else.
  Q_INVOKABLE static int passwordStrength(const QString &password);
  Q_INVOKABLE void signOut();
  // The password as typed (the bridge trims it); a blank reason is not sent. Answered by
  // deleteFinished.
  Q_INVOKABLE void deleteAccount(const QString &password, const QString &reason = QString());
  // Stops a live tunnel and wipes every local store; answered by localDataCleared. Ignored
  // while a reset runs.
  Q_INVOKABLE void clearLocalAppData();

 signals:
  void changed();
  void accountDeleted();
  // Empty on success, else the text to show.
  void deleteFinished(const QString &error);
  void localDataCleared(const QString &error);

 private:
  QCoro::Task<> send(int generation, AuthSubmission submission);
  QCoro::Task<> runSignOut();
  QCoro::Task<> runDelete(std::string password, std::optional<std::string> reason);
  QCoro::Task<> runClear();
  const l10n::AppLocalizations &texts() const;

  std::shared_ptr<HomeAccountBridge> bridge_;
  std::function<const l10n::AppLocalizations &()> texts_;
  int generation_ = 0;
  bool busy_ = false;
  QString errorText_;
  bool accountBusy_ = false;
  QString accountError_;
  bool clearing_ = false;
};

}  // namespace corvane::home
