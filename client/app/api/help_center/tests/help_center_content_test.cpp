/*
 * Checks how JSON becomes help center records, which chat links are accepted and what a search
 * matches. One large sample mixes valid, misplaced and malformed members to pin down the lenient
 * reading, and smaller tables cover the flag, address and query rules. No network or storage is
 * involved: the tests call the parsing functions directly and compare the results.
 */
#include "client/app/api/help_center/help_center_content.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::api {
namespace {

// Works for categories and articles alike, since both have an id; the sort tests compare only
// these.
std::vector<std::string> idsOf(const auto &records) {
  std::vector<std::string> ids;
  for (const auto &record : records) ids.push_back(record.id);
  return ids;
}

TEST(HelpCenterContentTest, ReadsTheDocumentLenientlyAndSortsByOrder) {
  // The categories sit inside a "data" member while the articles are a plain array; both forms are
  // accepted. Unknown members such as "locale" are ignored.
  const HelpCenterContent content = HelpCenterContent::fromJson(Json::parse(R"({
    "title": "Help", "content_version": 3, "locale": "en",
    "categories": {"data": [
      {"id": "c-late", "title": "Billing", "icon": "card", "sort_order": "3"},
      "not an object",
      {"id": "c-first", "sort_order": 1, "description": "ignored"},
      {"id": "c-tie", "title": "  ", "sort_order": 3}
    ]},
    "articles": [
      {"id": "a-2", "category_id": "c-first", "title": "Split tunnel", "sort_order": 2,
       "summary": " Route some apps ", "platforms": ["windows"],
       "tags": [" WireGuard ", null, "", 5, {"x": 1}],
       "related_article_ids": ["a-1", " ", 7],
       "body": [
         {"type": "steps", "text": "Do this", "tone": "calm",
          "items": ["one", {"title": "two", "n": 2}, 3, null, ["x"], true]},
         {"text": "Plain"},
         {"type": "note", "items": "not a list"},
         42
       ]},
      {"id": "a-1", "sort_order": "x"},
      {"id": "a-3", "sort_order": 2.0}
    ]
  })"));

  // The text "3" reads as the number 3, so the orders are 3, 1 and 3. c-first leads, and the two
  // ties stay as the document has them.
  EXPECT_EQ(idsOf(content.categories), (std::vector<std::string>{"c-first", "c-late", "c-tie"}));
  const HelpCenterCategory &first = content.categories[0];
  EXPECT_EQ(first.title, "Help");
  EXPECT_EQ(first.icon, "help");
  EXPECT_EQ(first.sortOrder, 1);
  EXPECT_EQ(content.categories[1].title, "Billing");
  EXPECT_EQ(content.categories[1].icon, "card");
  EXPECT_EQ(content.categories[1].sortOrder, 3);
  // A title of spaces counts as missing and gets the default.
  EXPECT_EQ(content.categories[2].title, "Help");

  // Unreadable orders count as 0; equal orders keep the document's order.
  EXPECT_EQ(idsOf(content.articles), (std::vector<std::string>{"a-1", "a-3", "a-2"}));
  // The expected order above shows that 2.0 is not read as 2: it becomes 0 like "x", so a-3 comes
  // before a-2, whose order is the integer 2.
  EXPECT_EQ(content.articles[0].title, "Untitled article");
  EXPECT_EQ(content.articles[0].summary, "");
  EXPECT_EQ(content.articles[0].categoryId, "");
  const HelpCenterArticle &article = content.articles[2];
  EXPECT_EQ(article.categoryId, "c-first");
  EXPECT_EQ(article.summary, "Route some apps");
  // Null, blank text and the object are skipped, " WireGuard " is trimmed and the number 5 becomes
  // text.
  EXPECT_EQ(article.tags, (std::vector<std::string>{"WireGuard", "5"}));
  EXPECT_EQ(article.relatedIds, (std::vector<std::string>{"a-1", "7"}));
  // The sample lists four entries; 42 is not an object and is dropped.
  ASSERT_EQ(article.body.size(), 3u);
  EXPECT_EQ(article.body[0].type, "steps");
  EXPECT_EQ(article.body[0].text, "Do this");
  // Of six items only the text and the object remain, in their original order.
  EXPECT_EQ(article.body[0].items, (std::vector<Json>{"one", Json{{"title", "two"}, {"n", 2}}}));
  EXPECT_EQ(article.body[1].type, "paragraph");
  EXPECT_EQ(article.body[1].text, "Plain");
  EXPECT_EQ(article.body[2].type, "note");
  // Text in place of a list gives no items, but the block itself is kept.
  EXPECT_TRUE(article.body[2].items.empty());
}

// Compares whole records, so a default that changes for wrongly shaped input but not for an empty
// document would show up.
TEST(HelpCenterContentTest, AnEmptyDocumentHasTheDefaultSupportTexts) {
  const HelpCenterContent content = HelpCenterContent::fromJson(Json::object());
  EXPECT_EQ(content.support.issueReportEntry, "Use Report Issue if you need support.");
  EXPECT_EQ(content.support.privacyNote, "Diagnostics are sanitized before sending.");
  EXPECT_FALSE(content.support.liveChat.enabled);
  EXPECT_EQ(content.support.liveChat.label, "Live chat");
  EXPECT_EQ(content.support.liveChat.url, std::nullopt);
  EXPECT_TRUE(content.categories.empty());
  EXPECT_TRUE(content.articles.empty());
  // Members of the wrong shape read as absent.
  EXPECT_EQ(HelpCenterContent::fromJson(Json::parse(R"({"support":[1],"categories":"x",
                                                        "articles":{"data":{}}})")),
            content);
}

// Surrounding spaces are removed from the texts and the address before use, and the text "1" turns
// the chat on.
TEST(HelpCenterContentTest, ReadsTheSupportSection) {
  const HelpCenterSupport support = HelpCenterContent::fromJson(Json::parse(R"({"support": {
      "issue_report_entry": " Write to us ", "privacy_note": "Logs are cleaned.",
      "preferred_log_window_minutes": 30,
      "live_chat": {"enabled": "1", "label": "Chat now", "url": " https://chat.corvanevpn.com/x?a=1 "}
    }})"))
                                        .support;
  EXPECT_EQ(support.issueReportEntry, "Write to us");
  EXPECT_EQ(support.privacyNote, "Logs are cleaned.");
  EXPECT_EQ(support.liveChat,
            (HelpCenterLiveChat{true, "Chat now", "https://chat.corvanevpn.com/x?a=1"}));
}

struct EnabledCase {
  const char *name;
  // The whole live_chat object, not just the flag.
  std::string json;
  bool enabled;
};

class LiveChatEnabledTest : public ::testing::TestWithParam<EnabledCase> {};

TEST_P(LiveChatEnabledTest, ReadsTheFlag) {
  EXPECT_EQ(HelpCenterLiveChat::fromJson(Json::parse(GetParam().json)).enabled, GetParam().enabled);
}

// As text, only "1" and "true" count as on, after trimming and ignoring case; "yes" is off.
INSTANTIATE_TEST_SUITE_P(
    Flags, LiveChatEnabledTest,
    ::testing::Values(EnabledCase{"True", R"({"enabled":true})", true},
                      EnabledCase{"OneText", R"({"enabled":"1"})", true},
                      EnabledCase{"TrueTextAnyCase", R"({"enabled":" TRUE "})", true},
                      EnabledCase{"ZeroText", R"({"enabled":"0"})", false},
                      EnabledCase{"OtherText", R"({"enabled":"yes"})", false},
                      EnabledCase{"Absent", R"({})", false}),
    [](const ::testing::TestParamInfo<EnabledCase> &info) { return info.param.name; });

struct SupportUrlCase {
  const char *name;
  std::string url;
  bool safe;
};

class SupportUrlTest : public ::testing::TestWithParam<SupportUrlCase> {};

// Checks the rule both directly and through fromJson, so a parser that skipped it would fail. The
// domain is passed in, which keeps the cases independent of the build's default.
TEST_P(SupportUrlTest, AcceptsOnlyHttpsOnTheSupportDomain) {
  EXPECT_EQ(isSafeCorvaneSupportUrl(GetParam().url, "corvanevpn.com"), GetParam().safe);
  const HelpCenterLiveChat chat = HelpCenterLiveChat::fromJson(
      Json{{"enabled", true}, {"url", GetParam().url}}, "corvanevpn.com");
  EXPECT_EQ(chat.url.has_value(), GetParam().safe);
}

// The refused hosts look close to the real one: in UserInfoTrick the text before the @ is a user
// name and the host is evil.test, and DomainAsPrefix merely begins with the domain.
INSTANTIATE_TEST_SUITE_P(
    Addresses, SupportUrlTest,
    ::testing::Values(SupportUrlCase{"Domain", "https://corvanevpn.com/chat", true},
                      SupportUrlCase{"Subdomain", "https://help.corvanevpn.com/chat", true},
                      SupportUrlCase{"AnyCase", "HTTPS://Help.CorvaneVPN.COM/", true},
                      SupportUrlCase{"PlainHttp", "http://corvanevpn.com/chat", false},
                      SupportUrlCase{"MereSuffix", "https://evilcorvanevpn.com/chat", false},
                      SupportUrlCase{"DomainAsPrefix", "https://corvanevpn.com.evil.test/", false},
                      SupportUrlCase{"UserInfoTrick", "https://corvanevpn.com@evil.test/", false},
                      SupportUrlCase{"OtherScheme", "javascript:alert(1)", false},
                      SupportUrlCase{"NotAnAddress", "https://exa mple.com/", false},
                      SupportUrlCase{"Empty", "", false}),
    [](const ::testing::TestParamInfo<SupportUrlCase> &info) { return info.param.name; });

TEST(SupportUrlTest, DefaultsToTheConfiguredDomain) {
  // Holds for a build that leaves CORVANE_SUPPORT_DOMAIN at its fallback or sets the same value.
  EXPECT_EQ(defaultSupportDomain(), "corvanevpn.com");
  EXPECT_TRUE(isSafeCorvaneSupportUrl("https://support.corvanevpn.com/"));
  // Without a domain no address is accepted, not even one using https.
  EXPECT_FALSE(isSafeCorvaneSupportUrl("https://example.com/", ""));
}

struct QueryCase {
  const char *name;
  std::string query;
  bool matches;
};

class ArticleMatchTest : public ::testing::TestWithParam<QueryCase> {};

// Id, category and body each hold a word found in none of the searched fields, so a match on one
// would reveal that it is being searched.
TEST_P(ArticleMatchTest, SearchesTitleSummaryAndTags) {
  HelpCenterArticle article;
  article.id = "a-wire";
  article.categoryId = "protocols";
  article.title = "Choosing a protocol";
  article.summary = "Speed or stealth: Ваш выбор";
  article.tags = {"wireguard", "VLESS"};
  article.body = {HelpCenterBlock{"paragraph", "Obfuscation helps on hotel networks", {}}};
  EXPECT_EQ(article.matches(GetParam().query), GetParam().matches);
}

// " Wire " is trimmed and lowered to "wire", which is part of "wireguard". "protocols" fails
// because the title has only the singular.
INSTANTIATE_TEST_SUITE_P(Queries, ArticleMatchTest,
                         ::testing::Values(QueryCase{"Empty", "", true},
                                           QueryCase{"Blank", "  \t", true},
                                           QueryCase{"TagPrefixTrimmedAnyCase", " Wire ", true},
                                           QueryCase{"TagUpperCase", "vless", true},
                                           QueryCase{"Title", "PROTOCOL", true},
                                           QueryCase{"SummaryNonAscii", "ВАШ", true},
                                           QueryCase{"BodyIsNotSearched", "hotel", false},
                                           QueryCase{"CategoryIsNotSearched", "protocols", false},
                                           QueryCase{"IdIsNotSearched", "a-wire", false}),
                         [](const ::testing::TestParamInfo<QueryCase> &info) {
                           // Used as part of the test name, so it must be unique in its table and
                           // contain only letters, digits or underscores.
                           return info.param.name;
                         });

}  // namespace
}  // namespace corvane::api
