/*
 * Exercises the tag list through its public interface, mainly where tags stored back to back could
 * run into one another: empty tags, embedded NULs, and equal characters cut at different places.
 * It also covers appending, iterating, writing to JSON and the trip through a profile's map.
 */
#include "client/vpn_domain/tag_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "client/vpn_domain/vpn_profile.h"

namespace corvane::domain {
namespace {

using ::testing::ElementsAre;

TEST(TagListTest, KeepsEachTagWholeAndInOrder) {
  TagList tags;
  tags.push_back("backend");
  tags.push_back("");
  tags.push_back({"backend-server-id", ":", "42"});
  // The explicit length keeps the embedded NUL; read as a plain C string the literal would end
  // after "x".
  tags.push_back(std::string("x\0y", 3));
  ASSERT_EQ(tags.size(), 4u);
  EXPECT_EQ(tags[1], "");
  EXPECT_EQ(tags.back(), std::string_view("x\0y", 3));
  EXPECT_THAT(tags, ElementsAre("backend", "", "backend-server-id:42", std::string("x\0y", 3)));
  EXPECT_TRUE(tags.contains("backend-server-id:42"));
  // A prefix of a stored tag is no match, since whole tags are compared.
  EXPECT_FALSE(tags.contains("backend-server-id"));
}

TEST(TagListTest, TagBoundariesTakePartInEqualityAndHash) {
  // The same characters cut into different tags are different lists.
  const TagList joined = {"ab", "c"};
  const TagList split = {"a", "bc"};
  // Both hold the text "abc"; only the ends differ, 2 and 3 against 1 and 3.
  EXPECT_EQ(joined.joinedText(), split.joinedText());
  EXPECT_NE(joined, split);
  EXPECT_NE(TagList({"a", ""}), TagList({"a"}));
  EXPECT_EQ(TagList({"a", "bc"}), split);

  // The profiles differ only in where their tags are cut, so a hash over joinedText() alone would
  // come out equal here.
  VpnProfile first;
  first.tags = joined;
  VpnProfile second;
  second.tags = split;
  EXPECT_NE(std::hash<VpnProfile>{}(first), std::hash<VpnProfile>{}(second));
}

TEST(TagListTest, AppendShiftsTheOtherListsTags) {
  TagList tags = {"one", "two"};
  tags.append(TagList({"three", "", "four"}));
  tags.append(TagList());
  EXPECT_THAT(tags, ElementsAre("one", "two", "three", "", "four"));
  EXPECT_EQ(tags, (std::vector<std::string>{"one", "two", "three", "", "four"}));
  // The shorter vector matches the first four tags, so only the length tells them apart.
  EXPECT_FALSE(tags == (std::vector<std::string>{"one", "two", "three", ""}));
}

TEST(TagListTest, IteratorsStepBothWaysAndConvert) {
  const TagList tags = {"a:1", "b:2", "c:3"};
  auto found = std::find(tags.begin(), tags.end(), "c:3");
  ASSERT_NE(found, tags.end());
  EXPECT_EQ(found - tags.begin(), 2);
  // std::prev steps back only because the iterator declares itself random access.
  EXPECT_EQ(*std::prev(found), "b:2");
  // The arrow works on a view made on the spot, which ArrowProxy holds for the length of the call.
  EXPECT_TRUE(std::prev(found)->starts_with("b:"));
  EXPECT_EQ(tags.begin()[1], "b:2");
  EXPECT_EQ(std::distance(tags.begin(), tags.end()), 3);
  EXPECT_EQ(tags.toVector(), (std::vector<std::string>{"a:1", "b:2", "c:3"}));
}

TEST(TagListTest, WritesAJsonListOfTexts) {
  const TagList tags = {"backend", "name:Zürich 1"};
  // The "ü" is expected as it stands, since dump() does not escape non-ASCII text by default.
  EXPECT_EQ(nlohmann::ordered_json(tags).dump(), R"(["backend","name:Zürich 1"])");
  EXPECT_EQ(nlohmann::json(tags).dump(), R"(["backend","name:Zürich 1"])");
  EXPECT_EQ(nlohmann::ordered_json(TagList()).dump(), "[]");
}

TEST(TagListTest, SurvivesTheProfileMapRoundTrip) {
  VpnProfile profile;
  profile.id = "p";
  // Assigning a vector goes through TagList's implicit constructor. The empty tag is there to show
  // that the map form does not drop it.
  profile.tags = std::vector<std::string>{"backend", "", "backend-region-slug:de-1"};
  const VpnProfile back = VpnProfile::fromMap(profile.toMap());
  EXPECT_EQ(back.tags, profile.tags);
  EXPECT_EQ(back, profile);
}

}  // namespace
}  // namespace corvane::domain
