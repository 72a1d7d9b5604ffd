#pragma once

// The building blocks of catalogue profile tags (catalog_tags.h): a tag list
// writer, the facts of one protocol object read in one pass, and the writers of
// the connect-filter, access and available-protocol tags. A catalogue refresh
// writes tens of thousands of tags, so these avoid copying and re-reading.

#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/app/api/control_plane/catalog/control_plane_json.h"
#include "client/app/api/control_plane/catalog/region_resolution.h"
#include "client/vpn_domain/tag_list.h"
#include "client/vpn_domain/vpn_protocol.h"

namespace corvane::api {

// Builds the tag list of one profile: "key:value" tags, optional values skipped
// when absent.
class TagWriter {
 public:
  // `expected` is the caller's estimate of the tag count: a profile's tag list
  // grown past its first allocation costs a second, larger one.
  explicit TagWriter(size_t expected = 40) : tags_(&own_) {
    own_.reserve(expected, expected * kTypicalTagSize);
  }
  // Writes into `scratch`, which keeps its room from one profile to the next;
  // take() hands out a copy of exactly the size written. Growing each profile's
  // list as it was written cost more than the copy.
  explicit TagWriter(domain::TagList &scratch) : tags_(&scratch) { scratch.clear(); }
  TagWriter(const TagWriter &) = delete;
  TagWriter &operator=(const TagWriter &) = delete;

  void bare(std::string_view tag) { tags_->push_back(tag); }
  void bare(const domain::TagList &tags) { tags_->append(tags); }

  void add(std::string_view key, std::string_view value) { tags_->push_back({key, ":", value}); }
  void add(std::string_view key, const std::string &value) { add(key, std::string_view(value)); }
  void add(std::string_view key, const char *value) { add(key, std::string_view(value)); }
  void add(std::string_view key, const std::optional<std::string> &value) {
    if (value) add(key, *value);
  }
  void add(std::string_view key, const std::optional<JsonText> &value) {
    if (value) add(key, value->view());
  }
  void add(std::string_view key, const std::optional<std::string_view> &value) {
    if (value) add(key, *value);
  }
  void add(std::string_view key, std::optional<int64_t> value) {
    if (!value) return;
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, *value).ptr;
    add(key, std::string_view(digits, static_cast<size_t>(end - digits)));
  }
  // Adds the tag unless it was already written at or after position `from`.
  void addOnce(size_t from, std::string_view key, std::string_view value) {
    for (size_t i = from; i < tags_->size(); ++i) {
      const std::string_view tag = (*tags_)[i];
      if (tag.size() == key.size() + 1 + value.size() && tag.starts_with(key) &&
          tag[key.size()] == ':' && tag.substr(key.size() + 1) == value) {
        return;
      }
    }
    add(key, value);
  }
  size_t size() const { return tags_->size(); }

  domain::TagList take() { return tags_ != &own_ ? domain::TagList(*tags_) : std::move(own_); }

 private:
  // Most catalogue tags are a key of about twenty characters and a short value.
  static constexpr size_t kTypicalTagSize = 32;

  domain::TagList own_;
  domain::TagList *tags_;
};

// The members of one protocol object that its tags are made of, found in one
// pass over the object: every protocol of every server is read several times.
struct ProtocolFacts {
  static constexpr std::string_view kTextKeys[] = {"slug",          "name",     "protocol_type",
                                                   "config_format", "category", "description"};
  enum Text { slug, name, protocolType, configFormat, category, description, textCount };

  explicit ProtocolFacts(const Json &protocol);
  // No members; filled in by a reader of its own.
  ProtocolFacts() = default;

  const std::optional<JsonText> &text(Text which) const { return texts[which]; }

  // "id:", "slug:" or "type:" and the value, as protocolIdentityKey.
  std::optional<std::string> identityKey() const;

  std::optional<int64_t> id;
  std::optional<JsonText> texts[textCount];
  // The access object when it is a non-empty object.
  const Json *access = nullptr;
};

// What the protocol tags of one mapping run share. Tags of equal protocols are
// equal, and a summary repeats the same few protocols on every server: one run
// writes the tags of each of them once and copies them from then on.
class ProtocolTagContext {
 public:
  // Everything the tags of one distinct protocol are made of.
  struct Encoded {
    // The key: copies, since region protocols do not outlive their region.
    std::optional<int64_t> id;
    std::optional<std::string> texts[ProtocolFacts::textCount];
    std::optional<Json> access;

    domain::VpnProtocol protocol = domain::VpnProtocol::singBox;
    // writeDefaultProtocolTags without and with the protocol keys.
    domain::TagList defaultTags;
    domain::TagList exactDefaultTags;
    // The available-protocol tags, each with the value it is told apart by.
    std::optional<std::string> identity;
    std::string optionTag;
    std::optional<std::string> idText;
    std::string idTag;
    std::optional<std::string> loweredType;
    std::string typeTag;
    std::string slugTag;
    std::string nameTag;

    const std::optional<std::string> &slug() const { return texts[ProtocolFacts::slug]; }
    const std::optional<std::string> &name() const { return texts[ProtocolFacts::name]; }
  };

  // The protocol's tags, encoded on its first use in the run. The result stays
  // valid, at the same address, for the context's lifetime.
  const Encoded &encode(const ProtocolFacts &facts);

  // The option tag of the protocol.
  const std::string &tagFor(const ProtocolFacts &facts) { return encode(facts).optionTag; }

  // Reused from one protocol list to the next, so that mapping a profile frees
  // nothing it does not keep.
  std::vector<std::pair<char, std::string_view>> remembered;
  // The tag list that profiles are written into before being copied out.
  domain::TagList scratchTags;

 private:
  static bool matches(const Encoded &entry, const ProtocolFacts &facts) {
    if (entry.id != facts.id) return false;
    for (size_t i = 0; i < ProtocolFacts::textCount; ++i) {
      if (entry.texts[i].has_value() != facts.texts[i].has_value()) return false;
      if (entry.texts[i] && *entry.texts[i] != facts.texts[i]->view()) return false;
    }
    if (entry.access.has_value() != (facts.access != nullptr)) return false;
    return !entry.access || *entry.access == *facts.access;
  }

  static size_t fingerprintOf(const ProtocolFacts &facts) {
    size_t hash = std::hash<int64_t>{}(facts.id.value_or(-1));
    auto combine = [&hash](size_t value) {
      hash ^= value + 0x9e3779b97f4a7c15 + (hash << 6) + (hash >> 2);
    };
    // The short texts tell protocols apart; matches() compares the rest.
    for (ProtocolFacts::Text which :
         {ProtocolFacts::slug, ProtocolFacts::protocolType, ProtocolFacts::configFormat}) {
      const std::optional<JsonText> &text = facts.texts[which];
      combine(text ? std::hash<std::string_view>{}(text->view()) : 0);
    }
    if (facts.access != nullptr) combine(facts.access->size());
    return hash;
  }

  std::unordered_multimap<size_t, Encoded> entries_;
  std::string scratch_;
};

// The default protocol's type: "protocol_type", else "config_format", else
// "singbox"; and the tunnel protocol of that type.
std::string_view defaultProtocolType(const ProtocolFacts &facts);
domain::VpnProtocol vpnProtocolOf(const ProtocolFacts &facts);

// The default-protocol tags; `withProtocolKeys` adds the protocol id and slug
// tags of exact servers.
void writeDefaultProtocolTags(TagWriter &writer, const ProtocolFacts &facts, bool withProtocolKeys);
void writeConnectFilterTags(TagWriter &writer, const Json &filters);
// The access tags of each source, its "access" and its "access_policy", each tag
// text once from the position the writer had on entry.
void writeAccessTags(TagWriter &writer, std::span<const RegionServer> sources);
// `known`, when given, is one of the protocols already encoded as `knownEncoded`.
void writeAvailableProtocolTags(TagWriter &writer, const JsonMapList &protocols,
                                ProtocolTagContext &context, const Json *known = nullptr,
                                const ProtocolTagContext::Encoded *knownEncoded = nullptr);
// The same for protocols already encoded.
void writeAvailableProtocolTags(TagWriter &writer,
                                std::span<const ProtocolTagContext::Encoded *const> protocols,
                                ProtocolTagContext &context);

// The same tags as lists of their own.
std::vector<std::string> connectFilterTags(const Json &filters);
// The can-connect, guest-allowed and reason tags of each object, its "access"
// and its "access_policy", without repeats.
std::vector<std::string> accessTags(const std::vector<const Json *> &objects);
// The available-protocol tags of a protocol list, each option, id, type, slug
// and name once over the whole list.
std::vector<std::string> availableProtocolTags(const JsonMapList &protocols);

// The value of a "backend-available-protocol-option" tag: URL-safe Base64 of the
// compact JSON of the protocol's known keys. Decoding it and mapping the object
// with protocolFromPayload gives the same protocol as the object it came from.
std::string availableProtocolOptionTag(const Json &protocol);

// The opening tags of an exact server's profile, up to its region's.
void writeServerHeadTags(TagWriter &writer, bool categoryOnly, std::optional<int64_t> serverId,
                         std::optional<std::string_view> serverSlug, std::string_view name);

}  // namespace corvane::api
