/*
 * Turns protocol, filter, access and server data from the control plane's JSON into "key:value"
 * tags. A protocol object is first read into ProtocolFacts, which borrows from the JSON;
 * ProtocolTagContext::encode then builds the tags of a distinct protocol once and keeps them under
 * a fingerprint. The available-protocol writers append those ready tags to a TagWriter, skipping
 * keys the list already has. The functions that return vectors wrap the same writers.
 */
#include "client/app/api/control_plane/catalog/profile_tags.h"

#include "client/app/api/control_plane/catalog/base64_url.h"
#include "client/app/api/control_plane/catalog/catalog_tags.h"
#include "client/app/api/control_plane/catalog/compact_json.h"
#include "client/app/api/control_plane/catalog/control_plane_catalog.h"

namespace corvane::api {
namespace {

namespace tags = catalog_tags;

// Writes the option object's compact JSON into `json` (cleared first). Written
// directly rather than through a built object.
void writeOptionJson(std::string &json, const ProtocolFacts &facts) {
  json.clear();
  json += '{';
  if (facts.id) {
    json += "\"id\":";
    json += std::to_string(*facts.id);
  }
  for (size_t i = 0; i < ProtocolFacts::textCount; ++i) {
    if (!facts.texts[i]) continue;
    // A size above 1 means something follows the opening brace, so a comma is due. Id 7 and slug
    // "wg" give {"id":7,"slug":"wg"}; without the id the slug follows the brace directly.
    if (json.size() > 1) json += ',';
    appendJsonString(json, ProtocolFacts::kTextKeys[i]);
    json += ':';
    appendJsonString(json, facts.texts[i]->view());
  }
  if (facts.access != nullptr) {
    if (json.size() > 1) json += ',';
    json += "\"access\":";
    appendCompactJson(json, *facts.access);
  }
  json += '}';
}

}  // namespace

// A non-object gives facts with nothing set. The facts may view strings inside `protocol` and
// point at its access object, so they must not outlive it.
ProtocolFacts::ProtocolFacts(const Json &protocol) {
  if (!protocol.is_object()) return;
  // The ordered map iterates in place; items() would build an iterator proxy.
  // Keys are told apart by length first: most of them differ in it.
  for (auto it = protocol.begin(); it != protocol.end(); ++it) {
    const std::string &key = it.key();
    const Json &value = it.value();
    auto text = [&](Text which) {
      // A string member is viewed in place; only other values need a text made.
      if (value.is_string()) {
        std::string_view view = trimmedText(value.get_ref<const std::string &>());
        // A string that trims to nothing leaves the text unset, as if the key were missing.
        if (!view.empty()) texts[which].emplace(view);
      } else {
        texts[which] = textIn(value);
      }
    };
    switch (key.size()) {
      case 2:
        if (key == "id") id = intOf(value);
        break;
      case 4:
        if (key == "slug") {
          text(slug);
        } else if (key == "name") {
          text(name);
        }
        break;
      case 6:
        // An empty access object counts as absent, so it neither appears in the option JSON nor
        // separates two otherwise equal protocols in the context.
        if (key == "access" && value.is_object() && !value.empty()) access = &value;
        break;
      case 8:
        if (key == "category") text(category);
        break;
      case 11:
        if (key == "description") text(description);
        break;
      case 13:
        if (key == "protocol_type") {
          text(protocolType);
        } else if (key == "config_format") {
          text(configFormat);
        }
        break;
      default:
        break;
    }
  }
}

// The first of id, slug and type that is present decides, so id 7 with slug "wg" gives "id:7". The
// type is lower-cased, which makes "WireGuard" and "wireguard" one protocol; the slug is used as
// written.
std::optional<std::string> ProtocolFacts::identityKey() const {
  if (id) return "id:" + std::to_string(*id);
  if (texts[slug]) return "slug:" + texts[slug]->str();
  if (texts[protocolType]) return "type:" + toLowerAscii(texts[protocolType]->view());
  return std::nullopt;
}

// The fingerprint only narrows the search and matches() decides, because different protocols can
// share one. The multimap keeps such entries side by side, and its elements do not move when it
// grows, so returned references stay valid.
const ProtocolTagContext::Encoded &ProtocolTagContext::encode(const ProtocolFacts &facts) {
  const size_t fingerprint = fingerprintOf(facts);
  auto [first, last] = entries_.equal_range(fingerprint);
  for (auto it = first; it != last; ++it) {
    if (matches(it->second, facts)) return it->second;
  }
  // Everything matches() compares is copied, because `facts` may view JSON that is gone by the
  // next lookup.
  Encoded entry;
  entry.id = facts.id;
  for (size_t i = 0; i < ProtocolFacts::textCount; ++i) {
    if (facts.texts[i]) entry.texts[i] = facts.texts[i]->str();
  }
  if (facts.access != nullptr) entry.access = *facts.access;

  entry.protocol = vpnProtocolOf(facts);
  TagWriter defaults(8);
  writeDefaultProtocolTags(defaults, facts, false);
  entry.defaultTags = defaults.take();
  TagWriter exactDefaults(8);
  writeDefaultProtocolTags(exactDefaults, facts, true);
  entry.exactDefaultTags = exactDefaults.take();

  auto tag = [](std::string_view key, std::string_view value) {
    std::string text;
    text.reserve(key.size() + 1 + value.size());
    text.append(key).push_back(':');
    text.append(value);
    return text;
  };
  entry.identity = facts.identityKey();
  if (entry.identity) {
    writeOptionJson(scratch_, facts);
    // Base64 turns each three bytes, or part of three, into four characters: 10 bytes of JSON
    // reserve (10 + 2) / 3 * 4 = 16, enough with or without padding.
    entry.optionTag.reserve(tags::kAvailableProtocolOption.size() + 1 +
                            (scratch_.size() + 2) / 3 * 4);
    entry.optionTag.append(tags::kAvailableProtocolOption).push_back(':');
    appendBase64Url(entry.optionTag, scratch_);
  }
  if (facts.id) {
    entry.idText = std::to_string(*facts.id);
    entry.idTag = tag(tags::kAvailableProtocolId, *entry.idText);
  }
  if (const auto &type = facts.text(ProtocolFacts::protocolType)) {
    // The lower-cased type serves only for telling repeats apart; the tag itself keeps the
    // protocol's spelling.
    entry.loweredType = toLowerAscii(type->view());
    entry.typeTag = tag(tags::kAvailableProtocolType, type->view());
  }
  if (entry.slug()) entry.slugTag = tag(tags::kAvailableProtocolSlug, *entry.slug());
  if (entry.name()) entry.nameTag = tag(tags::kAvailableProtocolName, *entry.name());
  return entries_.emplace(fingerprint, std::move(entry))->second;
}

std::string_view defaultProtocolType(const ProtocolFacts &facts) {
  if (const auto &type = facts.text(ProtocolFacts::protocolType)) return type->view();
  if (const auto &format = facts.text(ProtocolFacts::configFormat)) return format->view();
  return "singbox";
}

domain::VpnProtocol vpnProtocolOf(const ProtocolFacts &facts) {
  const auto &format = facts.text(ProtocolFacts::configFormat);
  return api::protocol(defaultProtocolType(facts),
                       format ? std::optional<std::string_view>(format->view()) : std::nullopt);
}

// The type tag is written in any case, since defaultProtocolType falls back to "singbox"; the
// other tags are left out when their value is missing.
void writeDefaultProtocolTags(TagWriter &writer, const ProtocolFacts &facts,
                              bool withProtocolKeys) {
  const auto &slug = facts.text(ProtocolFacts::slug);
  writer.add(tags::kDefaultProtocolId, facts.id);
  writer.add(tags::kDefaultProtocolSlug, slug);
  if (withProtocolKeys) {
    writer.add(tags::kProtocolId, facts.id);
    writer.add(tags::kProtocolSlug, slug);
  }
  writer.add(tags::kProtocolType, defaultProtocolType(facts));
  writer.add(tags::kDefaultProtocolName, facts.text(ProtocolFacts::name));
  writer.add(tags::kDefaultProtocolCategory, facts.text(ProtocolFacts::category));
}

void writeConnectFilterTags(TagWriter &writer, const Json &filters) {
  writer.add(tags::kFilterSelectionMode, readText(filters, "selection_mode"));
  writer.add(tags::kFilterRegionId, readInt(filters, "region_id"));
  writer.add(tags::kFilterRegionSlug, readText(filters, "region_slug"));
  writer.add(tags::kFilterServerId, readInt(filters, "server_id"));
  writer.add(tags::kFilterServerSlug, readText(filters, "server_slug"));
  writer.add(tags::kFilterServerCategoryId, readInt(filters, "server_category_id"));
  writer.add(tags::kFilterServerCategorySlug, readText(filters, "server_category_slug"));
  writer.add(tags::kFilterProtocolId, readInt(filters, "protocol_id"));
  writer.add(tags::kFilterProtocolSlug, readText(filters, "protocol_slug"));
}

// Repeats are judged by key and value together, among the tags written since entry. Sources that
// disagree therefore leave both values: can_connect true on a server and false in its "access"
// gives one "true" and one "false" tag.
void writeAccessTags(TagWriter &writer, std::span<const RegionServer> sources) {
  const size_t first = writer.size();
  auto readSource = [&writer, first](auto get) {
    if (std::optional<bool> canConnect = boolOf(get("can_connect"))) {
      writer.addOnce(first, tags::kCanConnect, *canConnect ? "true" : "false");
    }
    if (std::optional<bool> guestAllowed = boolOf(get("guest_allowed"))) {
      writer.addOnce(first, tags::kGuestAllowed, *guestAllowed ? "true" : "false");
    }
    if (std::optional<JsonText> reason = textIn(get("reason"))) {
      writer.addOnce(first, tags::kAccessReason, reason->view());
    }
  };
  for (const RegionServer &source : sources) {
    readSource([&source](const char *key) -> const Json & { return source.get(key); });
    for (const char *nested : {"access", "access_policy"}) {
      const Json &value = source.get(nested);
      if (!value.is_object()) continue;
      readSource([&value](const char *key) -> const Json & { return member(value, key); });
    }
  }
}

namespace {

// Writes the tags of the protocols `encodedAt(0..count)` gives, each key once.
template <typename EncodedAt>
void writeEncodedProtocolTags(TagWriter &writer, ProtocolTagContext &context, size_t count,
                              EncodedAt encodedAt) {
  // Keys already written, over the whole list; a location offers few protocols,
  // so a flat list beats a hash set. The values view the context's entries,
  // which outlive the loop.
  auto &remembered = context.remembered;
  // The kind letter keeps equal texts of different members apart, so a slug "wg" does not suppress
  // a name "wg".
  auto firstTime = [&remembered](char kind, std::string_view value) {
    for (const auto &[rememberedKind, rememberedValue] : remembered) {
      if (rememberedKind == kind && rememberedValue == value) return false;
    }
    remembered.emplace_back(kind, value);
    return true;
  };
  // Keys left by the previous list would otherwise suppress tags of this one; clear() keeps the
  // vector's room.
  remembered.clear();
  for (size_t i = 0; i < count; ++i) {
    const ProtocolTagContext::Encoded &encoded = encodedAt(i);
    // Each value is checked on its own, not the protocol as a whole. Two protocols with ids 1 and
    // 2 that are both named "Fast" give two id tags but one name tag.
    if (encoded.identity && firstTime('o', *encoded.identity)) writer.bare(encoded.optionTag);
    if (encoded.idText && firstTime('i', *encoded.idText)) writer.bare(encoded.idTag);
    if (encoded.loweredType && firstTime('t', *encoded.loweredType)) writer.bare(encoded.typeTag);
    if (encoded.slug() && firstTime('s', *encoded.slug())) writer.bare(encoded.slugTag);
    if (encoded.name() && firstTime('n', *encoded.name())) writer.bare(encoded.nameTag);
  }
}

}  // namespace

void writeAvailableProtocolTags(TagWriter &writer, const JsonMapList &protocols,
                                ProtocolTagContext &context, const Json *known,
                                const ProtocolTagContext::Encoded *knownEncoded) {
  writeEncodedProtocolTags(writer, context, protocols.size(),
                           [&](size_t i) -> const ProtocolTagContext::Encoded & {
                             const Json &protocol = protocols[i];
                             // The known protocol is recognised by address, not by content; an
                             // equal object elsewhere goes through encode().
                             return &protocol == known && knownEncoded != nullptr
                                        ? *knownEncoded
                                        : context.encode(ProtocolFacts(protocol));
                           });
}

// The pointers are followed unchecked, so none may be null, and the entries must live until the
// call returns.
void writeAvailableProtocolTags(TagWriter &writer,
                                std::span<const ProtocolTagContext::Encoded *const> protocols,
                                ProtocolTagContext &context) {
  writeEncodedProtocolTags(
      writer, context, protocols.size(),
      [&](size_t i) -> const ProtocolTagContext::Encoded & { return *protocols[i]; });
}

std::vector<std::string> connectFilterTags(const Json &filters) {
  TagWriter writer;
  writeConnectFilterTags(writer, filters);
  return writer.take().toVector();
}

// Null pointers and non-objects are dropped. The others become RegionServers without a full
// server, so their members are read directly.
std::vector<std::string> accessTags(const std::vector<const Json *> &objects) {
  RegionServers sources;
  for (const Json *object : objects) {
    if (object != nullptr && object->is_object()) sources.emplace_back(*object);
  }
  TagWriter writer;
  writeAccessTags(writer, sources);
  return writer.take().toVector();
}

std::vector<std::string> availableProtocolTags(const JsonMapList &protocols) {
  TagWriter writer;
  ProtocolTagContext context;
  writeAvailableProtocolTags(writer, protocols, context);
  return writer.take().toVector();
}

// Gives the value alone, without the tag key, and also for a protocol without identity, where
// encode() leaves the option tag empty.
std::string availableProtocolOptionTag(const Json &protocol) {
  std::string json;
  writeOptionJson(json, ProtocolFacts(protocol));
  return encodeBase64Url(json);
}

// Id and slug are skipped when absent, while the name tag is written even for an empty name.
void writeServerHeadTags(TagWriter &writer, bool categoryOnly, std::optional<int64_t> serverId,
                         std::optional<std::string_view> serverSlug, std::string_view name) {
  writer.bare(tags::kBackend);
  writer.add(tags::kLocationKind, tags::kLocationKindServer);
  if (categoryOnly) writer.bare(tags::kCategoryOnly);
  writer.add(tags::kSelection, "manual");
  writer.add(tags::kServerId, serverId);
  writer.add(tags::kServerSlug, serverSlug);
  writer.add(tags::kServerName, name);
}

}  // namespace corvane::api
