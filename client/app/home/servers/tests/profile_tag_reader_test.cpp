/*
 * Tests reading a profile's tags, which are plain strings where a key and its value are joined by
 * a colon. One lookup returns the first value of a key, another returns all its values, and a
 * third tests for a whole tag.
 */
#include "client/app/home/servers/profile_tag_reader.h"

#include <gtest/gtest.h>

namespace corvane::home {
namespace {

domain::VpnProfile withTags(std::vector<std::string> tags) {
  domain::VpnProfile profile;
  profile.tags = std::move(tags);
  return profile;
}

TEST(ProfileTagReaderTest, TagValueTakesTheFirstTagWithTheKeyAndAColon) {
  struct Case {
    const char *name;
    std::vector<std::string> tags;
    std::optional<std::string> expected;
  };
  // The key ends at the first colon and the rest is the value, so "a:b" stays whole. An empty
  // value is still a value: it hides the "fr" after it.
  const std::vector<Case> cases = {
      {"first of several", {"backend-region-slug:de", "backend-region-slug:fr"}, "de"},
      {"empty value counts", {"backend-region-slug:", "backend-region-slug:fr"}, ""},
      {"value with colons", {"backend-region-slug:a:b"}, "a:b"},
      {"longer key is another key", {"backend-region-slug-extra:x"}, std::nullopt},
      {"bare tag has no value", {"backend-region-slug"}, std::nullopt},
      {"absent", {"backend"}, std::nullopt},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(tagValue(withTags(c.tags), "backend-region-slug"), c.expected) << c.name;
  }
}

TEST(ProfileTagReaderTest, ProfileTagValuesKeepsNonEmptyValuesInTagOrder) {
  // Unlike the single lookup, this drops empty values. Duplicates stay, so "Pro" comes back twice.
  const domain::VpnProfile profile =
      withTags({"backend-group-name:Pro", "backend", "backend-group-name:", "backend-group-names:x",
                "backend-group-name:Free", "backend-group-name:Pro"});
  EXPECT_EQ(profileTagValues(profile, "backend-group-name"),
            (std::vector<std::string>{"Pro", "Free", "Pro"}));
  EXPECT_TRUE(profileTagValues(profile, "backend-region-id").empty());
}

TEST(ProfileTagReaderTest, BareTagsAreTestedAsTheyStand) {
  // Only the full string matches; the part before a colon is not a tag by itself.
  const domain::VpnProfile profile = withTags({"backend-category-only:no", "developer-import"});
  EXPECT_TRUE(hasProfileTag(profile, "developer-import"));
  EXPECT_FALSE(hasProfileTag(profile, "backend-category-only"));
  EXPECT_TRUE(hasProfileTag(profile, "backend-category-only:no"));
}

}  // namespace
}  // namespace corvane::home
