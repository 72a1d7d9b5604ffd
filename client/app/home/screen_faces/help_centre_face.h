#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "client/app/api/help_center/help_center_content.h"
#include "client/app/home/support/home_support_bridge.h"

namespace corvane::home {

// What the help page, the article page and the issue-report form read and ask: the help
// centre document (stored copy first, then the network), the article search, the report and
// the opening of legal and support addresses.
class HelpCentreFace : public QObject {
  Q_OBJECT
  // "loading", "ready" or "error".
  Q_PROPERTY(QString status READ status NOTIFY contentChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY contentChanged)
  Q_PROPERTY(QVariantMap content READ content NOTIFY contentChanged)
  Q_PROPERTY(bool reportSubmitting READ reportSubmitting NOTIFY reportChanged)
  Q_PROPERTY(QString reportError READ reportError NOTIFY reportChanged)
  Q_PROPERTY(QString termsUrl READ termsUrl CONSTANT)
  Q_PROPERTY(QString privacyUrl READ privacyUrl CONSTANT)

 public:
  struct Environment {
    HomeSupportBridge *bridge = nullptr;
    // The controller's state at the moment of a report.
    std::function<IssueReportPageState()> pageState;
    std::function<const l10n::AppLocalizations &()> texts;
    // Opens an address in the desktop's handler; empty: QDesktopServices.
    std::function<bool(const QUrl &)> openExternal;
    // The product's website, where the legal pages live; empty: the build's.
    QString website;
  };

  explicit HelpCentreFace(Environment environment, QObject *parent = nullptr);

  QString status() const { return status_; }
  QString errorText() const { return errorText_; }
  QVariantMap content() const { return contentValue_; }
  bool reportSubmitting() const { return reportSubmitting_; }
  QString reportError() const { return reportError_; }
  QString termsUrl() const { return website() + QStringLiteral("/terms-of-service"); }
  QString privacyUrl() const { return website() + QStringLiteral("/privacy-policy"); }

  // A new visit: the stored copy is read, then the document fetched; what was shown before
  // stays until one of them answers.
  Q_INVOKABLE void load();
  // The articles of the category (empty: all) that the query matches, in document order.
  Q_INVOKABLE QVariantList matchingArticles(const QString &query, const QString &categoryId) const;
  Q_INVOKABLE int articleCount(const QString &categoryId) const;
  Q_INVOKABLE QVariantMap article(const QString &id) const;
  Q_INVOKABLE QVariantMap category(const QString &id) const;
  Q_INVOKABLE QVariantList relatedArticles(const QString &id) const;
  // Opens an http(s) address in the desktop's handler; anything else is refused. On failure
  // `notice` carries the text to show.
  Q_INVOKABLE bool openLegalUrl(const QString &address);
  Q_INVOKABLE void openLiveChat();

  // A fresh form: no message, not sending; a result of an earlier form is dropped.
  Q_INVOKABLE void beginIssueReport();
  Q_INVOKABLE void closeIssueReport();
  // Checks and sends; `issueReportSent` answers a success, `reportError` a failure.
  Q_INVOKABLE void submitIssueReport(const QString &email, const QString &subject,
                                     const QString &description, const QString &category,
                                     const QString &severity);

 signals:
  void contentChanged();
  void reportChanged();
  void issueReportSent(const QString &message);
  void notice(const QString &text);

 private:
  QCoro::Task<> loadWithCache(int generation);
  QCoro::Task<> send(int generation, HelpIssueReportSubmission submission);
  void show(api::HelpCenterContent content);
  const l10n::AppLocalizations &texts() const;
  QString website() const;

  Environment env_;
  int loadGeneration_ = 0;
  int reportGeneration_ = 0;
  QString status_ = QStringLiteral("loading");
  QString errorText_;
  std::shared_ptr<const api::HelpCenterContent> content_;
  QVariantMap contentValue_;
  bool reportSubmitting_ = false;
  QString reportError_;
};

}  // namespace corvane::home
