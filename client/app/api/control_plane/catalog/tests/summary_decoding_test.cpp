// The one-pass decoder against the ordered document and the JSON mapping it stands in for:
// for every summary, in every form and with the lenient members the readers accept, the
// decoded document and the profiles must be exactly those of decodeJson and of the mapping
// straight from the ordered document (json_summary_mapping.h), however the work is split
// over threads.

#include "client/app/api/control_plane/catalog/summary_decoding.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client/app/api/control_plane/catalog/catalog_profiles.h"
#include "client/app/api/control_plane/catalog/json_document.h"
#include "client/app/api/control_plane/catalog/tests/generated_summary.h"
#include "client/app/api/control_plane/catalog/tests/json_summary_mapping.h"

namespace corvane::api {
namespace {

using testing::generatedSummary;
using testing::RegionForm;

// Regions form with most of what the readers forgive: numbers as texts, texts as numbers,
// blank and missing names, inactive categories, repeated ids and keys, references by slug,
// protocols by id, slug and type, and access merged across servers.
constexpr const char *kLenientRegions = R"json({"data": {
  "protocols": [
    {"id": "5", "slug": "wg", "name": "WireGuard", "protocol_type": " WireGuard ",
     "preference": {"rank": "2"}, "access": {"can_connect": "0", "reason": "plan"}},
    {"id": 7, "slug": "ovpn", "protocol_type": "openvpn", "sort_order": 1, "category": 3},
    {"id": 8.0, "slug": 9, "config_format": "amneziawg", "description": "  "},
    {"slug": "vl", "protocol_type": "VLESS", "access": {}},
    {"protocol_type": "trojan", "name": true},
    {"id": 18446744073709551615, "slug": "huge", "protocol_type": "hysteria2"}
  ],
  "servers": [
    {"id": 1, "slug": "de-1", "name": "Berlin 1", "region": {"id": 10, "slug": "de"},
     "protocols": [{"id": 5, "slug": "wg", "protocol_type": "wireguard",
                    "access": {"can_connect": true, "guest_allowed": "1"}},
                   {"id": 7, "protocol_type": "openvpn", "preference": {"rank": 0}}],
     "categories": [{"id": 1, "slug": "stream", "name": "Streaming"},
                    {"slug": "p2p", "is_active": "false"},
                    {"id": 3, "name": "No slug"}],
     "group": {"id": "4", "slug": "pool-a", "name": "Pool A", "can_connect": "false"},
     "can_connect": 1, "access": {"guest_allowed": false, "reason": "guest"},
     "access_policy": {"reason": "policy", "can_connect": "TRUE "}},
    {"id": "2", "slug": " de-2 ", "name": "  ", "region_id": "10", "protocol_ids": ["7", 8, "x"],
     "protocol_slugs": "vl", "protocol_types": ["trojan", "xray", null, 3],
     "categories": {"data": [{"slug": "stream", "name": "Again"}, {"slug": "games"}]},
     "server_group": {"slug": "pool-b"}, "group_name": "Flat group", "group_id": 12},
    {"id": 3, "server_slug": "ignored", "slug": "fr-3", "name": "Zürich 1",
     "region_slug": "fr", "protocols": [{"slug": "wg", "protocol_type": "wireguard",
     "access": {"can_connect": false, "reason": "maintenance"}}], "name": "Zürich 1"},
    {"id": 4, "slug": "fr-4", "name": "東京", "region": {"slug": "fr"},
     "protocols": [{"id": 5, "access": {"can_connect": false, "extra": [1, 2.5, null]}},
                   {"id": 5, "access": {"can_connect": true}}]},
    {"id": 5, "slug": "single", "name": "Solo", "region": {"id": 30},
     "protocols": [{"id": 7}], "categories": [{"slug": "solo", "is_active": true}]},
    {"id": 6, "slug": "lonely", "region": {"id": 31}, "protocols": [{"id": 7}]},
    {"id": 7, "slug": "nothing", "region": {"id": 10}, "protocols": []},
    {"id": 1, "slug": "de-1-again", "name": "Repeated id", "region": {"id": 10},
     "protocols": [{"id": 7}]},
    {"id": -3, "slug": "negative", "name": 12.5, "region_id": 40, "protocols": [{"id": "7 "}]}
  ],
  "regions": [
    {"id": 10, "slug": "de", "country_code": "de", "country_name": "Germany",
     "city_name": "Berlin", "name": "Germany East", "healthy_servers_count": "3",
     "servers_count": "4", "protocol_types": "openvpn",
     "connect_filters": {"region_id": "10", "server_category_slug": "stream",
                         "protocol_id": 7.5, "selection_mode": " manual "},
     "categories": [{"slug": "region-cat", "name": "Region"}, {"slug": "stream", "name": "Dup"},
                    {"slug": "off", "is_active": "0"}],
     "groups": [{"slug": "pool-a", "name": "From list", "id": 4}, {}],
     "server_groups": [{"id": 9, "name": "Nine"}],
     "group": {"slug": "pool-a", "name": "Repeat"},
     "server_group_name": "Flat", "server_group_slug": "flat", "server_group_id": "77",
     "can_connect": "true", "access": {"reason": "region"}, "name": "Germany"},
    {"id": "20", "slug": "fr", "country_code": "FR", "healthy_servers_count": 2,
     "servers": [{"id": 3, "protocols": [], "group": {}, "load": 1},
                 {"slug": "fr-4", "name": "Renamed", "categories": []},
                 {"server_slug": "single", "region": {}},
                 {"id": 404, "slug": "missing", "name": "Unknown server",
                  "protocols": [{"slug": "vl", "protocol_type": "vless"}]},
                 {"id": 2, "protocol_types": "vless"}],
     "group_name": "Group by name", "group_slug": "gs", "group_id": 5},
    {"id": 30, "slug": "solo", "city_name": "Solo City", "country_code": "se"},
    {"id": 31, "slug": "lonely", "name": "Lonely"},
    {"id": 32, "slug": "de", "name": "Repeated slug"},
    {"id": 33, "slug": "empty", "healthy_servers_count": "0", "protocol_types": ["wireguard"]},
    {"id": 34, "healthy_servers_count": -1},
    {"slug": "no-servers", "protocol_types": ["  ", "shadowsocks"], "country_code": "us"},
    {"name": "Only a name"},
    {"id": 40, "country_code": "de"},
    {},
    "not an object",
    {"id": 41, "city_name": " ", "name": "Brussels", "country_code": "be", "slug": 41}
  ],
  "connection_recommendation": {"country_code": "DE", "server": {"region": {"id": 99}}}
}})json";

// Servers form: no regions, so every server with protocols is a profile of its own.
constexpr const char *kLenientServers = R"json({"data": {
  "regions": [],
  "protocols": [{"id": 1, "protocol_type": "wireguard"}],
  "servers": [
    {"id": 1, "slug": "a", "protocols": [{"id": 1, "protocol_type": "wireguard",
     "access": {"can_connect": "yes"}}], "region": {"id": 1, "country_code": "nl",
     "city_name": "Amsterdam", "group": {"name": "Region group"}, "can_connect": false}},
    {"id": 2, "protocols": []},
    {"id": 3, "name": "No region", "protocols": [{"protocol_type": "openvpn"}],
     "region": "text"},
    {"slug": "a", "protocols": [{"slug": "p"}]},
    {"name": "Only name", "protocols": {"data": [{"id": 2, "config_format": "openvpn"}]},
     "group_slug": "g", "region": {"name": "Named region", "group_name": "RG"}},
    {"protocols": [{}], "name": "!!!"},
    5
  ]
}})json";

// One document and how to read it: name appears in the failure trace, and dataLevels is the number
// of nested "data" wrappers the profiles are read through, one unless a case says otherwise.
struct SummaryCase {
  const char *name;
  std::string text;
  int dataLevels = 1;
};

// Large enough to be split in many chunks, small enough to map many times.
constexpr int kRegionsMapped = 40;

std::string generatedText(RegionForm form) {
  return generatedSummary(form, kRegionsMapped).dump();
}

// Builds the documents that every split is checked on. Generated ones give the work something to
// divide, handwritten ones carry lenient members, and the small ones cover odd or empty shapes.
// Altered summaries are changed as ordered documents and then dumped, so the decoder starts from
// plain text each time.
std::vector<SummaryCase> summaryCases() {
  Json serversOnly = generatedSummary(RegionForm::regionIds, kRegionsMapped);
  serversOnly["data"].erase("regions");
  // Read with one level, this payload is an object that holds just another "data"; read with two,
  // it is the full summary. Both readings are listed below with the same text.
  Json wrappedTwice = {
      {"data", {{"data", generatedSummary(RegionForm::references, kRegionsMapped)["data"]}}}};
  Json regionsInData = Json::parse(kLenientRegions);
  // The right side copies the list before the assignment replaces it, so the regions can be
  // wrapped in a value built from themselves.
  regionsInData["data"]["regions"] = {{"data", regionsInData["data"]["regions"]}};
  // The recommended regions' groups come first, in their order.
  Json recommendedLast = generatedSummary(RegionForm::references, kRegionsMapped);
  recommendedLast["data"]["connection_recommendation"] = {{"region_slug", "de-30"}};
  Json recommendedByCountry = generatedSummary(RegionForm::regionIds, kRegionsMapped);
  recommendedByCountry["data"]["connection_recommendation"] = {{"country_code", "fr"}};
  return {
      {"generated references", generatedText(RegionForm::references)},
      {"recommended region late in the list", recommendedLast.dump()},
      {"recommended by country", recommendedByCountry.dump()},
      {"generated region ids", generatedText(RegionForm::regionIds)},
      {"generated servers only", serversOnly.dump()},
      {"wrapped in data twice", wrappedTwice.dump(), 2},
      {"wrapped in data twice read once", wrappedTwice.dump(), 1},
      {"lenient regions", kLenientRegions},
      {"lenient regions read through two levels", kLenientRegions, 2},
      {"regions in a data list", regionsInData.dump()},
      {"lenient servers", kLenientServers},
      {"payload without data", Json::parse(kLenientRegions)["data"].dump()},
      // Repeated keys: the last value counts, at the first one's place.
      {"repeated keys",
       R"({"data": {"regions": [{"id": 1, "slug": "x"}], "regions": [{"id": 2, "slug": "y",
          "slug": "z", "protocol_types": "wireguard"}], "servers": [{"id": 1}]}})"},
      {"repeated data", R"({"data": {"servers": []}, "data": {"servers": [{"id": 1,
          "protocols": [{"id": 1}]}]}})"},
      // Too large for the fast parser: the plain decoder reads it.
      {"integer beyond 64 bits",
       R"({"data": {"servers": [{"id": 123456789012345678901234567890, "slug": "big",
          "protocols": [{"id": 1}]}]}})"},
      {"data is a list", R"({"data": [{"id": 1, "protocol_type": "wireguard"}]})"},
      {"not an object", R"([{"regions": []}])"},
      {"empty object", "{}"},
      {"empty regions and servers", R"({"data": {"regions": [], "servers": {}}})"},
  };
}

// Gives the profiles expected of a document. With dataLevels 1 the mapping gets the document
// whole; with 2 the loop runs once and steps into "data" first. The pointer follows what dataMap
// refers to, so no payload is copied on the way.
std::vector<domain::VpnProfile> expectedProfiles(const Json &document, int dataLevels) {
  const Json *payload = &document;
  for (int level = 1; level < dataLevels; ++level) payload = &dataMap(*payload);
  return testing::jsonSummaryProfiles(*payload);
}

struct Split {
  const char *name;
  SummaryDecoding how;
};

// workers counts the threads beside the caller, so 3 is named four threads and 0 leaves the work
// to the caller; nullopt lets decodeSummary choose. roomPastEnd states how many bytes after the
// text may be read, a promise the caller has to keep.
Split split(const char *name, std::optional<size_t> workers, size_t chunkItems,
            size_t roomPastEnd = 0) {
  Split result{name, {}};
  result.how.workers = workers;
  result.how.chunkItems = chunkItems;
  result.how.roomPastEnd = roomPastEnd;
  return result;
}

// The text in a string with `room` bytes of spare capacity, filled with what would break the
// document were it read as part of it.
std::string withRoomPastEnd(const std::string &text, size_t room) {
  std::string roomy;
  // Reserving text and room together keeps the append below in the same buffer, so the spare bytes
  // are there and filled without another allocation.
  roomy.reserve(text.size() + room);
  roomy = text;
  roomy.append(room, '"');
  // Cutting the size back leaves the capacity and the quotes beyond the end in place, except for
  // the first, which the string's terminating null replaces.
  roomy.resize(text.size());
  return roomy;
}

// Decodes every case under every split and compares with the plain route, worked out once per
// case. The document and the profiles are checked separately, since an error in sharing the work
// may spoil one and leave the other right.
TEST(SummaryDecodingTest, GivesTheDocumentAndProfilesOfTheJsonMapping) {
  // One item per chunk makes the order of results depend most on joining the pieces correctly.
  // simdjson wants SIMDJSON_PADDING readable bytes after its input: the fifth split offers exactly
  // that, and the last one byte less, which must not be taken as enough.
  const std::vector<Split> splits = {
      split("one thread", 0, 0),
      split("four threads, one item per chunk", 3, 1),
      split("three threads, chunks of three", 2, 3),
      split("chosen by size", std::nullopt, 0),
      split("read where it lies", std::nullopt, 0, simdjson::SIMDJSON_PADDING),
      split("too little room to read it in place", 3, 2, simdjson::SIMDJSON_PADDING - 1),
  };
  for (const SummaryCase &summary : summaryCases()) {
    const std::optional<Json> document = decodeJson(summary.text);
    ASSERT_TRUE(document) << summary.name;
    const std::vector<domain::VpnProfile> expected =
        expectedProfiles(*document, summary.dataLevels);
    // The split is copied because dataLevels belongs to the case and is written into it here.
    for (Split way : splits) {
      SCOPED_TRACE(std::string(summary.name) + ", " + way.name);
      way.how.dataLevels = summary.dataLevels;
      const std::string text = withRoomPastEnd(summary.text, way.how.roomPastEnd);
      // Spare capacity is not part of a string's value, and a copy may drop it; this check stops
      // the test before decodeSummary relies on bytes that are not there.
      ASSERT_GE(text.capacity() - text.size(), way.how.roomPastEnd);
      std::optional<DecodedSummary> decoded = decodeSummary(text, way.how);
      ASSERT_TRUE(decoded);
      // Dumped texts are compared, so the order of members and the form of numbers must match too,
      // not just the values.
      EXPECT_EQ(decoded->document.dump(), document->dump());
      ASSERT_EQ(decoded->profiles.size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(decoded->profiles[i], expected[i]) << "profile " << i << " " << expected[i].id;
      }
    }
  }
}

TEST(SummaryDecodingTest, TheLenientSummariesListWhatTheirReadersAccept) {
  // The equivalence above only counts when the cases reach the lenient paths: a few of the
  // profiles they give, as the JSON mapping gives them.
  const std::optional<DecodedSummary> regions = decodeSummary(kLenientRegions);
  ASSERT_TRUE(regions);
  std::vector<std::string> ids;
  // The ids also show what names a profile: region 10 its slug, region 40 its id, as it has
  // neither slug nor name, and "Only a name" that name in lower case with hyphens. No server
  // follows region 30 "solo"; its server 5 appears earlier, because region "fr" refers to it by
  // the slug "single".
  for (const domain::VpnProfile &profile : regions->profiles) ids.push_back(profile.id);
  // The recommendation names region 99, which no region has, so the regions keep their
  // order; the repeated slug "de", the regions without healthy servers, the servers without
  // protocol objects and the repeated region of one server are left out.
  EXPECT_EQ(ids,
            (std::vector<std::string>{
                "backend-region-de", "backend-server-de-1", "backend-server-de-1-again",
                "backend-region-fr", "backend-server-fr-3", "backend-server-fr-4",
                "backend-server-single", "backend-server-missing", "backend-region-solo",
                "backend-region-lonely", "backend-region-no-servers", "backend-region-only-a-name",
                "backend-region-40", "backend-region-corvane-location", "backend-region-41"}));
}

// Three callers decode the same text four times each, and every result must equal the one made
// beforehand with the default settings.
TEST(SummaryDecodingTest, DecodesInARowAndFromSeveralThreadsAtOnceAlike) {
  // The threads are shared by every decode of the process, run after run and at once.
  const std::string text = generatedText(RegionForm::references);
  const std::optional<DecodedSummary> expected = decodeSummary(text);
  ASSERT_TRUE(expected);
  const std::string expectedDocument = expected->document.dump();
  SummaryDecoding how;
  how.workers = 3;
  how.chunkItems = 2;
  constexpr int kCallers = 3;
  constexpr int kRounds = 4;
  // One counter per caller, sized before the threads start: each thread writes its own element, so
  // no lock is needed, and the totals are read after the joins.
  std::vector<int> matching(kCallers);
  std::vector<std::thread> callers;
  for (int caller = 0; caller < kCallers; ++caller) {
    // caller is captured by value because the loop changes it while the threads run; what is
    // captured by reference outlives them, as they are joined before the test ends.
    callers.emplace_back([&, caller] {
      for (int round = 0; round < kRounds; ++round) {
        const std::optional<DecodedSummary> decoded = decodeSummary(text, how);
        // A refused decode, wrong profiles and a wrong document all go uncounted, so each shows up
        // as a total below four.
        if (decoded && decoded->profiles == expected->profiles &&
            decoded->document.dump() == expectedDocument) {
          ++matching[caller];
        }
      }
    });
  }
  for (std::thread &thread : callers) thread.join();
  EXPECT_EQ(matching, std::vector<int>(kCallers, kRounds));
}

// Work handed to the group through started runs as part of the decode, and an exception in it must
// come out of decodeSummary with its type intact. Zero workers is tried too, since the pieces then
// have no extra thread to run on and the error may take another way to the caller.
TEST(SummaryDecodingTest, AnErrorOfWorkStartedBesideReachesTheCaller) {
  for (std::optional<size_t> workers : {std::optional<size_t>(0), std::optional<size_t>(3)}) {
    SummaryDecoding how;
    how.workers = workers;
    how.chunkItems = 1;
    how.started = [](WorkerGroup &group) {
      for (int i = 0; i < 20; ++i) {
        // i is copied into each piece, since a piece may run after the loop has moved on or
        // started has returned.
        group.submit([i] {
          if (i == 11) throw std::runtime_error("piece 11 failed");
        });
      }
    };
    EXPECT_THROW(decodeSummary(generatedText(RegionForm::references), how), std::runtime_error);
    // The threads go on serving the next decode.
    how.started = nullptr;
    // The same settings without the failing pieces must succeed, so neither the error nor leftover
    // pieces may carry over into the next decode.
    EXPECT_TRUE(decodeSummary(generatedText(RegionForm::references), how));
  }
}

// The work given as alongside has to run exactly once for each text, whether the decode succeeds
// or is refused. The first text is valid, the second stops after the colon and the third lacks its
// closing bracket.
TEST(SummaryDecodingTest, RunsTheAlongsideWorkAndRefusesTextThatIsNotJson) {
  for (const char *text : {"{\"data\": {}}", "{\"data\": ", "[1, 2"}) {
    // Atomic because the work may run on another thread; declared inside the loop, the count
    // starts from zero for each text.
    std::atomic<int> runs = 0;
    SummaryDecoding how;
    how.alongside = [&runs] { ++runs; };
    how.workers = 2;
    const std::optional<DecodedSummary> decoded = decodeSummary(text, how);
    // The count is read right after the call, so the work must be finished, not just started, when
    // decodeSummary returns.
    EXPECT_EQ(runs.load(), 1) << text;
    // decodeJson decides what is valid, so the two decoders must refuse the same texts.
    EXPECT_EQ(decoded.has_value(), decodeJson(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace corvane::api
