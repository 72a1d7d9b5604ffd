/*
 * Checks how a connection snapshot is read from a map, what a default one holds and what copyWith
 * changes. Reading is expected to be uneven in strictness: an unusable stage or time falls back to
 * its default, while a profile id or error of the wrong kind throws. The parameterised table
 * covers the readings that succeed, and a separate test the ones that throw.
 */
#include <gtest/gtest.h>

#include "client/vpn_domain/vpn_connection_snapshot.h"

namespace corvane::domain {
namespace {

// `name` becomes part of the test's name, so GoogleTest needs it unique and made of letters,
// digits or underscores.
struct SnapshotCase {
  std::string name;
  VpnMap input;
  VpnConnectionSnapshot expected;
};

// GoogleTest prints a parameter with this operator when it finds one, so a failure shows the case
// name instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const SnapshotCase &c) {
  return out << c.name;
}

class SnapshotFromMapTest : public ::testing::TestWithParam<SnapshotCase> {};

TEST_P(SnapshotFromMapTest, ReadsMap) {
  const SnapshotCase &c = GetParam();
  // Fields are compared one by one below so that a failure points at the one that differs.
  VpnConnectionSnapshot actual = VpnConnectionSnapshot::fromMap(c.input);
  EXPECT_EQ(actual.stage, c.expected.stage);
  EXPECT_EQ(actual.activeProfileId, c.expected.activeProfileId);
  EXPECT_EQ(actual.lastError, c.expected.lastError);
  EXPECT_EQ(actual.connectedAtEpochMillis, c.expected.connectedAtEpochMillis);
}

using Stage = VpnConnectionStage;

// An expected `{}` is the default snapshot, so "Connected", 3 and "paused" must each read as
// disconnected: stage names match by exact case. Times follow the lenient integer rules, where
// 1712.9 gives 1712 and -1712.9 gives -1712, cut toward zero, but the text "17.5" gives no time at
// all.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotFromMapTest,
    ::testing::Values(
        SnapshotCase{"Empty", VpnMap::object(), {}},
        SnapshotCase{"Full",
                     {{"stage", "connected"},
                      {"activeProfileId", "srv-1"},
                      {"lastError", "boom"},
                      {"connectedAtEpochMillis", 1712345678901LL}},
                     {Stage::connected, "srv-1", "boom", 1712345678901LL}},
        SnapshotCase{"NullsGiveAbsent",
                     {{"stage", "error"},
                      {"activeProfileId", nullptr},
                      {"lastError", nullptr},
                      {"connectedAtEpochMillis", nullptr}},
                     {Stage::error, std::nullopt, std::nullopt, std::nullopt}},
        SnapshotCase{"CapitalisedStage", {{"stage", "Connected"}}, {}},
        SnapshotCase{"NumericStage", {{"stage", 3}}, {}},
        SnapshotCase{"UnknownStage", {{"stage", "paused"}}, {}},
        SnapshotCase{"TimeAsText",
                     {{"stage", "connected"}, {"connectedAtEpochMillis", "1712"}},
                     {Stage::connected, std::nullopt, std::nullopt, 1712}},
        SnapshotCase{"TimeAsFloatTruncated",
                     {{"stage", "connected"}, {"connectedAtEpochMillis", 1712.9}},
                     {Stage::connected, std::nullopt, std::nullopt, 1712}},
        SnapshotCase{"NegativeFloatTruncatedTowardZero",
                     {{"connectedAtEpochMillis", -1712.9}},
                     {Stage::disconnected, std::nullopt, std::nullopt, -1712}},
        SnapshotCase{"TimeAsNonIntegerText", {{"connectedAtEpochMillis", "17.5"}}, {}},
        SnapshotCase{"TimeAsTruthValue", {{"connectedAtEpochMillis", true}}, {}},
        SnapshotCase{"TimeAsList", {{"connectedAtEpochMillis", VpnMap::array({1})}}, {}},
        SnapshotCase{"TimeBeyond64Bits", {{"connectedAtEpochMillis", 1e300}}, {}},
        SnapshotCase{
            "TimeTextBeyond64Bits", {{"connectedAtEpochMillis", "99999999999999999999"}}, {}}),
    [](const auto &info) { return info.param.name; });

// Sharing the suite name with the table is possible because the parameterised tests are registered
// under the prefix "Cases/".
TEST(SnapshotFromMapTest, NonTextIdOrErrorIsATypeError) {
  const VpnMap cases[] = {
      {{"activeProfileId", 5}},
      {{"lastError", VpnMap::object()}},
      {{"lastError", false}},
  };
  // `false` must throw too: only null or an absent key means no error text.
  for (const VpnMap &map : cases) {
    EXPECT_THROW(VpnConnectionSnapshot::fromMap(map), VpnTypeError) << map.dump();
  }
  // An empty list is refused although an empty map is accepted.
  EXPECT_THROW(VpnConnectionSnapshot::fromMap(VpnMap::array()), VpnTypeError);
}

// Also fixes what the `{}` rows of the table above stand for.
TEST(SnapshotTest, DefaultIsDisconnectedWithNothingKnown) {
  VpnConnectionSnapshot snapshot;
  EXPECT_EQ(snapshot.stage, Stage::disconnected);
  EXPECT_EQ(snapshot.activeProfileId, std::nullopt);
  EXPECT_EQ(snapshot.lastError, std::nullopt);
  EXPECT_EQ(snapshot.connectedAtEpochMillis, std::nullopt);
}

TEST(SnapshotTest, CopyWithReplacesStageAndErrorOnly) {
  const VpnConnectionSnapshot original{Stage::connected, "srv-1", "old", 99};
  EXPECT_EQ(original.copyWith(Stage::error, "Could not stop."),
            (VpnConnectionSnapshot{Stage::error, "srv-1", "Could not stop.", 99}));
  // Passing nullopt clears the old error rather than keeping it. The profile id and connection
  // time stay even when the new stage is disconnected.
  EXPECT_EQ(original.copyWith(Stage::disconnected, std::nullopt),
            (VpnConnectionSnapshot{Stage::disconnected, "srv-1", std::nullopt, 99}));
}

}  // namespace
}  // namespace corvane::domain
