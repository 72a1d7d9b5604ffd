/*
 * Pins down how a recent connection is read from JSON, written back, compared with another and
 * kept in a short list. Tests build records in two ways: entry() goes through create(), which
 * validates and trims, while brace initialisation skips those checks and so can hold invalid or
 * untrimmed values on purpose. The matching rule tested on its own is also what decides, in
 * prependTo() and normalize(), which entries count as duplicates.
 */
#include "client/app/home/stores/recent_connection.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::home {
namespace {

// Passing nullptr gives a JSON null, so the keys are present in each map built here. A case that
// needs a key to be missing has to build its Json by hand.
Json entryMap(Json serverId, Json serverSlug, Json protocolId, Json protocolSlug,
              Json serverName = "Frankfurt", Json protocolName = "WireGuard") {
  return Json{{"server_id", serverId},     {"server_slug", serverSlug},
              {"protocol_id", protocolId}, {"protocol_slug", protocolSlug},
              {"server_name", serverName}, {"protocol_name", protocolName}};
}

RecentConnection entry(std::optional<std::int64_t> serverId, std::optional<std::string> serverSlug,
                       std::optional<std::int64_t> protocolId = 7,
                       std::optional<std::string> protocolSlug = std::nullopt,
                       std::string serverName = "Frankfurt") {
  std::optional<RecentConnection> made =
      RecentConnection::create(serverId, std::move(serverSlug), protocolId, std::move(protocolSlug),
                               serverName, "WireGuard");
  // Throwing makes a bad test value fail with a clear message, where dereferencing an empty
  // optional would be undefined behaviour.
  if (!made) throw std::logic_error("invalid test entry");
  return *made;
}

TEST(RecentConnectionTest, ReadsOnlyRealIdsAndNonBlankTexts) {
  struct Case {
    const char *what;
    Json map;
    std::optional<RecentConnection> expected;
  };
  // A record needs an id or a slug for the server, the same for the protocol, and both names. An
  // unusable id counts as absent: "12" as text is dropped, so the entry survives with the slug
  // "de-fra" and is refused without one. 12.0 is refused because it is a floating-point number in
  // JSON, even though its value is whole.
  const std::vector<Case> cases = {
      {"all six", entryMap(12, " de-fra ", 3, "wg", " Frankfurt ", "WireGuard "),
       RecentConnection{12, "de-fra", 3, "wg", "Frankfurt", "WireGuard"}},
      {"slugs only", entryMap(nullptr, "de-fra", nullptr, "wg"),
       RecentConnection{std::nullopt, "de-fra", std::nullopt, "wg", "Frankfurt", "WireGuard"}},
      {"numeric text id with a slug", entryMap("12", "de-fra", 3, nullptr),
       RecentConnection{std::nullopt, "de-fra", 3, std::nullopt, "Frankfurt", "WireGuard"}},
      {"numeric text id without a slug", entryMap("12", nullptr, 3, nullptr), std::nullopt},
      {"zero and negative ids", entryMap(0, nullptr, -3, "wg"), std::nullopt},
      {"fractional id", entryMap(12.0, nullptr, 3, nullptr), std::nullopt},
      {"blank slugs", entryMap(nullptr, "  ", 3, nullptr), std::nullopt},
      {"no protocol", entryMap(12, nullptr, nullptr, " "), std::nullopt},
      {"blank server name", entryMap(12, nullptr, 3, nullptr, " \t", "WireGuard"), std::nullopt},
      {"missing protocol name", Json{{"server_id", 12}, {"protocol_id", 3}, {"server_name", "A"}},
       std::nullopt},
      {"name of the wrong kind", entryMap(12, nullptr, 3, nullptr, 5, "WireGuard"), std::nullopt},
      {"not a map", Json::array({12}), std::nullopt},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(RecentConnection::fromMap(c.map), c.expected) << c.what;
  }
}

TEST(RecentConnectionTest, WritesAllSixKeysWithNullsForAbsentValues) {
  // Absent values must appear as null under their keys, and fromMap() must turn those nulls back
  // into empty optionals for the round trip below to compare equal.
  const RecentConnection record{12, std::nullopt, std::nullopt, "wg", "Frankfurt", "WireGuard"};
  EXPECT_EQ(record.toMap().dump(),
            R"({"server_id":12,"server_slug":null,"protocol_id":null,"protocol_slug":"wg",)"
            R"("server_name":"Frankfurt","protocol_name":"WireGuard"})");
  EXPECT_EQ(RecentConnection::fromMap(record.toMap()), record);
}

TEST(RecentConnectionTest, MatchesByIdsWhereBothHaveThemElseBySlug) {
  struct Case {
    const char *what;
    RecentConnection a;
    RecentConnection b;
    bool matches;
  };
  // Server and protocol must both match, each judged separately. With ids on both sides only the
  // ids count, so 12 and 13 differ despite the shared slug "a". If either side lacks the id, the
  // slugs decide: protocol "wg" without an id matches id 8 with "wg". An id facing only a slug has
  // nothing in common to compare and does not match.
  const std::vector<Case> cases = {
      {"same id, different slugs", entry(12, "a"), entry(12, "b"), true},
      {"different ids, same slug", entry(12, "a"), entry(13, "a"), false},
      {"slug only against id and same slug", entry(std::nullopt, "de-fra"), entry(12, "de-fra"),
       true},
      {"id and slug against slug only", entry(12, "de-fra"), entry(std::nullopt, "de-fra"), true},
      {"id only against slug only", entry(12, std::nullopt), entry(std::nullopt, "de-fra"), false},
      {"slugs compared after trimming", entry(std::nullopt, " de-fra "), entry(9, "de-fra"), true},
      {"same server, other protocol id", entry(12, "a", 7), entry(12, "a", 8), false},
      {"same server, protocol by slug", entry(12, "a", std::nullopt, "wg"), entry(12, "a", 8, "wg"),
       true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.a.matchesTarget(c.b), c.matches) << c.what;
  }
}

TEST(RecentConnectionTest, PrependingKeepsTheNewestThreeDistinctTargets) {
  const RecentConnection a = entry(1, std::nullopt, 7, std::nullopt, "A");
  const RecentConnection b = entry(2, std::nullopt, 7, std::nullopt, "B");
  const RecentConnection c = entry(3, std::nullopt, 7, std::nullopt, "C");
  const RecentConnection d = entry(4, std::nullopt, 7, std::nullopt, "D");

  std::vector<RecentConnection> list;
  // prependTo() returns a new list, so the result has to be assigned back. The list grows as [A],
  // [B, A], [C, B, A].
  for (const RecentConnection &next : {a, b, c}) list = next.prependTo(list);
  EXPECT_EQ(list, (std::vector<RecentConnection>{c, b, a}));

  // A fourth success pushes the oldest out.
  list = d.prependTo(list);
  EXPECT_EQ(list, (std::vector<RecentConnection>{d, c, b}));

  // Reconnecting to the second entry moves it to the front, under its newest name.
  const RecentConnection cAgain = entry(3, "c-slug", 7, std::nullopt, "C renamed");
  // cAgain shares server id 3 and protocol id 7 with the older entry, so that one is removed
  // although its slug and name differ. The list stays at three and D and B keep their order; B is
  // not pushed out.
  list = cAgain.prependTo(list);
  EXPECT_EQ(list, (std::vector<RecentConnection>{cAgain, d, b}));
}

TEST(RecentConnectionTest, NormalizingDropsInvalidEntriesAndLaterDuplicates) {
  const RecentConnection a = entry(1, std::nullopt);
  // Built with braces because entry() would throw for it: it has neither a server id nor a server
  // slug.
  const RecentConnection invalid{std::nullopt, std::nullopt, 7, std::nullopt, "X", "WireGuard"};
  const RecentConnection untrimmed{2, std::nullopt, 7, std::nullopt, " B ", "WireGuard"};
  const RecentConnection aBySlugLater = entry(1, "a-slug");
  // The first entry is invalid and dropped. The third matches `a` by its ids, so the earlier one
  // stays and the slug of the later one is not merged into it. The last is kept with " B " trimmed
  // to "B".
  EXPECT_EQ(RecentConnection::normalize({invalid, a, aBySlugLater, untrimmed}),
            (std::vector<RecentConnection>{
                a, RecentConnection{2, std::nullopt, 7, std::nullopt, "B", "WireGuard"}}));
  EXPECT_EQ(RecentConnection::create(0, std::nullopt, 7, std::nullopt, "A", "B"), std::nullopt);
}

}  // namespace
}  // namespace corvane::home
