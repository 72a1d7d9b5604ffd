/*
 * Converts the help document's structures into QVariant maps and lists keyed by name, for
 * HelpCentreFace to hand to the interface. The functions keep no state, and every result is a copy
 * independent of its source. The key names are a contract: relatedArticles, for one, reads
 * "relatedIds" back from an article's map.
 */
#include "client/app/home/screen_faces/help_content_values.h"

#include <QStringList>
#include <QVariantList>

namespace corvane::home {

namespace {

QString text(const std::string &value) {
  return QString::fromStdString(value);
}

// A JSON value as the article shows it: texts as they are, null as nothing, the rest dumped.
QVariant itemValue(const api::Json &value) {
  if (value.is_string()) return text(value.get<std::string>());
  if (value.is_object()) {
    QVariantMap map;
    // {"q": "How?", "n": 3, "x": null} becomes "How?", the text "3" and an invalid QVariant; the
    // null member keeps its key.
    for (auto it = value.begin(); it != value.end(); ++it) {
      const api::Json &member = it.value();
      map.insert(text(it.key()), member.is_null()     ? QVariant()
                                 : member.is_string() ? QVariant(text(member.get<std::string>()))
                                                      : QVariant(text(member.dump())));
    }
    return map;
  }
  // Bare numbers, booleans, arrays and nulls end here; helpArticleValue leaves such items out of
  // the block.
  return QVariant();
}

}  // namespace

// sortOrder is only passed along; helpContentValue keeps the categories in document order.
QVariantMap helpCategoryValue(const api::HelpCenterCategory &category) {
  return {{"id", text(category.id)},
          {"title", text(category.title)},
          {"icon", text(category.icon)},
          {"sortOrder", static_cast<qlonglong>(category.sortOrder)}};
}

QVariantMap helpArticleValue(const api::HelpCenterArticle &article) {
  QStringList tags;
  for (const std::string &tag : article.tags) tags.push_back(text(tag));
  QStringList related;
  for (const std::string &id : article.relatedIds) related.push_back(text(id));
  QVariantList body;
  for (const api::HelpCenterBlock &block : article.body) {
    QVariantList items;
    for (const api::Json &item : block.items) {
      QVariant value = itemValue(item);
      if (value.isValid()) items.push_back(value);
    }
    body.push_back(
        QVariantMap{{"type", text(block.type)}, {"text", text(block.text)}, {"items", items}});
  }
  return {{"id", text(article.id)},
          {"categoryId", text(article.categoryId)},
          {"title", text(article.title)},
          {"summary", text(article.summary)},
          {"tags", tags},
          {"body", body},
          {"relatedIds", related}};
}

QVariantMap helpContentValue(const api::HelpCenterContent &content) {
  QVariantList categories;
  for (const api::HelpCenterCategory &category : content.categories)
    categories.push_back(helpCategoryValue(category));
  // A missing chat address becomes an empty string, so the "url" key is always present.
  const api::HelpCenterLiveChat &chat = content.support.liveChat;
  const QVariantMap support{
      {"issueReportEntry", text(content.support.issueReportEntry)},
      {"privacyNote", text(content.support.privacyNote)},
      {"liveChat", QVariantMap{{"enabled", chat.enabled},
                               {"label", text(chat.label)},
                               {"url", chat.url ? text(*chat.url) : QString()}}}};
  // Carries the number of articles, not the articles; those are converted on request through
  // helpArticleValue.
  return {{"support", support},
          {"categories", categories},
          {"articleCount", static_cast<int>(content.articles.size())}};
}

}  // namespace corvane::home
