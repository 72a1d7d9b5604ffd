/*
 * Builds and compares lists of tags stored as one run of characters plus the offset at which each
 * tag ends. Adding a tag extends both members together: "ab" and "c" give the text "abc" with ends
 * 2 and 3, and an empty tag repeats the end before it. Each growth of the text passes ensureRoom
 * first, which keeps the offsets within 32 bits.
 */
#include "client/vpn_domain/tag_list.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace corvane::domain {

// Adds up the lengths first so that one reserve covers the whole list.
TagList::TagList(std::initializer_list<std::string_view> tags) {
  size_t bytes = 0;
  for (std::string_view tag : tags) bytes += tag.size();
  reserve(tags.size(), bytes);
  for (std::string_view tag : tags) push_back(tag);
}

TagList::TagList(const std::vector<std::string> &tags) {
  size_t bytes = 0;
  for (const std::string &tag : tags) bytes += tag.size();
  reserve(tags.size(), bytes);
  for (const std::string &tag : tags) push_back(tag);
}

// Compares with the room left instead of adding, as a sum of sizes could wrap around.
void TagList::ensureRoom(size_t extra) const {
  // Tag ends are 32-bit offsets.
  if (extra > std::numeric_limits<uint32_t>::max() - text_.size()) {
    throw std::length_error("A profile's tags are too long.");
  }
}

void TagList::push_back(std::string_view tag) {
  ensureRoom(tag.size());
  text_.append(tag);
  ends_.push_back(static_cast<uint32_t>(text_.size()));
}

// The total is checked before the first part is written, so a refused tag leaves no half of itself
// behind.
void TagList::push_back(std::initializer_list<std::string_view> parts) {
  size_t length = 0;
  for (std::string_view part : parts) length += part.size();
  ensureRoom(length);
  for (std::string_view part : parts) text_.append(part);
  ends_.push_back(static_cast<uint32_t>(text_.size()));
}

// The offset is the text length before appending: ends 3 and 6 followed by a list with ends 5, 5
// and 9 become 3, 6, 11, 11 and 15.
void TagList::append(const TagList &other) {
  ensureRoom(other.text_.size());
  const auto offset = static_cast<uint32_t>(text_.size());
  text_.append(other.text_);
  ends_.reserve(ends_.size() + other.ends_.size());
  for (uint32_t end : other.ends_) ends_.push_back(offset + end);
}

void TagList::reserve(size_t tags, size_t bytes) {
  ends_.reserve(ends_.size() + tags);
  text_.reserve(text_.size() + bytes);
}

void TagList::clear() {
  text_.clear();
  ends_.clear();
}

bool TagList::contains(std::string_view tag) const {
  return std::find(begin(), end(), tag) != end();
}

std::vector<std::string> TagList::toVector() const {
  return std::vector<std::string>(begin(), end());
}

// With both end iterators given, std::equal also compares the lengths.
bool operator==(const TagList &list, const std::vector<std::string> &texts) {
  return std::equal(list.begin(), list.end(), texts.begin(), texts.end());
}

// Starting from an array makes an empty list "[]" and not null.
void to_json(nlohmann::ordered_json &json, const TagList &tags) {
  json = nlohmann::ordered_json::array();
  for (std::string_view tag : tags) json.push_back(std::string(tag));
}

void to_json(nlohmann::json &json, const TagList &tags) {
  json = nlohmann::json::array();
  for (std::string_view tag : tags) json.push_back(std::string(tag));
}

}  // namespace corvane::domain
