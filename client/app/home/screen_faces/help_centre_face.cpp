/*
 * Loads the help document through a support bridge, answers lookups on it, opens web addresses and
 * sends issue reports. load() shows the stored copy first and the network's after it; show() keeps
 * the typed document for searches next to the map handed to the interface. Lookups read the typed
 * document and return empty results until one has arrived. Loading and reporting each have a
 * generation counter, compared after every await, so an answer overtaken by a newer visit or form
 * changes nothing.
 */
#include "client/app/home/screen_faces/help_centre_face.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

#include "client/app/home/screen_faces/help_content_values.h"
#include "client/l10n/app_localizations_delegate.h"

namespace corvane::home {

namespace {

// The length is passed explicitly because a string_view need not end in a null character.
QString text(std::string_view value) {
  return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

}  // namespace

HelpCentreFace::HelpCentreFace(Environment environment, QObject *parent)
    : QObject(parent), env_(std::move(environment)) {}

const l10n::AppLocalizations &HelpCentreFace::texts() const {
  static const auto english = l10n::lookupAppLocalizations(l10n::Locale("en"));
  return env_.texts ? env_.texts() : *english;
}

// termsUrl() and privacyUrl() append paths that begin with a slash, so a configured website should
// not end in one.
QString HelpCentreFace::website() const {
  return env_.website.isEmpty() ? QStringLiteral("https://" CORVANE_SUPPORT_DOMAIN) : env_.website;
}

void HelpCentreFace::load() {
  const int generation = ++loadGeneration_;
  // With a document already held, the status stays "ready" and a reload causes no loading state;
  // after an earlier failure without one it returns to "loading".
  if (!content_) {
    status_ = QStringLiteral("loading");
    errorText_.clear();
    emit contentChanged();
  }
  loadWithCache(generation);
}

QCoro::Task<> HelpCentreFace::loadWithCache(int generation) {
  QPointer<HelpCentreFace> self(this);
  HomeSupportBridge *bridge = env_.bridge;
  if (bridge == nullptr) co_return;
  // The network is asked only once the stored copy has been read.
  std::optional<api::HelpCenterContent> cached = co_await bridge->loadCachedHelpCenter();
  // Checked after each await: the object may be gone, or a newer load() may have taken over. self
  // comes first because the counter is a member.
  if (!self || generation != loadGeneration_) co_return;
  if (cached) show(std::move(*cached));
  try {
    api::HelpCenterContent fresh = co_await bridge->loadHelpCenter();
    if (!self || generation != loadGeneration_) co_return;
    show(std::move(fresh));
  } catch (const std::exception &error) {
    if (!self || generation != loadGeneration_) co_return;
    // A copy already shown stays; the failure shows only when there is nothing else.
    if (content_) co_return;
    // Reached only when neither the stored copy nor an earlier visit supplied a document.
    status_ = QStringLiteral("error");
    errorText_ = QString::fromUtf8(error.what());
    emit contentChanged();
  }
}

// Replaces content_ and contentValue_ together, so searches and the displayed map describe the
// same document. It also clears the error left by an earlier failed load.
void HelpCentreFace::show(api::HelpCenterContent content) {
  content_ = std::make_shared<const api::HelpCenterContent>(std::move(content));
  contentValue_ = helpContentValue(*content_);
  status_ = QStringLiteral("ready");
  errorText_.clear();
  emit contentChanged();
}

QVariantList HelpCentreFace::matchingArticles(const QString &query,
                                              const QString &categoryId) const {
  QVariantList list;
  if (!content_) return list;
  const std::string q = query.toStdString();
  const std::string category = categoryId.toStdString();
  for (const api::HelpCenterArticle &article : content_->articles) {
    // An empty category id turns this filter off, leaving the query alone to decide.
    if (!category.empty() && article.categoryId != category) continue;
    if (!article.matches(q)) continue;
    list.push_back(helpArticleValue(article));
  }
  return list;
}

// Unlike in matchingArticles, an empty id does not mean all: it counts only articles whose own
// category id is empty.
int HelpCentreFace::articleCount(const QString &categoryId) const {
  if (!content_) return 0;
  const std::string category = categoryId.toStdString();
  int count = 0;
  for (const api::HelpCenterArticle &article : content_->articles)
    if (article.categoryId == category) ++count;
  return count;
}

// The first article with the id wins, whereas category() keeps the last match. An empty map means
// not found, which relatedArticles relies on.
QVariantMap HelpCentreFace::article(const QString &id) const {
  if (!content_) return {};
  const std::string wanted = id.toStdString();
  for (const api::HelpCenterArticle &article : content_->articles)
    if (article.id == wanted) return helpArticleValue(article);
  return {};
}

QVariantMap HelpCentreFace::category(const QString &id) const {
  if (!content_) return {};
  // A later category with the same id replaces an earlier one.
  const std::string wanted = id.toStdString();
  QVariantMap found;
  for (const api::HelpCenterCategory &category : content_->categories)
    if (category.id == wanted) found = helpCategoryValue(category);
  return found;
}

// Keeps the order of the article's relatedIds and skips ids the document does not contain. If "a"
// lists "b", "x", "c" and "x" is absent, the result is "b", "c".
QVariantList HelpCentreFace::relatedArticles(const QString &id) const {
  QVariantList list;
  const QVariantMap of = article(id);
  if (of.isEmpty()) return list;
  for (const QVariant &related : of.value(QStringLiteral("relatedIds")).toList()) {
    const QVariantMap found = article(related.toString());
    if (!found.isEmpty()) list.push_back(found);
  }
  return list;
}

bool HelpCentreFace::openLegalUrl(const QString &address) {
  const QUrl url(address, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // Only web pages: a document may name any scheme, and the desktop would run its handler.
  bool opened = false;
  if (url.isValid() && !url.host().isEmpty() &&
      (scheme == QStringLiteral("https") || scheme == QStringLiteral("http"))) {
    opened = env_.openExternal ? env_.openExternal(url) : QDesktopServices::openUrl(url);
  }
  if (!opened) emit notice(text(texts().couldNotOpenOpenItIn(address.toStdString())));
  return opened;
}

void HelpCentreFace::openLiveChat() {
  // Without a document or a chat address nothing happens, not even a notice; the notice is for an
  // address that would not open.
  if (!content_ || !content_->support.liveChat.url) return;
  const QUrl url(QString::fromStdString(*content_->support.liveChat.url), QUrl::StrictMode);
  // The document's reader kept only https addresses on the support domain.
  const bool opened = url.isValid() && url.scheme() == QStringLiteral("https") &&
                      (env_.openExternal ? env_.openExternal(url) : QDesktopServices::openUrl(url));
  if (!opened) emit notice(text(texts().couldNotOpenLiveChatPlease()));
}

void HelpCentreFace::beginIssueReport() {
  // Advancing the counter is what makes send() discard the answer to a report from the previous
  // form; the report itself is not cancelled.
  ++reportGeneration_;
  reportSubmitting_ = false;
  reportError_.clear();
  emit reportChanged();
}

void HelpCentreFace::closeIssueReport() {
  beginIssueReport();
}

void HelpCentreFace::submitIssueReport(const QString &email, const QString &subject,
                                       const QString &description, const QString &category,
                                       const QString &severity) {
  if (reportSubmitting_) return;
  const QString trimmedEmail = email.trimmed();
  // Trimmed before measuring, so padding does not count towards the minimum: "  broken  " is 10
  // units as typed but 6 here, and is refused.
  const QString trimmedDescription = description.trimmed();
  if (trimmedEmail.isEmpty() || !trimmedEmail.contains(QLatin1Char('@'))) {
    reportError_ = text(texts().validReplyEmail());
    emit reportChanged();
    return;
  }
  // QString counts UTF-16 code units, as the limit does.
  if (trimmedDescription.size() < 10) {
    reportError_ = text(texts().issueMinimumDescription());
    emit reportChanged();
    return;
  }
  reportSubmitting_ = true;
  reportError_.clear();
  emit reportChanged();
  HelpIssueReportSubmission submission;
  submission.email = trimmedEmail.toStdString();
  submission.subject = subject.toStdString();
  submission.description = trimmedDescription.toStdString();
  submission.category = category.toStdString();
  submission.severity = severity.toStdString();
  send(reportGeneration_, std::move(submission));
}

QCoro::Task<> HelpCentreFace::send(int generation, HelpIssueReportSubmission submission) {
  QPointer<HelpCentreFace> self(this);
  if (env_.bridge == nullptr) co_return;
  // The state is taken when the report is sent, or left at its defaults if no pageState function
  // was given; screen is then overwritten either way.
  IssueReportPageState page = env_.pageState ? env_.pageState() : IssueReportPageState{};
  page.screen = "help";
  const HelpIssueReportResult result =
      co_await env_.bridge->handleIssueReport(std::move(submission), std::move(page));
  // A form closed meanwhile drops the answer.
  if (!self || generation != reportGeneration_) co_return;
  // reportSubmitting_ stays set after a success, so the same form cannot be sent twice;
  // beginIssueReport() clears it for the next one. A failure clears it below, allowing another
  // try.
  if (result.success) {
    emit issueReportSent(QString::fromStdString(result.message));
    co_return;
  }
  reportSubmitting_ = false;
  reportError_ = QString::fromStdString(result.message);
  emit reportChanged();
}

}  // namespace corvane::home
