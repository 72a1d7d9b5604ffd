/*
 * Turns the help center JSON into records, replacing what is missing or unreadable with defaults.
 * HelpCenterContent::fromJson passes each nested section to the fromJson of its own type, then
 * sorts categories and articles. The initial member values double as the fallbacks. Chat links are
 * kept only if isSafeCorvaneSupportUrl accepts them, and HelpCenterArticle::matches serves
 * searching in the finished records.
 */
#include "client/app/api/help_center/help_center_content.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <utility>

#include "client/vpn_domain/whitespace.h"

#ifndef CORVANE_SUPPORT_DOMAIN
// Applies only when the build has not defined the domain itself.
#define CORVANE_SUPPORT_DOMAIN "corvanevpn.com"
#endif

namespace corvane::api {
namespace {

// The fallback is taken by value, so a caller can pass the current value of the very field it
// assigns.
std::string textOr(const Json &object, std::string_view key, std::string fallback) {
  std::optional<std::string> value = readString(object, key);
  return value ? std::move(*value) : std::move(fallback);
}

// Only an array counts; each non-null item's text form, trimmed, blanks skipped.
std::vector<std::string> textList(const Json &object, std::string_view key) {
  std::vector<std::string> texts;
  const Json &value = member(object, key);
  if (!value.is_array()) return texts;
  for (const Json &item : value) {
    const std::optional<std::string> text = textOf(item);
    if (!text) continue;
    // The view points into text, so emplace_back must copy it before the iteration ends.
    const std::string_view trimmed = trimmedText(*text);
    if (!trimmed.empty()) texts.emplace_back(trimmed);
  }
  return texts;
}

// Entries that are not objects are left out by asMapList and never reach read.
template <typename Record, typename Read>
std::vector<Record> recordList(const Json &object, std::string_view key, Read read) {
  std::vector<Record> records;
  for (const Json &item : asMapList(member(object, key))) records.push_back(read(item));
  return records;
}

// Records without a readable order have 0 and so come before those with positive orders. Orders 3,
// 1, 3 give the second record, then the first, then the third.
template <typename Record>
void sortByOrder(std::vector<Record> &records) {
  std::stable_sort(records.begin(), records.end(),
                   [](const Record &a, const Record &b) { return a.sortOrder < b.sortOrder; });
}

// Uses Qt's Unicode lower case, so a query in Cyrillic capitals finds lower-case text, which a
// byte-wise conversion would miss.
QString lowered(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower();
}

}  // namespace

// The function-local static is built on first use and lives until the program ends, so views of it
// stay valid.
const std::string &defaultSupportDomain() {
  static const std::string domain = CORVANE_SUPPORT_DOMAIN;
  return domain;
}

bool isSafeCorvaneSupportUrl(std::string_view address, std::string_view supportDomain) {
  const QString domain = lowered(domain::trimWhitespace(supportDomain));
  // An empty domain must be refused here, since an empty host would equal it below.
  if (domain.isEmpty()) return false;
  // Strict mode rejects malformed addresses instead of repairing them.
  const QUrl url(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())),
                 QUrl::StrictMode);
  if (!url.isValid() || url.scheme().toLower() != QLatin1String("https")) return false;
  const QString host = url.host().toLower();
  // The added dot makes the suffix start at a label boundary: help.corvanevpn.com matches
  // corvanevpn.com, evilcorvanevpn.com does not. Only the host is compared, so a domain placed
  // before an @ has no effect.
  return host == domain || host.endsWith(QLatin1Char('.') + domain);
}

HelpCenterLiveChat HelpCenterLiveChat::fromJson(const Json &object,
                                                std::string_view supportDomain) {
  HelpCenterLiveChat chat;
  chat.enabled = readBool(object, "enabled").value_or(false);
  chat.label = textOr(object, "label", chat.label);
  // A refused address leaves url unset and does not change enabled, so users of the record have to
  // look at both.
  if (const std::optional<std::string> url = readString(object, "url");
      url && isSafeCorvaneSupportUrl(*url, supportDomain)) {
    chat.url = QUrl(QString::fromStdString(*url), QUrl::StrictMode)
                   .toString(QUrl::FullyEncoded)
                   .toStdString();
  }
  return chat;
}

HelpCenterSupport HelpCenterSupport::fromJson(const Json &object, std::string_view supportDomain) {
  HelpCenterSupport support;
  support.issueReportEntry = textOr(object, "issue_report_entry", support.issueReportEntry);
  support.privacyNote = textOr(object, "privacy_note", support.privacyNote);
  // A live_chat of the wrong shape reads as having no members, which leaves the chat defaults.
  support.liveChat =
      HelpCenterLiveChat::fromJson(asMap(member(object, "live_chat")), supportDomain);
  return support;
}

HelpCenterCategory HelpCenterCategory::fromJson(const Json &object) {
  HelpCenterCategory category;
  // A missing id becomes empty text; the record is still kept.
  category.id = textOr(object, "id", "");
  category.title = textOr(object, "title", category.title);
  category.icon = textOr(object, "icon", category.icon);
  category.sortOrder = readInt(object, "sort_order").value_or(0);
  return category;
}

HelpCenterBlock HelpCenterBlock::fromJson(const Json &object) {
  HelpCenterBlock block;
  block.type = textOr(object, "type", block.type);
  block.text = textOr(object, "text", "");
  const Json &items = member(object, "items");
  if (items.is_array()) {
    for (const Json &item : items) {
      // Numbers, booleans, nulls and nested arrays are dropped. This differs from textList, which
      // would keep the number 3 as "3".
      if (item.is_string() || item.is_object()) block.items.push_back(item);
    }
  }
  return block;
}

HelpCenterArticle HelpCenterArticle::fromJson(const Json &object) {
  HelpCenterArticle article;
  article.id = textOr(object, "id", "");
  article.categoryId = textOr(object, "category_id", "");
  article.title = textOr(object, "title", article.title);
  article.summary = textOr(object, "summary", "");
  article.tags = textList(object, "tags");
  article.sortOrder = readInt(object, "sort_order").value_or(0);
  // Blocks keep the document's order; they have no sort order of their own.
  article.body = recordList<HelpCenterBlock>(object, "body", HelpCenterBlock::fromJson);
  // Not checked against the articles present, so an id here may have no matching article.
  article.relatedIds = textList(object, "related_article_ids");
  return article;
}

bool HelpCenterArticle::matches(std::string_view query) const {
  const QString needle = lowered(domain::trimWhitespace(query));
  // A blank query has to return early with a match, so an empty search field lists all articles.
  if (needle.isEmpty()) return true;
  // Matches anywhere inside a field: "wire" finds the tag "wireguard". Body, id and category are
  // not searched.
  if (lowered(title).contains(needle) || lowered(summary).contains(needle)) return true;
  return std::any_of(tags.begin(), tags.end(),
                     [&needle](const std::string &tag) { return lowered(tag).contains(needle); });
}

HelpCenterContent HelpCenterContent::fromJson(const Json &object, std::string_view supportDomain) {
  HelpCenterContent content;
  content.support = HelpCenterSupport::fromJson(asMap(member(object, "support")), supportDomain);
  content.categories =
      recordList<HelpCenterCategory>(object, "categories", HelpCenterCategory::fromJson);
  content.articles = recordList<HelpCenterArticle>(object, "articles", HelpCenterArticle::fromJson);
  sortByOrder(content.categories);
  sortByOrder(content.articles);
  return content;
}

}  // namespace corvane::api
