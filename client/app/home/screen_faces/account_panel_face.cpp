/*
 * Relays sign-in, sign-out, account deletion and local reset requests to an account bridge and
 * publishes progress through changed(). Each public call checks a busy flag, then starts a
 * coroutine that awaits the bridge and writes the outcome back. Sign-in answers are matched
 * against generation_, which begin() and end() advance, so one belonging to an earlier panel is
 * ignored. Sign-out and deletion share accountBusy_, so neither starts while the other runs;
 * sign-in and the local reset have flags of their own.
 */
#include "client/app/home/screen_faces/account_panel_face.h"

#include <QPointer>

#include "client/l10n/app_localizations_delegate.h"

namespace corvane::home {

AccountPanelFace::AccountPanelFace(std::shared_ptr<HomeAccountBridge> bridge,
                                   std::function<const l10n::AppLocalizations &()> texts,
                                   QObject *parent)
    : QObject(parent), bridge_(std::move(bridge)), texts_(std::move(texts)) {}

const l10n::AppLocalizations &AccountPanelFace::texts() const {
  // Built once and kept for the program's life, so the returned reference stays valid when no
  // texts_ function was given.
  static const auto english = l10n::lookupAppLocalizations(l10n::Locale("en"));
  return texts_ ? texts_() : *english;
}

void AccountPanelFace::begin() {
  ++generation_;
  busy_ = false;
  errorText_.clear();
  emit changed();
}

void AccountPanelFace::end() {
  begin();
}

// "Abcdef1!" scores 4; "abcdefgh" scores 1, for length alone. Only ASCII ranges are tested, so a
// space or an accented letter counts as "other". The length is in UTF-16 units.
int AccountPanelFace::passwordStrength(const QString &password) {
  bool upper = false, digit = false, other = false;
  for (const QChar c : password) {
    const char16_t u = c.unicode();
    if (u >= 'A' && u <= 'Z')
      upper = true;
    else if (u >= '0' && u <= '9')
      digit = true;
    else if (!(u >= 'a' && u <= 'z'))
      other = true;
  }
  return (password.size() >= 8 ? 1 : 0) + (upper ? 1 : 0) + (digit ? 1 : 0) + (other ? 1 : 0);
}

void AccountPanelFace::submit(const QString &mode, const QString &email, const QString &password,
                              const QString &name, bool termsAccepted) {
  if (busy_ || !bridge_) return;
  const bool registering = mode == QStringLiteral("register");
  if (registering && !termsAccepted) return;
  AuthSubmission submission;
  submission.mode = registering ? AuthMode::registration : AuthMode::login;
  submission.email = email.trimmed().toStdString();
  // As typed: a password may begin or end with a space.
  submission.password = password.toStdString();
  submission.name = name.trimmed().toStdString();
  // The email and name were trimmed, so blanks count as missing; a password of spaces alone
  // passes. The name is required only for registration.
  if (submission.email.empty() || submission.password.empty() ||
      (registering && submission.name.empty())) {
    errorText_ = QString::fromUtf8(texts().requiredFieldsMissing().data(),
                                   static_cast<qsizetype>(texts().requiredFieldsMissing().size()));
    emit changed();
    return;
  }
  // Set before send() starts, so a second submit() is refused until the answer arrives or begin()
  // resets the panel.
  busy_ = true;
  errorText_.clear();
  emit changed();
  send(generation_, std::move(submission));
}

QCoro::Task<> AccountPanelFace::send(int generation, AuthSubmission submission) {
  QPointer<AccountPanelFace> self(this);
  std::shared_ptr<HomeAccountBridge> bridge = bridge_;
  const std::optional<std::string> error =
      co_await bridge->handleAuthSubmission(std::move(submission));
  // self must be tested first: generation_ is a member and cannot be read once the object is gone.
  if (!self || generation != generation_) co_return;
  busy_ = false;
  errorText_ = error ? QString::fromStdString(*error) : QString();
  emit changed();
}

void AccountPanelFace::signOut() {
  if (accountBusy_ || !bridge_) return;
  runSignOut();
}

QCoro::Task<> AccountPanelFace::runSignOut() {
  QPointer<AccountPanelFace> self(this);
  // The coroutine's own reference keeps the bridge alive across the await, even if this object is
  // destroyed meanwhile.
  std::shared_ptr<HomeAccountBridge> bridge = bridge_;
  accountBusy_ = true;
  accountError_.clear();
  emit changed();
  QString failure;
  try {
    co_await bridge->handleSignOut();
  } catch (const std::exception &error) {
    // Signed out locally all the same; the backend's refusal is only reported.
    failure = QString::fromUtf8(error.what());
  }
  if (!self) co_return;
  accountBusy_ = false;
  accountError_ = failure;
  emit changed();
}

void AccountPanelFace::deleteAccount(const QString &password, const QString &reason) {
  if (accountBusy_ || !bridge_) return;
  std::optional<std::string> given;
  // Trimming only decides whether the reason is blank; otherwise it goes out with its spaces as
  // typed.
  if (!reason.trimmed().isEmpty()) given = reason.toStdString();
  runDelete(password.toStdString(), std::move(given));
}

QCoro::Task<> AccountPanelFace::runDelete(std::string password, std::optional<std::string> reason) {
  QPointer<AccountPanelFace> self(this);
  std::shared_ptr<HomeAccountBridge> bridge = bridge_;
  accountBusy_ = true;
  accountError_.clear();
  emit changed();
  const std::optional<std::string> error =
      co_await bridge->handleDeleteAccount(std::move(password), std::move(reason));
  if (!self) co_return;
  accountBusy_ = false;
  accountError_ = error ? QString::fromStdString(*error) : QString();
  emit changed();
  // Sent after success and failure alike, with accountBusy_ already cleared; accountDeleted
  // follows only on success.
  emit deleteFinished(accountError_);
  if (!error) emit accountDeleted();
}

void AccountPanelFace::clearLocalAppData() {
  if (clearing_ || !bridge_) return;
  runClear();
}

QCoro::Task<> AccountPanelFace::runClear() {
  QPointer<AccountPanelFace> self(this);
  std::shared_ptr<HomeAccountBridge> bridge = bridge_;
  clearing_ = true;
  emit changed();
  const std::optional<std::string> error = co_await bridge->handleClearLocalAppData();
  if (!self) co_return;
  clearing_ = false;
  emit changed();
  emit localDataCleared(error ? QString::fromStdString(*error) : QString());
}

}  // namespace corvane::home
