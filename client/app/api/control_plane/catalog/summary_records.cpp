/*
 * Turns a parsed access summary into connection profiles by reading the parser's own elements
 * rather than building a document tree first. Objects are scanned once into fixed-size records,
 * which later steps index by enum, and from these each profile's tags, id and names are written.
 * The work is split into chunks on a WorkerGroup, and each mapping chunk owns a ChunkContext with
 * its protocol cache, made-up texts and merged accesses, so these need no locks. In the regions
 * form, payload servers are read and indexed first, regions are mapped next, and a single-threaded
 * pass then drops repeated ids and puts recommended regions first. Values and views point into the
 * parsed document, which must stay in place until mapping returns.
 */
#include "client/app/api/control_plane/catalog/summary_records.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "client/app/api/control_plane/catalog/catalog_profiles.h"
#include "client/app/api/control_plane/catalog/catalog_tags.h"
#include "client/app/api/control_plane/catalog/control_plane_catalog.h"
#include "client/app/api/control_plane/catalog/parsed_json.h"
#include "client/app/api/control_plane/catalog/profile_tags.h"
#include "client/app/api/control_plane/catalog/region_resolution.h"
#include "client/vpn_domain/whitespace.h"

namespace corvane::api {
namespace {

namespace dom = simdjson::dom;
namespace tags = catalog_tags;
using Type = dom::element_type;
using Encoded = ProtocolTagContext::Encoded;

// The rank of a protocol that gives neither a preference rank nor a sort order. The lowest rank
// wins, so such a protocol comes after those ranked below 9999, but before one explicitly ranked
// 10000.
constexpr int64_t kUnrankedProtocol = 9999;

// --- Values and the lenient readers over them -------------------------------------------

// A member as found: absent, or the parsed value.
struct Value {
  // Meaningful only while `present` is true. A default Value stands for a missing member and must
  // not be asked for its type or content.
  dom::element element;
  bool present = false;

  // Does not look at `present`, so callers check that first; isObject and isArray do so themselves
  // and can be asked of a missing member.
  Type type() const { return element.type(); }
  bool isObject() const { return present && type() == Type::OBJECT; }
  bool isArray() const { return present && type() == Type::ARRAY; }
};

// Texts made for members that are not strings (numbers, mostly), kept while the profiles
// are written; string members are viewed where the parser left them.
class TextArena {
 public:
  // The returned view stays good while later texts are added, because a deque does not move its
  // elements when it grows at the end. A vector would move them, and short texts stored inside the
  // string object would leave earlier views dangling. The view ends with the arena.
  std::string_view keep(std::string text) { return texts_.emplace_back(std::move(text)); }

 private:
  std::deque<std::string> texts_;
};

// The member `key` of an object value; the last one when the key repeats, as decoding
// keeps it.
Value memberOf(const Value &object, std::string_view key) {
  // Anything that is not an object gives an absent Value, so calls can be nested without checks,
  // as Recommendation does for server, then region, then slug. The loop has no early exit because
  // a later repeat of the key must replace the earlier one.
  Value found;
  if (!object.isObject()) return found;
  for (dom::key_value_pair field : dom::object(object.element)) {
    if (field.key == key) found = Value{field.value, true};
  }
  return found;
}

// The value must be an object that is present: converting another type to dom::object raises an
// error in simdjson. Callers test isObject or the type first.
bool isEmptyObject(const Value &value) {
  return dom::object(value.element).begin() == dom::object(value.element).end();
}

// textIn: trimmed text, numbers and truth values in their usual text form.
std::optional<std::string_view> textIn(const Value &value, TextArena &arena) {
  // Null, lists and objects have no text, and a blank string counts as none, so callers can fall
  // through to their next source. For example " fra " gives "fra", 12 gives "12" and "  " gives
  // nothing. A string's view points into the parsed document, while a number's text lives in the
  // arena, so the result needs both to stay alive.
  if (!value.present) return std::nullopt;
  switch (value.type()) {
    case Type::STRING: {
      const std::string_view text = trimmedText(std::string_view(value.element));
      if (text.empty()) return std::nullopt;
      return text;
    }
    case Type::BOOL:
      return bool(value.element) ? std::string_view("true") : std::string_view("false");
    case Type::INT64:
      return arena.keep(std::to_string(int64_t(value.element)));
    case Type::UINT64:
      return arena.keep(std::to_string(uint64_t(value.element)));
    case Type::DOUBLE:
      // The ordered document's own text of the number.
      return arena.keep(Json(double(value.element)).dump());
    default:
      return std::nullopt;
  }
}

// Integers and integer texts only: a double gives nothing even when it is whole, so 3.0 is not
// read as 3.
std::optional<int64_t> intOf(const Value &value) {
  if (!value.present) return std::nullopt;
  switch (value.type()) {
    case Type::INT64:
      return int64_t(value.element);
    case Type::UINT64: {
      const uint64_t number = uint64_t(value.element);
      // Without this check a number such as 9223372036854775808, one past the largest int64_t,
      // would turn negative in the cast and be taken for a real id or count.
      if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
      return static_cast<int64_t>(number);
    }
    case Type::STRING:
      return parseDecimalInteger(std::string_view(value.element));
    default:
      return std::nullopt;
  }
}

// Three answers: true, false, or nothing when the value does not say. Callers rely on the
// difference, as a category with no readable is_active counts as active. " TRUE ", "1" and 1 give
// true, "0" gives false, and "yes" or 2 give nothing.
std::optional<bool> boolOf(const Value &value) {
  if (!value.present) return std::nullopt;
  std::string lowered;
  switch (value.type()) {
    case Type::BOOL:
      return bool(value.element);
    case Type::STRING:
      lowered = toLowerAscii(trimmedText(std::string_view(value.element)));
      break;
    case Type::INT64:
      lowered = std::to_string(int64_t(value.element));
      break;
    default:
      // Other numbers never read as "0" or "1"; null, objects and lists have no text.
      return std::nullopt;
  }
  if (lowered == "true" || lowered == "1") return true;
  if (lowered == "false" || lowered == "0") return false;
  return std::nullopt;
}

// Missing, null, an empty list, an empty object or a blank text.
bool isEmptyValue(const Value &value) {
  // Zero and false are values, not emptiness. completedServer uses this to decide whether a
  // reference's member is to be filled in from the payload server.
  if (!value.present) return true;
  switch (value.type()) {
    case Type::NULL_VALUE:
      return true;
    case Type::ARRAY:
      return dom::array(value.element).begin() == dom::array(value.element).end();
    case Type::OBJECT:
      return isEmptyObject(value);
    case Type::STRING:
      return domain::isBlank(std::string_view(value.element));
    default:
      return false;
  }
}

// Calls `visit` with each object asMapList reads out of the value: the items of a list, or
// of an object's "data" list.
template <typename Visit>
void forEachMapItem(const Value &value, Visit visit) {
  // Both [..] and {"data": [..]} are accepted, but only one such wrapper is opened. Items that are
  // not objects are passed over silently, and an object without a "data" list visits nothing.
  const Value list = value.isObject() ? memberOf(value, "data") : value;
  if (!list.isArray()) return;
  for (dom::element item : dom::array(list.element)) {
    if (item.type() == Type::OBJECT) visit(Value{item, true});
  }
}

// A list that holds only texts or numbers answers false, which is what makes completedServer keep
// the reference's protocol ids, slugs and types in that case.
bool hasMapItem(const Value &value) {
  bool found = false;
  forEachMapItem(value, [&found](const Value &) { found = true; });
  return found;
}

std::vector<Value> mapItems(const Value &value) {
  std::vector<Value> items;
  forEachMapItem(value, [&items](const Value &item) { items.push_back(item); });
  return items;
}

// The items of intList and stringList.
template <typename Visit>
void forEachListItem(const Value &value, Visit visit) {
  // A single value is handled like a list of one, so "protocol_types": "x" and ["x"] give the same
  // result. A missing value is visited too, so the visitor must reject it, as the callers do
  // through intOf and textIn.
  if (value.isArray()) {
    for (dom::element item : dom::array(value.element)) visit(Value{item, true});
  } else {
    visit(value);
  }
}

// --- Records ----------------------------------------------------------------------------

// The members of one object that the mapping reads, found in one pass over it.
template <size_t N>
struct Members {
  std::array<Value, N> values;
  // Turns false as soon as the object has any member, even one whose name is not in the list. It
  // tells an object without members, or no object at all, from one that merely lacks the members
  // read here.
  bool empty = true;

  const Value &operator[](size_t key) const { return values[key]; }
};

// The position of each name in its list, found by length and first character before the
// whole name is compared: most keys a summary repeats differ in one of those.
template <size_t N>
class KeyTable {
 public:
  // Keeps a reference to the names, so the array must outlive the table. The tables in this file
  // use namespace-level constants.
  explicit KeyTable(const std::array<std::string_view, N> &names) : names_(names) {
    for (auto &row : first_) row.fill(kNone);
    // Names that share a length and first character are chained through next_. Going backwards
    // puts the lowest position at the head. In the region list "server_groups" (13) and
    // "servers_count" (7) both have 13 characters and begin with 's': 13 is stored first, then 7
    // takes the slot and points on to 13. Looking up "server_groups" tries 7, fails the comparison
    // and finds 13.
    for (size_t key = N; key-- > 0;) {
      const std::string_view name = names[key];
      uint8_t &slot = first_[std::min(name.size(), kLengths - 1)][slotOf(name)];
      next_[key] = slot;
      slot = static_cast<uint8_t>(key);
    }
  }

  // The name's position, or N.
  size_t find(std::string_view key) const {
    // An empty key has no first character to look up and matches none of the names, so it is
    // reported as not found at once.
    if (key.empty()) return N;
    for (uint8_t at = first_[std::min(key.size(), kLengths - 1)][slotOf(key)]; at != kNone;
         at = next_[at]) {
      if (names_[at] == key) return at;
    }
    return N;
  }

 private:
  // Names of 31 characters or more share the last row. That costs only extra comparisons, since
  // find compares the whole name before it answers.
  static constexpr size_t kLengths = 32;
  // Marks the end of a chain, so no name may have position 255. Positions are stored in a uint8_t,
  // which limits a list to 255 names.
  static constexpr uint8_t kNone = 0xff;
  static size_t slotOf(std::string_view name) {
    // The six bits kept give 0 to 63, the width of a row in first_. Different characters may fall
    // into the same slot, which the full comparison in find sorts out.
    return name.empty() ? 0 : static_cast<unsigned char>(name[0]) & 0x3f;
  }

  const std::array<std::string_view, N> &names_;
  std::array<std::array<uint8_t, 64>, kLengths> first_;
  std::array<uint8_t, N> next_;
};

template <size_t N>
Members<N> readMembers(const Value &object, const KeyTable<N> &table) {
  Members<N> members;
  // A value that is missing or not an object gives a record with every member absent and `empty`
  // set, so callers pass optional members such as a server's region without testing them.
  if (!object.isObject()) return members;
  for (dom::key_value_pair field : dom::object(object.element)) {
    members.empty = false;
    // A repeated key: the last one counts.
    if (const size_t key = table.find(field.key); key < N) {
      members.values[key] = Value{field.value, true};
    }
  }
  return members;
}

// For short name lists written at the call. A KeyTable would have to fill its 32 by 64 slots each
// time it was built, so the few names are compared one after another instead. The names are needed
// only during the call.
template <size_t N>
Members<N> readMembers(const Value &object, const std::array<std::string_view, N> &names) {
  Members<N> members;
  if (!object.isObject()) return members;
  for (dom::key_value_pair field : dom::object(object.element)) {
    members.empty = false;
    for (size_t key = 0; key < N; ++key) {
      if (names[key] == field.key) {
        members.values[key] = Value{field.value, true};
        break;
      }
    }
  }
  return members;
}

namespace server {
// The enumerators are positions in kNames, so both lists must keep the same order and change
// together; a name out of place would be read as another member. `count` has to stay last, as it
// sizes the record. The access members carry the same names as in the region and keyed lists
// because accessSourceOf looks them up by name.
enum Key : size_t {
  id,
  slug,
  serverSlug,
  name,
  region,
  regionId,
  regionSlug,
  protocols,
  protocolIds,
  protocolSlugs,
  protocolTypes,
  categories,
  group,
  serverGroup,
  locationGroup,
  groupId,
  groupSlug,
  groupName,
  canConnect,
  guestAllowed,
  reason,
  access,
  accessPolicy,
  count
};
constexpr std::array<std::string_view, count> kNames = {
    "id",           "slug",           "server_slug",    "name",
    "region",       "region_id",      "region_slug",    "protocols",
    "protocol_ids", "protocol_slugs", "protocol_types", "categories",
    "group",        "server_group",   "location_group", "group_id",
    "group_slug",   "group_name",     "can_connect",    "guest_allowed",
    "reason",       "access",         "access_policy"};
// Built on first use; the language makes the initialisation of a local static safe between
// threads. From then on the table is only read, so all chunks share it without a lock.
inline const KeyTable<count> &table() {
  static const KeyTable<count> keys(kNames);
  return keys;
}
}  // namespace server
using ServerRecord = Members<server::count>;

namespace region {
// Kept in the same order as kNames below, like the server list. Both `groupName` and
// `serverGroupName` are read, since regionGroups takes either as the name of a flat group.
enum Key : size_t {
  id,
  slug,
  countryCode,
  countryName,
  name,
  cityName,
  healthyServersCount,
  serversCount,
  servers,
  protocolTypes,
  connectFilters,
  categories,
  groups,
  serverGroups,
  group,
  serverGroup,
  locationGroup,
  serverGroupName,
  groupName,
  serverGroupSlug,
  serverGroupId,
  groupSlug,
  groupId,
  canConnect,
  guestAllowed,
  reason,
  access,
  accessPolicy,
  count
};
constexpr std::array<std::string_view, count> kNames = {"id",
                                                        "slug",
                                                        "country_code",
                                                        "country_name",
                                                        "name",
                                                        "city_name",
                                                        "healthy_servers_count",
                                                        "servers_count",
                                                        "servers",
                                                        "protocol_types",
                                                        "connect_filters",
                                                        "categories",
                                                        "groups",
                                                        "server_groups",
                                                        "group",
                                                        "server_group",
                                                        "location_group",
                                                        "server_group_name",
                                                        "group_name",
                                                        "server_group_slug",
                                                        "server_group_id",
                                                        "group_slug",
                                                        "group_id",
                                                        "can_connect",
                                                        "guest_allowed",
                                                        "reason",
                                                        "access",
                                                        "access_policy"};
inline const KeyTable<count> &table() {
  static const KeyTable<count> keys(kNames);
  return keys;
}
}  // namespace region
using RegionRecord = Members<region::count>;

namespace keyed {
// Also used by ServerKeys to read the region object inside a server, of which it needs only the id
// and slug.
enum Key : size_t {
  id,
  slug,
  name,
  isActive,
  canConnect,
  guestAllowed,
  reason,
  access,
  accessPolicy,
  count
};
constexpr std::array<std::string_view, count> kNames = {
    "id",     "slug",   "name",         "is_active", "can_connect", "guest_allowed",
    "reason", "access", "access_policy"};
inline const KeyTable<count> &table() {
  static const KeyTable<count> keys(kNames);
  return keys;
}
}  // namespace keyed
// A group or a category object.
using KeyedRecord = Members<keyed::count>;

namespace protocol {
// Order matters beyond matching kNames. The six entries from `slug` to `description` must follow
// ProtocolFacts' text order without a gap, because text indexes are worked out as the distance
// from `slug`. `access` must stay directly before `count`, since loops over the plain members stop
// at it, and each position before it must fit a bit of ProtocolRecord::present.
enum Key : size_t {
  id,
  slug,
  name,
  protocolType,
  configFormat,
  category,
  description,
  preference,
  sortOrder,
  access,
  count
};
constexpr std::array<std::string_view, count> kNames = {
    "id",       "slug",        "name",       "protocol_type", "config_format",
    "category", "description", "preference", "sort_order",    "access"};
inline const KeyTable<count> &table() {
  static const KeyTable<count> keys(kNames);
  return keys;
}
}  // namespace protocol

// The can-connect, guest-allowed and reason members of an access tag source.
struct AccessSource {
  Value canConnect;
  Value guestAllowed;
  Value reason;
  Value access;
  Value accessPolicy;
};

// The second argument only names the enum whose positions are used; its value is ignored. It must
// be the enum the record was read with, since the compiler accepts any record large enough and
// would then pick up other members.
template <typename Record, typename Keys>
AccessSource accessSourceOf(const Record &record, Keys) {
  return AccessSource{record[Keys::canConnect], record[Keys::guestAllowed], record[Keys::reason],
                      record[Keys::access], record[Keys::accessPolicy]};
}

// A region server: a reference completed from the payload server it names, key by key as
// mergeRegionServerReference completes it.
ServerRecord completedServer(const ServerRecord &reference, const ServerRecord *full) {
  // A reference that names no payload server, or one without members, is used just as it is.
  if (full == nullptr || full->empty) return reference;
  const bool fullHasProtocolObjects = hasMapItem((*full)[server::protocols]);
  const bool fullHasCategoryList = (*full)[server::categories].isArray();
  ServerRecord merged;
  merged.empty = false;
  // Three rules apply in order. Protocol objects and a category list of the payload server win
  // outright. A member the reference does not have comes from the payload server. A member the
  // reference does have stays, except that an empty group, region, protocols or categories gives
  // way. So "name": null in the reference stays null, while "group": {} is replaced by the payload
  // server's group.
  for (size_t key = 0; key < server::count; ++key) {
    Value &value = merged.values[key];
    if (fullHasProtocolObjects) {
      if (key == server::protocols) {
        value = (*full)[key];
        continue;
      }
      // Left absent on purpose: once the payload server brings full protocol objects, the
      // reference's ids, slugs and types would otherwise be collected again beside them and could
      // add protocols the full server does not list.
      if (key == server::protocolIds || key == server::protocolSlugs ||
          key == server::protocolTypes) {
        continue;
      }
    }
    if (fullHasCategoryList && key == server::categories) {
      value = (*full)[key];
      continue;
    }
    const Value &own = reference[key];
    if (!own.present) {
      value = (*full)[key];
      continue;
    }
    // For these members an empty value means the reference did not fill them in. It is replaced
    // only when the payload server has the key at all; otherwise the reference's own empty value
    // is kept.
    const bool completed = key == server::protocols || key == server::categories ||
                           key == server::serverGroup || key == server::group ||
                           key == server::locationGroup || key == server::region;
    value = completed && isEmptyValue(own) && (*full)[key].present ? (*full)[key] : own;
  }
  return merged;
}

// --- Protocols ----------------------------------------------------------------------------

// One protocol object as the mapping reads it. A region's protocols merge their members.
struct ProtocolRecord {
  // One bit per protocol::Key below `access`. A bit says that the key was there, not that it could
  // be read: {"slug": null} sets the slug's bit but leaves its text unset, and takeMissing will
  // then not fill the slug in from another record.
  uint32_t present = 0;
  std::optional<int64_t> id;
  // In ProtocolFacts' order: slug, name, protocol_type, config_format, category, description.
  std::array<std::optional<std::string_view>, ProtocolFacts::textCount> texts;
  std::optional<int64_t> preferenceRank;
  std::optional<int64_t> sortOrder;
  // The access member when it is a non-empty object.
  const Json *access = nullptr;

  bool has(size_t key) const { return (present & (1u << key)) != 0; }
  // An explicit preference rank beats the sort order even when it is higher: rank 20 with sort
  // order 1 counts as 20.
  int64_t rank() const {
    return preferenceRank ? *preferenceRank : sortOrder.value_or(kUnrankedProtocol);
  }
  const std::optional<std::string_view> &text(ProtocolFacts::Text which) const {
    return texts[which];
  }

  ProtocolFacts facts() const {
    ProtocolFacts facts;
    facts.id = id;
    for (size_t i = 0; i < ProtocolFacts::textCount; ++i) {
      if (texts[i]) facts.texts[i].emplace(*texts[i]);
    }
    // Only the pointer is passed on. The access itself is owned by a ProtocolContent or by the
    // chunk's mergedAccess, so the facts are good only while the ChunkContext exists.
    facts.access = access;
    return facts;
  }

  // The members of `addition` this record does not have (its access apart).
  void takeMissing(const ProtocolRecord &addition) {
    // Goes by the presence bits, so the first record's values win over the addition's. With {"id":
    // 3, "name": "A"} and {"id": 3, "name": "B", "sort_order": 2} the name stays "A" and the sort
    // order becomes 2. The access is left to the collector, which merges it rather than choosing
    // one side.
    for (size_t key = 0; key < protocol::access; ++key) {
      if (has(key) || !addition.has(key)) continue;
      present |= 1u << key;
      if (key == protocol::id) {
        id = addition.id;
      } else if (key == protocol::preference) {
        preferenceRank = addition.preferenceRank;
      } else if (key == protocol::sortOrder) {
        sortOrder = addition.sortOrder;
      } else {
        // The distance from `slug` is the text's index: `name` is key 2 and `slug` is key 1, so
        // the name sits at texts[1].
        texts[key - protocol::slug] = addition.texts[key - protocol::slug];
      }
    }
  }
};

// A distinct protocol object of the document: the summary repeats a few protocols on every
// server, and each is read, encoded and told apart once per chunk.
struct ProtocolContent {
  ProtocolRecord record;
  std::unique_ptr<Json> access;
  // A handle into the parsed document, used to compare later objects with this one and to build
  // `whole` when it is needed.
  dom::element element;
  // Whether merging it into a copy of itself changes nothing.
  bool settles = false;
  // Null until ChunkContext::encoded is first asked for it; then it points at the encoding held by
  // the context's tags.
  const Encoded *encoded = nullptr;
  // The object as the ordered document holds it, for comparing with another content.
  mutable std::unique_ptr<Json> whole;

  const Json &asJson() const {
    // Built on first demand, as most lookups are settled by comparing pointers. There is no lock:
    // a content belongs to one ChunkContext, and a chunk runs on one thread.
    if (!whole) whole = std::make_unique<Json>(jsonOfElement(element));
    return *whole;
  }
};

// FNV-1a: the texts hashed here are a few bytes long, too short to pay for a call.
size_t textHash(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return static_cast<size_t>(hash);
}

// A hash of the value's type and content, members in order.
size_t hashOf(dom::element element) {
  // Mixes each value into the running hash so that order counts, which fits sameValue: two values
  // it calls the same also hash the same. The hash only narrows the search, and a clash between
  // different values does no harm because ChunkContext::content compares them afterwards.
  auto combine = [](size_t hash, size_t value) {
    return hash ^ (value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2));
  };
  const Type type = element.type();
  size_t hash = static_cast<size_t>(type);
  switch (type) {
    case Type::OBJECT:
      for (dom::key_value_pair field : dom::object(element)) {
        hash = combine(hash, textHash(field.key));
        hash = combine(hash, hashOf(field.value));
      }
      break;
    case Type::ARRAY:
      for (dom::element item : dom::array(element)) hash = combine(hash, hashOf(item));
      break;
    case Type::STRING:
      hash = combine(hash, textHash(std::string_view(element)));
      break;
    case Type::INT64:
      hash = combine(hash, static_cast<size_t>(int64_t(element)));
      break;
    case Type::UINT64:
      hash = combine(hash, static_cast<size_t>(uint64_t(element)));
      break;
    case Type::DOUBLE:
      hash = combine(hash, std::hash<double>{}(double(element)));
      break;
    case Type::BOOL:
      hash = combine(hash, bool(element) ? 1 : 0);
      break;
    case Type::NULL_VALUE:
      break;
  }
  return hash;
}

// Whether two values are written the same: same types, members in the same order.
bool sameValue(dom::element a, dom::element b) {
  // Stricter than equality of meaning. {"id":1,"slug":"a"} and {"slug":"a","id":1} count as
  // different, and so do 1 and 1.0. The price is a second cache entry, while two objects that
  // would be written differently are never taken for one.
  const Type type = a.type();
  if (type != b.type()) return false;
  switch (type) {
    case Type::OBJECT: {
      const dom::object left(a);
      const dom::object right(b);
      auto l = left.begin();
      auto r = right.begin();
      for (; l != left.end() && r != right.end(); ++l, ++r) {
        if (l.key() != r.key() || !sameValue(l.value(), r.value())) return false;
      }
      // Both must have run out together; otherwise an object that merely begins with the members
      // of the other would pass as the same.
      return l == left.end() && r == right.end();
    }
    case Type::ARRAY: {
      const dom::array left(a);
      const dom::array right(b);
      auto l = left.begin();
      auto r = right.begin();
      for (; l != left.end() && r != right.end(); ++l, ++r) {
        if (!sameValue(*l, *r)) return false;
      }
      return l == left.end() && r == right.end();
    }
    case Type::STRING:
      return std::string_view(a) == std::string_view(b);
    case Type::INT64:
      return int64_t(a) == int64_t(b);
    case Type::UINT64:
      return uint64_t(a) == uint64_t(b);
    case Type::DOUBLE: {
      const double left(a);
      const double right(b);
      // Compares the bits, so 0.0 and -0.0 are told apart, as they are written differently.
      return std::memcmp(&left, &right, sizeof left) == 0;
    }
    case Type::BOOL:
      return bool(a) == bool(b);
    case Type::NULL_VALUE:
      return true;
  }
  return false;
}

// What the workers of one chunk share.
class ChunkContext {
 public:
  // Returns the cached reading of an object written the same, or reads it now. The reference stays
  // valid for the life of the context, even as the map grows, because each content is allocated on
  // its own; server lists and collector entries keep pointers to it.
  const ProtocolContent &content(const Value &object) {
    const size_t hash = hashOf(object.element);
    auto [first, last] = contents_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
      if (sameValue(it->second->element, object.element)) return *it->second;
    }
    ProtocolContent &content =
        *contents_.emplace(hash, std::make_unique<ProtocolContent>())->second;
    content.element = object.element;
    const Members<protocol::count> members = readMembers(object, protocol::table());
    ProtocolRecord &record = content.record;
    for (size_t key = 0; key < protocol::access; ++key) {
      if (members[key].present) record.present |= 1u << key;
    }
    record.id = intOf(members[protocol::id]);
    for (size_t i = 0; i < ProtocolFacts::textCount; ++i) {
      // Relies on the protocol keys from `slug` on being in the order of ProtocolFacts' texts. A
      // text made from a number is kept in this context's arena, which is why a content cannot be
      // shared with another chunk.
      record.texts[i] = textIn(members[protocol::slug + i], arena);
    }
    record.preferenceRank = intOf(memberOf(members[protocol::preference], "rank"));
    record.sortOrder = intOf(members[protocol::sortOrder]);
    // An empty access object is treated like none, so record.access is either null or an object
    // with members.
    if (members[protocol::access].isObject() && !isEmptyObject(members[protocol::access])) {
      content.access = std::make_unique<Json>(jsonOfElement(members[protocol::access].element));
      record.access = content.access.get();
    }
    // Worked out once here so that the collector can skip later repeats of this object without
    // merging anything. A protocol without an access asks the question about a null value.
    content.settles = accessMergesIntoItselfUnchanged(record.access ? *record.access : Json());
    return content;
  }

  const Encoded &encoded(const ProtocolContent &content) {
    if (content.encoded == nullptr) {
      // Encoded once and remembered, since the same protocol usually appears on many servers. The
      // pointer relies on the reference that encode returns staying valid as long as `tags`. The
      // cast is sound because contents are created non-const in this class.
      const_cast<ProtocolContent &>(content).encoded = &tags.encode(content.record.facts());
    }
    return *content.encoded;
  }

  ProtocolTagContext tags;
  TextArena arena;
  // Accesses that merging made, kept while the chunk's profiles are written.
  std::deque<Json> mergedAccess;

 private:
  // A multimap, because two different contents may share a hash and both must be kept.
  std::unordered_multimap<size_t, std::unique_ptr<ProtocolContent>> contents_;
};

// The payload's protocols by id and slug (the last one wins) and by lower-cased type (the
// first one stays).
struct PayloadProtocols {
  std::unordered_map<int64_t, Value> byId;
  std::unordered_map<std::string, Value> bySlug;
  std::unordered_map<std::string, Value> byType;

  // Runs on one thread before the regions are mapped; after that the maps are only read, so chunks
  // can look things up without a lock. Keys are copied into strings of their own, and one protocol
  // may be entered in all three maps.
  PayloadProtocols(const std::vector<Value> &protocols, TextArena &arena) {
    for (const Value &object : protocols) {
      const Members<protocol::count> members = readMembers(object, protocol::table());
      // Assignment lets a later protocol with the same id or slug replace the earlier one, whereas
      // try_emplace below keeps the first protocol of a type.
      if (std::optional<int64_t> id = intOf(members[protocol::id])) byId[*id] = object;
      if (auto slug = textIn(members[protocol::slug], arena)) bySlug[std::string(*slug)] = object;
      if (auto type = textIn(members[protocol::protocolType], arena)) {
        byType.try_emplace(toLowerAscii(*type), object);
      }
    }
  }

  template <typename Map, typename Key>
  static const Value *find(const Map &map, const Key &key) {
    auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
  }
};

// A region's protocols, one entry per identity key, repeats merged into the first.
class ProtocolCollector {
 public:
  explicit ProtocolCollector(ChunkContext &context) : context_(context) {}

  // A protocol object of the document.
  void add(const ProtocolContent &content) { add(content.record, &content); }
  // A protocol made of an id, slug or type alone.
  void add(const ProtocolRecord &record) { add(record, nullptr); }

  size_t size() const { return entries_.size(); }
  const ProtocolRecord &record(size_t index) const { return entries_[index].record; }
  // To be called once everything has been added, since a later merge would change the entry behind
  // it. An entry no merge has touched reuses the encoding cached with its content, and a merged or
  // made-up one is encoded from its own facts.
  const Encoded &encoded(size_t index) {
    Entry &entry = entries_[index];
    return entry.unchanged != nullptr ? context_.encoded(*entry.unchanged)
                                      : context_.tags.encode(entry.record.facts());
  }

 private:
  // The two pointers answer different questions. After a merge `unchanged` is null, because the
  // entry no longer equals a single object, but `settledBy` may be set, because adding that same
  // object again would have no effect.
  struct Entry {
    ProtocolRecord record;
    // The content the entry still equals, when no merge changed it.
    const ProtocolContent *unchanged = nullptr;
    // The content whose repeat would change nothing.
    const ProtocolContent *settledBy = nullptr;
  };

  void add(const ProtocolRecord &record, const ProtocolContent *content) {
    size_t *position = nullptr;
    bool inserted = false;
    // Identity goes by id, else slug, else lower-cased type, and a record with none of them is
    // dropped. Records are compared only within the same kind of key: {"id": 3, "slug": "a"} and
    // {"slug": "a"} become two entries, as the first is filed under 3 and the second under
    // "slug:a".
    if (record.id) {
      auto [slot, isNew] = byId_.try_emplace(*record.id, 0);
      position = &slot->second;
      inserted = isNew;
    } else {
      std::string key;
      if (const auto &slug = record.text(ProtocolFacts::slug)) {
        // The prefixes keep a slug and a type with the same text apart, as both are stored in
        // byText_.
        key = "slug:";
        key.append(*slug);
      } else if (const auto &type = record.text(ProtocolFacts::protocolType)) {
        key = "type:" + toLowerAscii(*type);
      } else {
        return;
      }
      auto [slot, isNew] = byText_.try_emplace(std::move(key), 0);
      position = &slot->second;
      inserted = isNew;
    }
    if (inserted) {
      *position = entries_.size();
      // The first record of a key is stored as it came. `settledBy` is set only if the content
      // would survive a merge with itself unchanged; otherwise the first repeat has to go through
      // the merge below.
      entries_.push_back(
          Entry{record, content, content != nullptr && content->settles ? content : nullptr});
      return;
    }
    Entry &entry = entries_[*position];
    // The usual case in a large summary: the same protocol on the next server, recognised by its
    // pointer. Comparing the Json catches contents that are cached separately but compare equal,
    // such as ones that differ only in 1 and 1.0.
    if (entry.settledBy != nullptr && content != nullptr &&
        (entry.settledBy == content || entry.settledBy->asJson() == content->asJson())) {
      return;
    }
    // Must be read before the access is set below. If the entry had no access and simply takes
    // over the new one, a repeat would still merge that access with itself and might rewrite it,
    // so the entry is not settled yet. The next repeat does that merge and settles it.
    const bool accessMerges = record.access == nullptr || entry.record.access != nullptr;
    entry.record.takeMissing(record);
    if (record.access != nullptr) {
      if (entry.record.access == nullptr) {
        entry.record.access = record.access;
      } else {
        // The merged access goes into the context's deque, whose elements stay put as it grows, so
        // pointers held by other entries and by this one remain valid until the chunk ends.
        entry.record.access = &context_.mergedAccess.emplace_back(
            mergeProtocolAccessPayload(*entry.record.access, *record.access));
      }
    }
    entry.unchanged = nullptr;
    entry.settledBy = content != nullptr && accessMerges ? content : nullptr;
  }

  ChunkContext &context_;
  std::vector<Entry> entries_;
  std::unordered_map<int64_t, size_t> byId_;
  std::unordered_map<std::string, size_t> byText_;
};

// The lowest rank, the earliest among equals; `count` is never zero.
template <typename RankAt>
size_t preferredIndex(size_t count, RankAt rankAt) {
  // rankAt(0) is called without a check, hence the need for at least one item: serverProfile is
  // called only with protocols, and regionProfile tests for an empty list first. The strict
  // comparison keeps the earlier of two equals, so ranks 5, 2, 2 give index 1.
  size_t best = 0;
  int64_t bestRank = rankAt(0);
  for (size_t i = 1; i < count; ++i) {
    const int64_t rank = rankAt(i);
    if (rank < bestRank) {
      best = i;
      bestRank = rank;
    }
  }
  return best;
}

// --- Payload servers --------------------------------------------------------------------

// What the index of payload servers reads of each, read beside the server's record.
struct ServerKeys {
  std::optional<int64_t> id;
  std::optional<std::string_view> slug;
  std::optional<int64_t> regionId;
  std::optional<std::string_view> regionSlug;

  ServerKeys() = default;
  ServerKeys(const ServerRecord &server, TextArena &arena)
      : id(intOf(server[server::id])), slug(textIn(server[server::slug], arena)) {
    // The nested region object is asked first, and the flat region_id and region_slug fill in each
    // value it lacks. Id and slug are decided separately, so one may come from the object and the
    // other from the flat key. Slug texts made from numbers live in the given arena, which must
    // therefore outlive these keys.
    const KeyedRecord region = readMembers(server[server::region], keyed::table());
    regionId = intOf(region[keyed::id]);
    if (!regionId) regionId = intOf(server[server::regionId]);
    regionSlug = textIn(region[keyed::slug], arena);
    if (!regionSlug) regionSlug = textIn(server[server::regionSlug], arena);
  }
};

// `records` and `keys` run in parallel, and the maps hold positions in them. Nothing may be added
// or reordered once the indexing has begun, as regions also keep pointers to the records. The maps
// keyed by views lean on the texts in `arenas` and in the parsed document.
struct PayloadServers {
  std::vector<ServerRecord> records;
  std::vector<ServerKeys> keys;
  // One per chunk of the records, for the texts their keys made.
  std::deque<TextArena> arenas;
  std::unordered_map<int64_t, size_t> byId;
  std::unordered_map<std::string_view, size_t> bySlug;
  std::unordered_map<int64_t, std::vector<size_t>> byRegionId;
  std::unordered_map<std::string_view, std::vector<size_t>> byRegionSlugWithoutId;
  std::unordered_map<std::string_view, std::vector<size_t>> byRegionSlug;

  // The maps are built apart, so that each can be built on a thread of its own.
  static constexpr size_t kIndexParts = 4;
  // Each part writes only its own maps and reads `keys`, so the parts can run at the same time
  // without a lock. A new map needs a part of its own or a place inside one existing part, with
  // kIndexParts kept in step.
  void index(size_t part) {
    switch (part) {
      case 0:
        byId.reserve(records.size());
        for (size_t position = 0; position < records.size(); ++position) {
          // Positions go up, so the last server with an id replaces earlier ones; the slug map
          // below works the same way.
          if (const std::optional<int64_t> &id = keys[position].id) byId[*id] = position;
        }
        break;
      case 1:
        bySlug.reserve(records.size());
        for (size_t position = 0; position < records.size(); ++position) {
          if (const auto &slug = keys[position].slug) bySlug[*slug] = position;
        }
        break;
      case 2:
        for (size_t position = 0; position < records.size(); ++position) {
          if (const auto &regionId = keys[position].regionId) {
            // Positions are appended in rising order here and in the slug maps. matching depends
            // on that when it merges two of these lists.
            byRegionId[*regionId].push_back(position);
          }
        }
        break;
      default:
        for (size_t position = 0; position < records.size(); ++position) {
          const ServerKeys &key = keys[position];
          if (!key.regionSlug) continue;
          byRegionSlug[*key.regionSlug].push_back(position);
          if (!key.regionId) byRegionSlugWithoutId[*key.regionSlug].push_back(position);
        }
        break;
    }
  }

  template <typename Map, typename Key>
  static const std::vector<size_t> *positions(const Map &map, const Key &key) {
    auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
  }

  // The payload servers of a region without references, in payload order.
  std::vector<const ServerRecord *> matching(std::optional<int64_t> regionId,
                                             std::optional<std::string_view> regionSlug) const {
    const std::vector<size_t> *first = nullptr;
    const std::vector<size_t> *second = nullptr;
    // A region with an id takes the servers with that region id, plus those without a region id
    // whose region slug fits. For region id 4 with slug "fra", a server with region id 5 and slug
    // "fra" is left out, while one with only the slug "fra" is taken. A region without an id goes
    // by slug alone, whatever the server's region id.
    if (regionId) {
      first = positions(byRegionId, *regionId);
      if (regionSlug) second = positions(byRegionSlugWithoutId, *regionSlug);
    } else if (regionSlug) {
      first = positions(byRegionSlug, *regionSlug);
    }
    static const std::vector<size_t> none;
    const std::vector<size_t> &a = first ? *first : none;
    const std::vector<size_t> &b = second ? *second : none;
    std::vector<const ServerRecord *> result;
    result.reserve(a.size() + b.size());
    size_t i = 0;
    size_t j = 0;
    // Merges two rising lists to restore payload order: {0, 5} and {2} give 0, 2, 5. No server can
    // be in both, since the second list holds only servers that have no region id.
    while (i < a.size() || j < b.size()) {
      if (j == b.size() || (i < a.size() && a[i] < b[j])) {
        result.push_back(&records[a[i++]]);
      } else {
        result.push_back(&records[b[j++]]);
      }
    }
    return result;
  }
};

// --- Tags ---------------------------------------------------------------------------------

void writeAccessTags(TagWriter &writer, std::span<const AccessSource> sources, TextArena &arena) {
  // The position where this call's access tags begin, handed to each addOnce below. It has to be
  // taken before the first of them is written.
  const size_t first = writer.size();
  auto readSource = [&](const Value &canConnectValue, const Value &guestAllowedValue,
                        const Value &reasonValue) {
    if (std::optional<bool> canConnect = boolOf(canConnectValue)) {
      writer.addOnce(first, tags::kCanConnect, *canConnect ? "true" : "false");
    }
    if (std::optional<bool> guestAllowed = boolOf(guestAllowedValue)) {
      writer.addOnce(first, tags::kGuestAllowed, *guestAllowed ? "true" : "false");
    }
    if (std::optional<std::string_view> reason = textIn(reasonValue, arena)) {
      writer.addOnce(first, tags::kAccessReason, *reason);
    }
  };
  // Sources are read in the order given, and each source's own members come before those in its
  // access and access_policy objects. Callers put the most specific source first: the server
  // before its region, or the region before its groups and servers.
  for (const AccessSource &source : sources) {
    readSource(source.canConnect, source.guestAllowed, source.reason);
    for (const Value *nested : {&source.access, &source.accessPolicy}) {
      if (!nested->isObject()) continue;
      const Members<3> members = readMembers(
          *nested, std::array<std::string_view, 3>{"can_connect", "guest_allowed", "reason"});
      readSource(members[0], members[1], members[2]);
    }
  }
}

void writeConnectFilterTags(TagWriter &writer, const Value &filters, TextArena &arena) {
  enum Key : size_t {
    selectionMode,
    regionId,
    regionSlug,
    serverId,
    serverSlug,
    serverCategoryId,
    serverCategorySlug,
    protocolId,
    protocolSlug,
    count
  };
  // The names have to follow the order of Key above, because the enumerators index the result.
  // Filters that are missing or not an object leave all members absent.
  const Members<count> members = readMembers(
      filters, std::array<std::string_view, count>{
                   "selection_mode", "region_id", "region_slug", "server_id", "server_slug",
                   "server_category_id", "server_category_slug", "protocol_id", "protocol_slug"});
  writer.add(tags::kFilterSelectionMode, textIn(members[selectionMode], arena));
  writer.add(tags::kFilterRegionId, intOf(members[regionId]));
  writer.add(tags::kFilterRegionSlug, textIn(members[regionSlug], arena));
  writer.add(tags::kFilterServerId, intOf(members[serverId]));
  writer.add(tags::kFilterServerSlug, textIn(members[serverSlug], arena));
  writer.add(tags::kFilterServerCategoryId, intOf(members[serverCategoryId]));
  writer.add(tags::kFilterServerCategorySlug, textIn(members[serverCategorySlug], arena));
  writer.add(tags::kFilterProtocolId, intOf(members[protocolId]));
  writer.add(tags::kFilterProtocolSlug, textIn(members[protocolSlug], arena));
}

std::optional<std::string> regionLabelOf(const RegionRecord &region, std::string_view countryCode,
                                         TextArena &arena) {
  // The city with the country code gives "Berlin, DE", and without a code just "Berlin". Without a
  // city the region's name is used alone, and with neither there is no label.
  if (std::optional<std::string_view> city = textIn(region[region::cityName], arena)) {
    std::string label(*city);
    if (!countryCode.empty()) label.append(", ").append(countryCode);
    return label;
  }
  if (auto name = textIn(region[region::name], arena)) return std::string(*name);
  return std::nullopt;
}

std::string countryCodeOf(const RegionRecord &region, TextArena &arena) {
  // Upper-cased so that " de " and "DE" give the same code. A missing code becomes an empty text,
  // which regionLabelOf checks for.
  return toUpperAscii(textIn(region[region::countryCode], arena).value_or(""));
}

std::string joinedId(std::string_view prefix, std::string_view rest) {
  std::string id(prefix);
  id.append(rest);
  return id;
}

// What every exact-server profile of one region takes from the region.
struct RegionFacts {
  // Built once per region and copied into each of its server profiles, which saves writing the
  // same tags for every server. The body needs the country code, city and name, so these are
  // initialised before it.
  RegionFacts(const RegionRecord &region, TextArena &arena)
      : countryCode(countryCodeOf(region, arena)),
        cityName(textIn(region[region::cityName], arena)),
        regionName(textIn(region[region::name], arena)) {
    TagWriter writer(6);
    writer.add(tags::kRegionId, intOf(region[region::id]));
    writer.add(tags::kRegionSlug, textIn(region[region::slug], arena));
    writer.add(tags::kRegionName, regionName);
    writer.add(tags::kCountryName, regionName);
    writer.add(tags::kRegionCity, cityName);
    writer.add(tags::kRegionLabel, regionLabelOf(region, countryCode, arena));
    regionTags = writer.take();
  }

  std::string countryCode;
  // May view a text in the arena passed to the constructor, as may regionName, so these facts must
  // not outlive the chunk's context.
  std::optional<std::string_view> cityName;
  std::optional<std::string_view> regionName;
  domain::TagList regionTags;
};

// Calls `visit` with each active category of a server that has a slug, in order.
template <typename Visit>
void forEachServerCategory(const ServerRecord &server, TextArena &arena, Visit visit) {
  forEachMapItem(server[server::categories], [&](const Value &object) {
    const KeyedRecord category = readMembers(object, keyed::table());
    // Only an explicit false hides a category. Comparing the optional with false leaves a missing
    // or unreadable is_active counting as active.
    if (boolOf(category[keyed::isActive]) == false) return;
    if (std::optional<std::string_view> slug = textIn(category[keyed::slug], arena)) {
      visit(category, *slug);
    }
  });
}

domain::VpnProfile serverProfile(const ServerRecord &server, const RegionRecord &region,
                                 const RegionFacts &regionFacts,
                                 const std::vector<const ProtocolContent *> &protocols,
                                 bool categoryOnly, ChunkContext &context) {
  // `protocols` must not be empty, because a default protocol is always picked from it; both
  // callers skip servers without protocol objects.
  TextArena &arena = context.arena;
  std::vector<const Encoded *> encoded;
  encoded.reserve(protocols.size());
  for (const ProtocolContent *content : protocols) encoded.push_back(&context.encoded(*content));
  // `encoded` runs parallel to `protocols`, so the index of the best rank also picks the matching
  // encoding. That protocol supplies the default tags and the profile's protocol.
  const Encoded &defaultEncoded = *encoded[preferredIndex(
      protocols.size(), [&](size_t i) { return protocols[i]->record.rank(); })];

  const std::optional<int64_t> serverId = intOf(server[server::id]);
  const std::optional<std::string_view> serverSlug = textIn(server[server::slug], arena);
  const std::optional<std::string_view> serverName = textIn(server[server::name], arena);
  const std::string name(serverName.value_or("Corvane server"));

  TagWriter writer(context.tags.scratchTags);
  writeServerHeadTags(writer, categoryOnly, serverId, serverSlug, name);
  writer.bare(regionFacts.regionTags);
  writer.bare(defaultEncoded.exactDefaultTags);

  Value group;
  // The first of these members that is an object counts; a "group" that is a plain text does not
  // stop the search. The region's group is asked only when the server has none.
  for (size_t key : {server::group, server::serverGroup, server::locationGroup}) {
    if (server[key].isObject()) {
      group = server[key];
      break;
    }
  }
  if (!group.present && region[region::group].isObject()) group = region[region::group];
  const KeyedRecord groupMembers = readMembers(group, keyed::table());
  // Name, slug and id fall back separately, so they may come from different places: a group {"id":
  // 7} on a server with group_name "EU" gives the name "EU" and the id 7. The name can finally be
  // the region's country name or its own name, whereas slug and id stay unset if no group key
  // supplies them.
  std::optional<std::string_view> groupName = textIn(groupMembers[keyed::name], arena);
  if (!groupName) groupName = textIn(server[server::groupName], arena);
  for (size_t key : {region::groupName, region::countryName, region::name}) {
    if (groupName) break;
    groupName = textIn(region[key], arena);
  }
  std::optional<std::string_view> groupSlug = textIn(groupMembers[keyed::slug], arena);
  if (!groupSlug) groupSlug = textIn(server[server::groupSlug], arena);
  if (!groupSlug) groupSlug = textIn(region[region::groupSlug], arena);
  std::optional<int64_t> groupId = intOf(groupMembers[keyed::id]);
  if (!groupId) groupId = intOf(server[server::groupId]);
  if (!groupId) groupId = intOf(region[region::groupId]);
  writer.add(tags::kGroupName, groupName);
  writer.add(tags::kGroupSlug, groupSlug);
  writer.add(tags::kGroupId, groupId);

  const AccessSource accessSources[] = {accessSourceOf(server, server::Key{}),
                                        accessSourceOf(region, region::Key{})};
  writeAccessTags(writer, accessSources, arena);

  std::optional<std::string_view> primaryCategory;
  forEachServerCategory(server, arena, [&](const KeyedRecord &category, std::string_view slug) {
    writer.add(tags::kCategorySlug, slug);
    std::optional<std::string_view> categoryName = textIn(category[keyed::name], arena);
    writer.add(tags::kCategoryName, categoryName.value_or(slug));
    // The first active category with a slug becomes the primary one; later ones only add their own
    // tags.
    if (!primaryCategory) primaryCategory = slug;
  });
  writer.add(tags::kPrimaryCategorySlug, primaryCategory);
  writeAvailableProtocolTags(writer, encoded, context.tags);

  // Slug, else id, else a slug made from the name: slug "de-1" gives "backend-server-de-1", and id
  // 12 alone gives "backend-server-12". Profiles are later told apart by this id, so two servers
  // with neither slug, id nor name would both become "backend-server-server" and only the first
  // would be kept.
  std::optional<std::string> idPart = serverSlug ? std::optional<std::string>(*serverSlug)
                                      : serverId
                                          ? std::optional<std::string>(std::to_string(*serverId))
                                      : serverName ? stableSlug(*serverName)
                                                   : std::nullopt;
  std::string city(regionFacts.cityName     ? *regionFacts.cityName
                   : regionFacts.regionName ? *regionFacts.regionName
                                            : serverName.value_or("Corvane"));
  return catalogueProfile(joinedId("backend-server-", idPart.value_or("server")), name,
                          defaultEncoded.protocol, regionFacts.countryCode, std::move(city),
                          writer.take());
}

// The protocol objects of a server, each read once per chunk.
std::vector<const ProtocolContent *> serverProtocols(const ServerRecord &server,
                                                     ChunkContext &context) {
  std::vector<const ProtocolContent *> protocols;
  // Objects written the same share one content, so the list may hold the same pointer twice. The
  // pointers are good while the context exists.
  forEachMapItem(server[server::protocols],
                 [&](const Value &object) { protocols.push_back(&context.content(object)); });
  return protocols;
}

// A group candidate of a region: an object of the summary, or the group its flat keys make.
struct GroupCandidate {
  std::string_view key;
  std::optional<std::string_view> name;
  std::optional<std::string_view> slug;
  std::optional<int64_t> id;
  AccessSource access;
};

// Objects by key (slug, else id text, else name), the first of each key.
class KeyedCollector {
 public:
  // Also records the key, so it must be asked once for each object, and only when a new one will
  // be added. Slugs, ids and names share one set: a group with slug "7" and a later one with only
  // the id 7 count as the same. The keys are views and must outlive the collector.
  bool isNew(std::string_view key) {
    for (std::string_view seen : seen_) {
      if (seen == key) return false;
    }
    seen_.push_back(key);
    return true;
  }

 private:
  std::vector<std::string_view> seen_;
};

std::optional<std::string_view> keyOf(const KeyedRecord &object, TextArena &arena) {
  std::optional<std::string_view> key = textIn(object[keyed::slug], arena);
  // The id is taken as text here, so an id such as "eu-1" still serves as a key although intOf
  // cannot read it.
  if (!key) key = textIn(object[keyed::id], arena);
  if (!key) key = textIn(object[keyed::name], arena);
  return key;
}

std::vector<GroupCandidate> regionGroups(const RegionRecord &region,
                                         const std::vector<const ServerRecord *> &servers,
                                         TextArena &arena) {
  std::vector<GroupCandidate> groups;
  KeyedCollector collector;
  // The order of the calls below decides which object represents a key: the region's lists, its
  // own group, its flat keys, then its servers. A server's group with a key already seen adds
  // nothing, not even members the first one lacked.
  auto addObject = [&](const Value &object) {
    const KeyedRecord group = readMembers(object, keyed::table());
    if (group.empty) return;
    std::optional<std::string_view> key = keyOf(group, arena);
    if (!key || !collector.isNew(*key)) return;
    groups.push_back(GroupCandidate{*key, textIn(group[keyed::name], arena),
                                    textIn(group[keyed::slug], arena), intOf(group[keyed::id]),
                                    accessSourceOf(group, keyed::Key{})});
  };
  forEachMapItem(region[region::groups], addObject);
  forEachMapItem(region[region::serverGroups], addObject);
  for (size_t key : {region::group, region::serverGroup, region::locationGroup}) {
    if (region[key].isObject()) {
      addObject(region[key]);
      break;
    }
  }
  std::optional<std::string_view> flatName = textIn(region[region::serverGroupName], arena);
  if (!flatName) flatName = textIn(region[region::groupName], arena);
  // Flat keys make a group only when they give a name; a slug or id alone does not. The group's
  // access members stay absent, so it adds nothing to the access tags.
  if (flatName) {
    GroupCandidate built{};
    built.name = flatName;
    built.slug = textIn(region[region::serverGroupSlug], arena);
    built.id = intOf(region[region::serverGroupId]);
    // The id's text is put into the arena because the key is a view that the collector and the
    // candidate keep; a temporary string would be gone after this statement.
    std::string_view key = built.slug ? *built.slug
                           : built.id ? arena.keep(std::to_string(*built.id))
                                      : *flatName;
    if (collector.isNew(key)) {
      built.key = key;
      groups.push_back(built);
    }
  }
  for (const ServerRecord *server : servers) {
    for (size_t key : {server::group, server::serverGroup, server::locationGroup}) {
      if ((*server)[key].isObject()) {
        addObject((*server)[key]);
        break;
      }
    }
  }
  return groups;
}

struct CategoryCandidate {
  std::optional<std::string_view> slug;
  std::optional<std::string_view> name;
};

std::vector<CategoryCandidate> regionCategories(const RegionRecord &region,
                                                const std::vector<const ServerRecord *> &servers,
                                                TextArena &arena) {
  std::vector<CategoryCandidate> categories;
  KeyedCollector collector;
  auto addAll = [&](const Value &list) {
    forEachMapItem(list, [&](const Value &object) {
      const KeyedRecord category = readMembers(object, keyed::table());
      if (boolOf(category[keyed::isActive]) == false) return;
      // Unlike forEachServerCategory, a category without a slug is kept here, identified by its id
      // or name.
      std::optional<std::string_view> key = keyOf(category, arena);
      if (!key || !collector.isNew(*key)) return;
      categories.push_back(
          {textIn(category[keyed::slug], arena), textIn(category[keyed::name], arena)});
    });
  };
  // The region's categories go in first, so the region's first category becomes the primary one
  // where it has any.
  addAll(region[region::categories]);
  for (const ServerRecord *server : servers) addAll((*server)[server::categories]);
  return categories;
}

// The payload's "connection_recommendation", read once.
struct Recommendation {
  bool any = false;
  std::optional<std::string_view> slug;
  std::optional<int64_t> id;
  std::optional<std::string_view> countryCode;

  Recommendation(const Value &object, TextArena &arena) {
    // A missing or empty recommendation leaves `any` false, and no region matches it.
    if (!object.isObject() || isEmptyObject(object)) return;
    any = true;
    const Value recommendedRegion = memberOf(object, "region");
    const Value serverRegion = memberOf(memberOf(object, "server"), "region");
    // Looks in the recommendation itself, then in its region, then in its server's region.
    // memberOf returns an absent value for a missing step, so the chain needs no checks; the id
    // below follows the same path.
    slug = textIn(memberOf(object, "region_slug"), arena);
    if (!slug) slug = textIn(memberOf(recommendedRegion, "slug"), arena);
    if (!slug) slug = textIn(memberOf(serverRegion, "slug"), arena);
    id = intOf(memberOf(object, "region_id"));
    if (!id) id = intOf(memberOf(recommendedRegion, "id"));
    if (!id) id = intOf(memberOf(serverRegion, "id"));
    countryCode = textIn(memberOf(object, "country_code"), arena);
  }

  bool matches(const RegionRecord &region, TextArena &arena) const {
    if (!any) return false;
    std::optional<std::string_view> regionSlug = textIn(region[region::slug], arena);
    // The first kind of key that both sides have decides, also when it says no. A region with slug
    // "fra" and id 4 does not match a recommendation with slug "ams" and id 4, because the ids are
    // never reached.
    if (regionSlug && slug) return *regionSlug == *slug;
    std::optional<int64_t> regionId = intOf(region[region::id]);
    if (regionId && id) return *regionId == *id;
    if (std::optional<std::string_view> country = textIn(region[region::countryCode], arena)) {
      return countryCode && toUpperAscii(*country) == toUpperAscii(*countryCode);
    }
    return false;
  }
};

// `serverContents` are the protocol objects of each of `servers`.
domain::VpnProfile regionProfile(
    const RegionRecord &region, const PayloadProtocols &payloadProtocols, bool recommended,
    const std::vector<const ServerRecord *> &servers,
    const std::vector<std::vector<const ProtocolContent *>> &serverContents,
    ChunkContext &context) {
  TextArena &arena = context.arena;
  ProtocolCollector collector(context);
  // An id, slug or type that names a payload protocol adds that whole object. Otherwise the record
  // holding just that one value is added, so a region may offer a protocol the payload does not
  // describe.
  auto addIndexed = [&](const Value *indexed, ProtocolRecord madeUp) {
    if (indexed != nullptr) {
      collector.add(context.content(*indexed));
    } else {
      collector.add(madeUp);
    }
  };
  auto addType = [&](std::string_view type) {
    ProtocolRecord madeUp;
    // The presence bit has to be set along with the value: takeMissing goes by the bits and would
    // otherwise neither keep this value nor pass it on.
    madeUp.present = 1u << protocol::protocolType;
    madeUp.texts[ProtocolFacts::protocolType] = type;
    addIndexed(PayloadProtocols::find(payloadProtocols.byType, toLowerAscii(type)), madeUp);
  };
  // Within a server the order is objects, ids, slugs, types, and the region's own types come after
  // all servers. The first record of a key keeps its values and repeats only fill gaps, so full
  // objects take precedence over values that merely name a protocol.
  for (size_t index = 0; index < servers.size(); ++index) {
    const ServerRecord &server = *servers[index];
    for (const ProtocolContent *content : serverContents[index]) collector.add(*content);
    forEachListItem(server[server::protocolIds], [&](const Value &item) {
      std::optional<int64_t> id = intOf(item);
      if (!id) return;
      ProtocolRecord madeUp;
      madeUp.present = 1u << protocol::id;
      madeUp.id = id;
      addIndexed(PayloadProtocols::find(payloadProtocols.byId, *id), madeUp);
    });
    forEachListItem(server[server::protocolSlugs], [&](const Value &item) {
      std::optional<std::string_view> slug = textIn(item, arena);
      if (!slug) return;
      ProtocolRecord madeUp;
      madeUp.present = 1u << protocol::slug;
      madeUp.texts[ProtocolFacts::slug] = slug;
      addIndexed(PayloadProtocols::find(payloadProtocols.bySlug, std::string(*slug)), madeUp);
    });
    forEachListItem(server[server::protocolTypes], [&](const Value &item) {
      if (std::optional<std::string_view> type = textIn(item, arena)) addType(*type);
    });
  }
  std::optional<std::string_view> firstRegionType;
  forEachListItem(region[region::protocolTypes], [&](const Value &item) {
    std::optional<std::string_view> type = textIn(item, arena);
    if (!type) return;
    if (!firstRegionType) firstRegionType = type;
    addType(*type);
  });

  std::vector<const Encoded *> encoded;
  encoded.reserve(collector.size());
  // Taken only now that nothing more is added, as a merge would make an earlier encoding out of
  // date. The positions match the collector's, which the choice of the default below relies on.
  for (size_t i = 0; i < collector.size(); ++i) encoded.push_back(&collector.encoded(i));
  const Encoded *defaultEncoded = nullptr;
  // A region without any protocol still gets a profile, so its default is encoded from facts made
  // up here instead of picking from an empty list.
  if (!encoded.empty()) {
    defaultEncoded = encoded[preferredIndex(collector.size(),
                                            [&](size_t i) { return collector.record(i).rank(); })];
  } else {
    ProtocolFacts fallback;
    if (firstRegionType) fallback.texts[ProtocolFacts::protocolType].emplace(*firstRegionType);
    defaultEncoded = &context.tags.encode(fallback);
  }

  const std::optional<std::string_view> slug = textIn(region[region::slug], arena);
  const std::optional<int64_t> idNumber = intOf(region[region::id]);
  const std::optional<std::string> id =
      idNumber ? std::optional<std::string>(std::to_string(*idNumber)) : std::nullopt;
  const std::optional<std::string_view> cityName = textIn(region[region::cityName], arena);
  const std::optional<std::string_view> regionName = textIn(region[region::name], arena);
  // City, else region name, else slug, else id. The text is never empty, as each source counts
  // only when it holds something.
  const std::string displayName = cityName     ? std::string(*cityName)
                                  : regionName ? std::string(*regionName)
                                  : slug       ? std::string(*slug)
                                  : id         ? *id
                                               : "Corvane location";
  const std::string countryCode = countryCodeOf(region, arena);

  TagWriter writer(context.tags.scratchTags);
  writer.bare(tags::kBackend);
  writer.add(tags::kLocationKind, tags::kLocationKindRegion);
  writer.add(tags::kSelection, "auto");
  if (recommended) writer.bare(tags::kRecommended);
  writeConnectFilterTags(writer, region[region::connectFilters], arena);

  writer.add(tags::kRegionId, idNumber);
  writer.add(tags::kRegionSlug, slug);
  std::optional<std::string_view> countryName = textIn(region[region::countryName], arena);
  if (!countryName) countryName = regionName;
  writer.add(tags::kRegionName, countryName);
  writer.add(tags::kCountryName, countryName);
  writer.add(tags::kRegionCity, cityName);
  writer.add(tags::kRegionLabel, regionLabelOf(region, countryCode, arena));
  writer.add(tags::kLocationName, displayName);

  // The region's own count wins even when it differs from the number of servers resolved here;
  // that number is used only when the count is missing or unreadable. A count of zero or less
  // writes no tag.
  const int64_t serversCount =
      intOf(region[region::serversCount]).value_or(static_cast<int64_t>(servers.size()));
  if (serversCount > 0) writer.add(tags::kServersCount, std::to_string(serversCount));
  writer.add(tags::kHealthyServersCount, intOf(region[region::healthyServersCount]));
  writer.bare(defaultEncoded->defaultTags);

  const std::vector<GroupCandidate> groups = regionGroups(region, servers, arena);
  for (const GroupCandidate &group : groups) {
    writer.add(tags::kGroupName, group.name);
    writer.add(tags::kGroupSlug, group.slug);
    writer.add(tags::kGroupId, group.id);
  }
  std::vector<AccessSource> accessSources;
  accessSources.reserve(1 + groups.size() + servers.size());
  // The region speaks first, then its groups, then its servers, and writeAccessTags reads them in
  // that order.
  accessSources.push_back(accessSourceOf(region, region::Key{}));
  for (const GroupCandidate &group : groups) accessSources.push_back(group.access);
  for (const ServerRecord *server : servers) {
    accessSources.push_back(accessSourceOf(*server, server::Key{}));
  }
  writeAccessTags(writer, accessSources, arena);

  const std::vector<CategoryCandidate> categories = regionCategories(region, servers, arena);
  for (const CategoryCandidate &category : categories) {
    writer.add(tags::kCategorySlug, category.slug);
    writer.add(tags::kCategoryName, category.name);
  }
  if (!categories.empty()) writer.add(tags::kPrimaryCategorySlug, categories.front().slug);
  writeAvailableProtocolTags(writer, encoded, context.tags);

  // Slug, else id, else a slug of the display name: a region with slug "fra" becomes
  // "backend-region-fra". The prefix keeps it apart from a server with the same slug.
  std::optional<std::string> idPart = slug ? std::optional<std::string>(*slug)
                                      : id ? id
                                           : stableSlug(displayName);
  return catalogueProfile(joinedId("backend-region-", idPart.value_or("region")), displayName,
                          defaultEncoded->protocol, countryCode, displayName, writer.take());
}

// --- The two forms ------------------------------------------------------------------------

// Runs `body(begin, end)` over [0, count) in chunks on the group, and waits.
template <typename Body>
void forChunks(WorkerGroup &workers, size_t count, size_t chunk, Body body) {
  // Returns without submitting anything, so an empty input never has to wait on the group.
  if (count == 0) return;
  chunk = std::max<size_t>(1, chunk);
  // Rounds up so that the remainder gets a chunk: 10 items in chunks of 4 make three, [0, 4), [4,
  // 8) and [8, 10).
  const size_t chunks = (count + chunk - 1) / chunk;
  // Lives on this stack frame, and the tasks refer to it and to `body`. The function must
  // therefore not return before the count reaches zero, which helpUntil at the end waits for.
  std::atomic<size_t> pending{chunks};
  for (size_t index = chunks; index-- > 0;) {
    workers.submit(
        [&, index] {
          // Counts down in a destructor, so a body that leaves by an exception still counts as
          // finished; otherwise the wait below would never end. Bodies run at the same time and
          // may write only to the slots of their own range.
          struct Done {
            std::atomic<size_t> &pending;
            ~Done() { pending.fetch_sub(1); }
          } done{pending};
          body(index * chunk, std::min(count, (index + 1) * chunk));
        },
        true);
  }
  workers.helpUntil(pending);
}

// The first profile of each id, in order: a set of views of the ids, each with its hash,
// which can be worked out on the threads that made the profiles.
class ProducedIds {
 public:
  // Room for at most `most` ids.
  explicit ProducedIds(size_t most) : slots_(std::bit_ceil(std::max<size_t>(16, 2 * most))) {}

  // insert expects the hash of exactly this function. Passing another one would let the same id in
  // twice.
  static size_t hashOf(std::string_view id) { return std::hash<std::string_view>{}(id); }

  bool insert(std::string_view id, size_t hash) {
    // The size is a power of two at least twice the number of ids, so the mask stands in for a
    // modulo and a free slot always ends the search. Room for 100 ids gives 256 slots. Inserting
    // more ids than announced could fill the table and keep the loop running for ever.
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot &slot = slots_[at];
      if (!slot.used) {
        slot = Slot{hash, id, true};
        return true;
      }
      // The cheap hash comparison rules out most other ids before the texts are compared. A
      // refused id is not stored, so its text may be destroyed afterwards.
      if (slot.hash == hash && slot.id == id) return false;
    }
  }

 private:
  struct Slot {
    size_t hash = 0;
    std::string_view id;
    bool used = false;
  };
  std::vector<Slot> slots_;
};

std::vector<domain::VpnProfile> profilesFromServerRecords(const std::vector<Value> &servers,
                                                          WorkerGroup &workers, size_t chunk) {
  // One slot per server, filled by position: chunks write to separate elements without a lock, and
  // the payload's order survives. Servers without protocol objects leave their slot empty.
  std::vector<std::optional<domain::VpnProfile>> mapped(servers.size());
  forChunks(workers, servers.size(), chunk, [&](size_t begin, size_t end) {
    // The context ends with the chunk, so a finished profile has to own its texts and tags rather
    // than view the arena.
    ChunkContext context;
    for (size_t i = begin; i < end; ++i) {
      const ServerRecord server = readMembers(servers[i], server::table());
      const std::vector<const ProtocolContent *> protocols = serverProtocols(server, context);
      if (protocols.empty()) continue;
      const RegionRecord region = server[server::region].isObject()
                                      ? readMembers(server[server::region], region::table())
                                      : RegionRecord{};
      mapped[i] = serverProfile(server, region, RegionFacts(region, context.arena), protocols,
                                false, context);
    }
  });
  // Views of the ids in `profiles`, which is never reallocated.
  std::vector<domain::VpnProfile> profiles;
  profiles.reserve(servers.size());
  ProducedIds produced(mapped.size());
  for (std::optional<domain::VpnProfile> &profile : mapped) {
    if (!profile) continue;
    profiles.push_back(std::move(*profile));
    const std::string_view id = profiles.back().id;
    // Removing a duplicate again is harmless, because a refused id was not stored and the set
    // holds no view of the profile that goes.
    if (!produced.insert(id, ProducedIds::hashOf(id))) profiles.pop_back();
  }
  return profiles;
}

std::vector<domain::VpnProfile> profilesFromRegionRecords(const std::vector<Value> &regions,
                                                          const Value &payload,
                                                          WorkerGroup &workers, size_t chunk) {
  PayloadServers payloadServers;
  const std::vector<Value> serverObjects = mapItems(memberOf(payload, "servers"));
  // Sized before the chunks start, so that each writes its own elements and the addresses stay
  // fixed for the pointers that the regions take later.
  payloadServers.records.resize(serverObjects.size());
  payloadServers.keys.resize(serverObjects.size());
  // The chunk size must not be zero, as this divides below. With chunks of 4, 100 servers are read
  // in chunks of 32 and need four arenas.
  const size_t serverChunk = chunk * 8;
  payloadServers.arenas.resize((serverObjects.size() + serverChunk - 1) / serverChunk);
  forChunks(workers, serverObjects.size(), serverChunk, [&](size_t begin, size_t end) {
    // The chunk starting at server 64 gets arena 2. This works only because forChunks is given the
    // same chunk size the arenas were counted with; sharing an arena between threads would break
    // its deque.
    TextArena &arena = payloadServers.arenas[begin / serverChunk];
    for (size_t i = begin; i < end; ++i) {
      payloadServers.records[i] = readMembers(serverObjects[i], server::table());
      payloadServers.keys[i] = ServerKeys(payloadServers.records[i], arena);
    }
  });
  // May start only when all keys have been read, which the wait inside the previous forChunks
  // ensures. In the same way, the regions below are not begun before all index parts are complete.
  forChunks(workers, PayloadServers::kIndexParts, 1, [&payloadServers](size_t begin, size_t end) {
    for (size_t part = begin; part < end; ++part) payloadServers.index(part);
  });
  // Filled on this thread only and merely read once the region chunks run, since a TextArena has
  // no lock. It must outlive the recommendation, whose texts may view it.
  TextArena sharedArena;
  const PayloadProtocols payloadProtocols(mapItems(memberOf(payload, "protocols")), sharedArena);
  const Recommendation recommendation(memberOf(payload, "connection_recommendation"), sharedArena);

  // One result per region, at the region's position. `skipped` stays true for regions without
  // healthy servers, whose profile list is then empty and must not be read from the front.
  struct Group {
    bool skipped = true;
    bool recommended = false;
    // The region's profile first, then its servers'; with the hashes of their ids.
    std::vector<domain::VpnProfile> profiles;
    std::vector<size_t> hashes;
  };
  std::vector<Group> groups(regions.size());
  forChunks(workers, regions.size(), chunk, [&](size_t begin, size_t end) {
    ChunkContext context;
    TextArena &arena = context.arena;
    for (size_t i = begin; i < end; ++i) {
      const RegionRecord region = readMembers(regions[i], region::table());
      std::optional<int64_t> healthy = intOf(region[region::healthyServersCount]);
      // Only a readable count of zero or less hides the region and all its servers; a region that
      // gives no count is still mapped.
      if (healthy && *healthy <= 0) continue;
      std::vector<const ServerRecord *> servers;
      // The region's references completed; `servers` points into it.
      std::vector<ServerRecord> completed;
      const std::vector<Value> references = mapItems(region[region::servers]);
      if (references.empty()) {
        servers =
            payloadServers.matching(intOf(region[region::id]), textIn(region[region::slug], arena));
      } else {
        // Essential, not just a saving: `servers` keeps pointers into `completed`, and a
        // reallocation while it grows would leave them dangling.
        completed.reserve(references.size());
        servers.reserve(references.size());
        for (const Value &object : references) {
          const ServerRecord reference = readMembers(object, server::table());
          const ServerRecord *full = nullptr;
          // The id is tried first. The slug is looked up only when there is no id or no payload
          // server has it, and server_slug only when the reference has no slug. If nothing is
          // found, the reference stands on its own.
          if (std::optional<int64_t> id = intOf(reference[server::id])) {
            if (auto found = payloadServers.byId.find(*id); found != payloadServers.byId.end()) {
              full = &payloadServers.records[found->second];
            }
          }
          if (full == nullptr) {
            std::optional<std::string_view> slug = textIn(reference[server::slug], arena);
            if (!slug) slug = textIn(reference[server::serverSlug], arena);
            if (slug) {
              if (auto found = payloadServers.bySlug.find(*slug);
                  found != payloadServers.bySlug.end()) {
                full = &payloadServers.records[found->second];
              }
            }
          }
          servers.push_back(&completed.emplace_back(completedServer(reference, full)));
        }
      }

      std::vector<std::vector<const ProtocolContent *>> serverContents;
      serverContents.reserve(servers.size());
      for (const ServerRecord *server : servers) {
        // Read once for each server and used twice, for the region's profile and for the server's
        // own.
        serverContents.push_back(serverProtocols(*server, context));
      }
      Group &group = groups[i];
      group.recommended = recommendation.matches(region, arena);
      group.profiles.reserve(1 + servers.size());
      // The region's profile must be the first of its group: the pass over the ids below uses the
      // front one to decide whether the whole region is kept.
      group.profiles.push_back(regionProfile(region, payloadProtocols, group.recommended, servers,
                                             serverContents, context));
      group.skipped = false;
      // A region with one server offers that server separately only when it has an active category
      // with a slug, and marks it as category-only. With two or more servers, each one that has
      // protocol objects gets an ordinary profile.
      const bool singleServer = servers.size() == 1;
      const RegionFacts regionFacts(region, arena);
      for (size_t index = 0; index < servers.size(); ++index) {
        const ServerRecord &server = *servers[index];
        const std::vector<const ProtocolContent *> &protocols = serverContents[index];
        if (protocols.empty()) continue;
        if (singleServer) {
          bool hasCategory = false;
          forEachServerCategory(server, arena,
                                [&](const KeyedRecord &, std::string_view) { hasCategory = true; });
          if (!hasCategory) continue;
        }
        group.profiles.push_back(
            serverProfile(server, region, regionFacts, protocols, singleServer, context));
      }
      // Hashing here moves that work onto the group's threads, leaving the single-threaded pass
      // below little more than lookups. The hashes stay parallel to the profiles.
      group.hashes.reserve(group.profiles.size());
      for (const domain::VpnProfile &profile : group.profiles) {
        group.hashes.push_back(ProducedIds::hashOf(profile.id));
      }
    }
  });

  // Ids are told apart in region order, as one pass meets them. The set views ids in the
  // groups, which stay in place until every id is told.
  size_t made = 0;
  for (const Group &group : groups) made += group.profiles.size();
  ProducedIds produced(made);
  struct Kept {
    Group *group;
    std::vector<bool> profiles;
    size_t count = 0;
    // Where its first kept profile goes in the result.
    size_t offset = 0;
  };
  std::vector<Kept> kept;
  kept.reserve(groups.size());
  for (Group &group : groups) {
    // `skipped` has to be tested first, because a skipped group has no front profile. A region
    // whose id was already produced is dropped together with its servers, whose ids stay free for
    // later regions.
    if (group.skipped || !produced.insert(group.profiles.front().id, group.hashes.front())) {
      continue;
    }
    Kept &entry = kept.emplace_back(Kept{&group, std::vector<bool>(group.profiles.size())});
    for (size_t i = 0; i < group.profiles.size(); ++i) {
      // The region's own id was inserted just above, and asking again would report it as a
      // duplicate, hence the exception for position 0.
      entry.profiles[i] = i == 0 || produced.insert(group.profiles[i].id, group.hashes[i]);
      if (entry.profiles[i]) ++entry.count;
    }
  }
  // Done after the ids are told apart, so the first region in payload order keeps a shared id even
  // if a later one is recommended. Both halves keep their order.
  std::stable_partition(kept.begin(), kept.end(),
                        [](const Kept &entry) { return entry.group->recommended; });
  size_t total = 0;
  // Offsets must be given after the reordering. Counts of 3, 1 and 2 give offsets 0, 3 and 4 and a
  // total of 6, so each entry has a range of its own to fill and the moves below need no lock.
  for (Kept &entry : kept) {
    entry.offset = total;
    total += entry.count;
  }
  // Moved on the group's threads: thousands of profiles took a few milliseconds on one.
  std::vector<domain::VpnProfile> result(total);
  forChunks(workers, kept.size(), chunk, [&](size_t begin, size_t end) {
    for (size_t at = begin; at < end; ++at) {
      Kept &entry = kept[at];
      size_t to = entry.offset;
      for (size_t i = 0; i < entry.group->profiles.size(); ++i) {
        if (entry.profiles[i]) result[to++] = std::move(entry.group->profiles[i]);
      }
    }
  });
  // Handed over instead of being destroyed on this thread before returning. The set of ids still
  // views texts in the groups, so it must not be used after this point. The records hold only
  // handles and views into the parsed document, and dropping those does not read it.
  freeInBackground(std::make_tuple(std::move(groups), std::move(kept), std::move(payloadServers)));
  return result;
}

}  // namespace

std::vector<domain::VpnProfile> profilesFromParsedSummary(simdjson::dom::element document,
                                                          int dataLevels, WorkerGroup &workers,
                                                          size_t chunkItems) {
  Value payload{document, true};
  for (int level = 0; level < dataLevels; ++level) {
    const Value data = memberOf(payload, "data");
    // A level without a "data" object leaves the payload where it is, so a summary that is not
    // wrapped is read just as well as a wrapped one.
    if (data.isObject()) payload = data;
  }
  const std::vector<Value> regions = mapItems(memberOf(payload, "regions"));
  // One region object is enough to choose the regions form, and the servers list then only
  // supplies and completes the regions' servers. If all regions are skipped as unhealthy the
  // result is empty; there is no return to the servers form.
  if (!regions.empty()) return profilesFromRegionRecords(regions, payload, workers, chunkItems);
  return profilesFromServerRecords(mapItems(memberOf(payload, "servers")), workers, chunkItems * 8);
}

std::vector<domain::VpnProfile> profilesFromSummary(const Json &document) {
  // Written out and read back by the parser of received summaries, so a stored or small
  // summary is mapped by the same records as a large one. The thread's parser holds no
  // document of its callers': its documents are built into ordered ones and let go.
  const simdjson::padded_string text(document.dump(-1, ' ', false, Json::error_handler_t::replace));
  simdjson::dom::element root;
  // A text the parser refuses gives an empty list, which callers cannot tell from a summary
  // without profiles.
  if (threadJsonParser().parse(text).get(root) != simdjson::SUCCESS) return {};
  // Spread as a received summary of its size is.
  const size_t threads = WorkerGroup::threadsFor(text.size(), 256 * 1024);
  WorkerGroup workers(threads);
  // More threads mean smaller chunks, so that the work spreads evenly: no extra threads give
  // chunks of 64, three give 16, and from fifteen on the lower limit of 4 applies. One "data"
  // level is opened if there is one.
  return profilesFromParsedSummary(root, 1, workers, std::max<size_t>(4, 64 / (threads + 1)));
}

}  // namespace corvane::api
