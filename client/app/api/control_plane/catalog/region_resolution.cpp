/*
 * Works out which servers, protocols, groups and categories belong to a region of the control
 * plane's payload. PayloadServerIndex and PayloadProtocolIndex make the payload searchable;
 * resolveRegionServers uses the first to pair each server reference of a region with its full
 * server, and RegionServer reads such a pair as one object. The protocol, group and category
 * functions then walk those servers and gather entries without repeats. The "Refs" functions and
 * the indexes refer to JSON held elsewhere, which must outlive them, while the functions returning
 * vectors of Json make copies.
 */
#include "client/app/api/control_plane/catalog/region_resolution.h"

#include <deque>
#include <unordered_set>

#include "client/app/api/control_plane/catalog/control_plane_catalog.h"
#include "client/vpn_domain/whitespace.h"

namespace corvane::api {

// Predicts whether mergeAccessInto(access, access) would leave the object as it is, without doing
// the merge. {"can_connect":false,"reason":"plan"} stays the same, but {"can_connect":true} would
// gain a null reason and so gives false. It must follow any change to mergeAccessInto.
bool accessMergesIntoItselfUnchanged(const Json &access) {
  if (!access.is_object() || access.empty()) return true;
  bool allows = false;
  for (const char *key : {"can_connect", "guest_allowed"}) {
    const Json *value = findMember(access, key);
    if (value == nullptr) continue;
    std::optional<bool> allowance = boolOf(*value);
    // The merge writes allowances back as real booleans, so a value that boolOf reads from another
    // type would change.
    if (allowance && !value->is_boolean()) return false;
    allows = allows || allowance == true;
  }
  // Once either allowance is true the merge sets "reason" to null, which changes nothing only if
  // it is there and null already.
  if (!allows) return true;
  const Json *reason = findMember(access, "reason");
  return reason != nullptr && reason->is_null();
}

namespace {

// The nested region object takes precedence over the flat "region_id"; serverRegionSlug follows
// the same order, so both describe the same source where it is complete.
std::optional<int64_t> serverRegionId(const Json &server) {
  std::optional<int64_t> id = readInt(asMap(member(server, "region")), "id");
  return id ? id : readInt(server, "region_id");
}

std::optional<std::string> serverRegionSlug(const Json &server) {
  std::optional<std::string> slug = readString(asMap(member(server, "region")), "slug");
  return slug ? slug : readString(server, "region_slug");
}

// Missing, null, an empty list, an empty object or a blank text.
bool isEmptyValue(const Json &value) {
  if (value.is_null()) return true;
  if (value.is_array() || value.is_object()) return value.empty();
  if (value.is_string()) return domain::isBlank(value.get_ref<const std::string &>());
  // Numbers and booleans count as values, so 0 and false in a reference are not replaced from the
  // full server.
  return false;
}

// True wins over false, and false over unknown: false with nothing gives false, and only two
// unknowns stay unknown.
std::optional<bool> mergeAllowance(std::optional<bool> first, std::optional<bool> second) {
  if (first == true || second == true) return true;
  if (first == false || second == false) return false;
  return std::nullopt;
}

void mergeProtocolPayloadInto(Json &entry, const Json &addition);

// Merging a protocol adds only keys the entry lacks, apart from "access", so the access object
// alone decides whether merging it into itself changes anything.
bool mergesIntoItselfUnchanged(const Json &protocol) {
  return accessMergesIntoItselfUnchanged(asMap(member(protocol, "access")));
}

// Adds protocol objects one identity key at a time, merging repeats. An entry
// refers to the first object of its key until a merge changes it: most regions
// list the same protocol objects on every server.
class ProtocolCollector {
 public:
  // `lasting` says that `protocol` outlives the collector (it lives in the
  // document), so that it can be referred to and a repeat of it recognised.
  void add(const Json &protocol, bool lasting) {
    auto [position, inserted] = insertKey(protocol);
    // A protocol without an identity key cannot be matched with others and is dropped.
    if (position == nullptr) return;
    // A new slot was created holding 0 and now gets the index its entry is about to take: the
    // third distinct key gets 2.
    if (inserted) {
      *position = entries_.size();
      Entry &entry = entries_.emplace_back();
      // A protocol that is not lasting may be a temporary of the caller, so the entry needs its
      // own copy at once.
      entry.protocol = lasting ? &protocol : ownCopy(entry, protocol);
      entry.settledBy = lasting && mergesIntoItselfUnchanged(protocol) ? &protocol : nullptr;
      return;
    }
    Entry &entry = entries_[*position];
    // Merging an addition a second time in a row changes nothing once its access
    // has been merged (not merely copied) into the entry.
    if (entry.settledBy != nullptr &&
        (entry.settledBy == &protocol || *entry.settledBy == protocol)) {
      return;
    }
    // Must be worked out before the merge, which may give the entry an access object. If the entry
    // has none, the addition's is only copied, and a second merge could still change it:
    // {"can_connect":true} would then gain "reason":null. Such an addition is not recorded as
    // settled.
    const bool accessMerges = asMap(member(protocol, "access")).empty() ||
                              !asMap(member(*entry.protocol, "access")).empty();
    // Up to here the entry may refer to an object in the document, which must not be modified, so
    // the merge works on a copy.
    if (entry.own == nullptr) ownCopy(entry, *entry.protocol);
    mergeProtocolPayloadInto(*entry.own, protocol);
    entry.settledBy = lasting && accessMerges ? &protocol : nullptr;
  }

  // The entries, referring into the added objects and into `owned`.
  JsonMapList take(std::deque<Json> &owned) {
    // Swapping moves no elements, so the entries' pointers to their copies remain valid. The
    // returned list refers into `owned`, which the caller has to keep as long as the list.
    owned.swap(owned_);
    JsonMapList result;
    result.reserve(entries_.size());
    for (const Entry &entry : entries_) result.emplace_back(*entry.protocol);
    return result;
  }

 private:
  struct Entry {
    const Json *protocol = nullptr;
    // The entry's own copy, once it has one.
    Json *own = nullptr;
    // The addition whose repeated merge is known to change nothing, or null when that is not
    // known. It must point to a lasting object, as add() compares later protocols with it.
    const Json *settledBy = nullptr;
  };

  // Repoints the entry to the copy as well, so that take() hands out the merged object rather than
  // the one first added.
  Json *ownCopy(Entry &entry, const Json &protocol) {
    entry.own = &owned_.emplace_back(protocol);
    entry.protocol = entry.own;
    return entry.own;
  }

  // The identity key's slot, as protocolIdentityKey reads it, and whether it is
  // new; nullptr for a protocol without one.
  std::pair<size_t *, bool> insertKey(const Json &protocol) {
    // An integer id is looked up as a number, which spares building a text key; the other identity
    // keys go to `byText_`.
    if (std::optional<int64_t> id = readInt(protocol, "id")) {
      auto [slot, inserted] = byId_.try_emplace(*id, 0);
      return {&slot->second, inserted};
    }
    std::optional<std::string> key = protocolIdentityKey(protocol);
    if (!key) return {nullptr, false};
    auto [slot, inserted] = byText_.try_emplace(std::move(*key), 0);
    return {&slot->second, inserted};
  }

  std::vector<Entry> entries_;
  // Stable addresses: entries refer to their merged copies.
  std::deque<Json> owned_;
  // The maps hold indexes rather than pointers, because `entries_` may move its elements as it
  // grows.
  std::unordered_map<int64_t, size_t> byId_;
  std::unordered_map<std::string, size_t> byText_;
};

// Collects objects by key (slug, else id text, else name), first of each key. A
// region has few groups and categories, so a flat list of keys does.
class KeyedCollector {
 public:
  // The three kinds of key share one list, so the slug "eu" of one object and the name "eu" of
  // another count as the same. An object with none of them is dropped. The object is referred to,
  // not copied, so it must outlive the result.
  void add(const Json &object) {
    std::optional<JsonText> key = readText(object, "slug");
    if (!key) key = readText(object, "id");
    if (!key) key = readText(object, "name");
    if (!key) return;
    for (const std::string &seen : seen_) {
      if (seen == key->view()) return;
    }
    seen_.push_back(key->str());
    result_.emplace_back(object);
  }

  JsonMapList take() { return std::move(result_); }

 private:
  JsonMapList result_;
  std::vector<std::string> seen_;
};

// Detaches the objects from the document, so the result can outlive it.
std::vector<Json> copies(const JsonMapList &objects) {
  return std::vector<Json>(objects.begin(), objects.end());
}

// Merges two ascending position lists so that the servers come out in payload order: [0, 3] and
// [1] give servers 0, 1 and 3. A null list counts as empty. The lists must not share a position,
// or that server would appear twice.
JsonMapList mergeSortedPositions(const JsonMapList &servers, const std::vector<size_t> *first,
                                 const std::vector<size_t> *second) {
  JsonMapList result;
  static const std::vector<size_t> none;
  const std::vector<size_t> &a = first ? *first : none;
  const std::vector<size_t> &b = second ? *second : none;
  result.reserve(a.size() + b.size());
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i] < b[j])) {
      result.push_back(servers[a[i++]]);
    } else {
      result.push_back(servers[b[j++]]);
    }
  }
  return result;
}

template <typename Map, typename Key>
const typename Map::mapped_type *lookup(const Map &map, const Key &key) {
  auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

// The maps hold pointers to objects, so this removes the extra level that lookup() adds and gives
// null for a missing key.
template <typename Map, typename Key>
const Json *lookupObject(const Map &map, const Key &key) {
  const Json *const *found = lookup(map, key);
  return found ? *found : nullptr;
}

}  // namespace

// The order of `keys` is the order of preference. Members of another type are passed over, but an
// empty object counts as found.
const Json *firstObjectMember(const Json &object, std::initializer_list<const char *> keys) {
  for (const char *key : keys) {
    const Json &value = member(object, key);
    if (value.is_object()) return &value;
  }
  return nullptr;
}

// When servers repeat an id or slug, findById and findBySlug give the last one, while the region
// lists keep every position. Positions are added in ascending order, as mergeSortedPositions
// requires.
PayloadServerIndex::PayloadServerIndex(const JsonMapList &servers) : servers_(servers) {
  for (size_t position = 0; position < servers_.size(); ++position) {
    const Json &server = servers_[position];
    if (std::optional<int64_t> id = readInt(server, "id")) byId_[*id] = &server;
    if (std::optional<std::string> slug = readString(server, "slug")) bySlug_[*slug] = &server;
    std::optional<int64_t> regionId = serverRegionId(server);
    std::optional<std::string> regionSlug = serverRegionSlug(server);
    if (regionId) byRegionId_[*regionId].push_back(position);
    if (regionSlug) {
      byRegionSlug_[*regionSlug].push_back(position);
      // Kept apart so that matching() can add servers known only by slug without also taking those
      // whose region id says otherwise.
      if (!regionId) byRegionSlugWithoutId_[*regionSlug].push_back(position);
    }
  }
}

const Json *PayloadServerIndex::findById(int64_t id) const {
  return lookupObject(byId_, id);
}

const Json *PayloadServerIndex::findBySlug(const std::string &slug) const {
  return lookupObject(bySlug_, slug);
}

// For a region with id 3 and slug "de", a server with region id 3 matches whatever its slug, one
// with only the slug "de" matches too, and one with region id 4 and slug "de" does not. A region
// with neither id nor slug matches nothing.
JsonMapList PayloadServerIndex::matching(const Json &region) const {
  std::optional<int64_t> regionId = readInt(region, "id");
  std::optional<std::string> regionSlug = readString(region, "slug");
  if (regionId) {
    // Servers with a region id match by id alone; the others fall back to slugs.
    return mergeSortedPositions(servers_, lookup(byRegionId_, *regionId),
                                regionSlug ? lookup(byRegionSlugWithoutId_, *regionSlug) : nullptr);
  }
  // Without a region id there is nothing to contradict the slug, so servers that do have a region
  // id are included.
  if (regionSlug)
    return mergeSortedPositions(servers_, lookup(byRegionSlug_, *regionSlug), nullptr);
  return {};
}

PayloadProtocolIndex::PayloadProtocolIndex(const JsonMapList &protocols) {
  for (const Json &protocol : protocols) {
    if (std::optional<int64_t> id = readInt(protocol, "id")) byId_[*id] = &protocol;
    if (std::optional<std::string> slug = readString(protocol, "slug")) bySlug_[*slug] = &protocol;
    if (std::optional<std::string> type = readString(protocol, "protocol_type")) {
      // The first protocol of a type is kept, unlike ids and slugs, where the last one wins. Types
      // are stored lower-cased, so findByType needs a lower-cased argument.
      byType_.try_emplace(toLowerAscii(*type), &protocol);
    }
  }
}

const Json *PayloadProtocolIndex::findById(int64_t id) const {
  return lookupObject(byId_, id);
}

const Json *PayloadProtocolIndex::findBySlug(const std::string &slug) const {
  return lookupObject(bySlug_, slug);
}

const Json *PayloadProtocolIndex::findByType(const std::string &lowerCasedType) const {
  return lookupObject(byType_, lowerCasedType);
}

// Applies the rule of PayloadServerIndex::matching to a single pair: ids decide when both sides
// have one, even if the slugs agree, and slugs are compared otherwise.
bool serverMatchesRegion(const Json &server, const Json &region) {
  std::optional<int64_t> regionId = readInt(region, "id");
  std::optional<int64_t> serverRegion = serverRegionId(server);
  if (regionId && serverRegion) return *regionId == *serverRegion;
  std::optional<std::string> regionSlug = readString(region, "slug");
  std::optional<std::string> serverSlug = serverRegionSlug(server);
  if (regionSlug && serverSlug) return *regionSlug == *serverSlug;
  return false;
}

// The reference's values win over the full server's, with three exceptions handled below: protocol
// objects, category lists and empty values. RegionServer::get applies the same rules without
// building the object, so the two have to change together.
Json mergeRegionServerReference(const Json &reference, const Json *fullServer) {
  if (fullServer == nullptr || !fullServer->is_object() || fullServer->empty()) return reference;
  Json merged = *fullServer;
  if (!reference.is_object()) return merged;
  for (const auto &[key, value] : reference.items()) merged[key] = value;
  // The merged object starts as the full server, so only keys the reference
  // wrote over need the full server's value back.
  const Json &fullProtocols = member(*fullServer, "protocols");
  // Once the full server has protocol objects they are the whole answer. The id, slug and type
  // lists are removed whichever side they came from, so that regionProtocolRefs does not add
  // protocols from them as well.
  if (!asMapList(fullProtocols).empty()) {
    if (reference.contains("protocols")) merged["protocols"] = fullProtocols;
    merged.erase("protocol_ids");
    merged.erase("protocol_slugs");
    merged.erase("protocol_types");
  }
  const Json &fullCategories = member(*fullServer, "categories");
  // An empty category list on the full server also wins, since only its being an array is checked.
  if (fullCategories.is_array() && reference.contains("categories")) {
    merged["categories"] = fullCategories;
  }
  for (const char *key :
       {"protocols", "categories", "server_group", "group", "location_group", "region"}) {
    // An empty value in the reference does not hide the full server's: with "region":{} in the
    // reference, the full server's region is put back. contains() is asked first because
    // operator[] on a const object requires the key to exist.
    if (reference.contains(key) && isEmptyValue(reference[key]) && fullServer->contains(key)) {
      merged[key] = (*fullServer)[key];
    }
  }
  return merged;
}

namespace {

// These are the keys of the last loop in mergeRegionServerReference; get() relies on the two lists
// being equal.
bool isCompletedKey(std::string_view key) {
  return key == "protocols" || key == "categories" || key == "server_group" || key == "group" ||
         key == "location_group" || key == "region";
}

bool isReferenceProtocolKey(std::string_view key) {
  return key == "protocol_ids" || key == "protocol_slugs" || key == "protocol_types";
}

}  // namespace

// Only addresses are kept, so both objects must outlive the RegionServer. An empty or non-object
// full server is treated as none. The two flags are worked out once because get() needs them for
// many keys.
RegionServer::RegionServer(const Json &reference, const Json &fullServer)
    : reference_(&reference), full_(&fullServer) {
  if (!full_->is_object() || full_->empty()) {
    full_ = nullptr;
    return;
  }
  fullHasProtocolObjects_ = !asMapList(member(*full_, "protocols")).empty();
  fullHasCategoryList_ = member(*full_, "categories").is_array();
}

const Json &RegionServer::get(std::string_view key) const {
  if (full_ == nullptr) return member(*reference_, key);
  // The same rules as mergeRegionServerReference, one key at a time.
  if (fullHasProtocolObjects_) {
    if (key == "protocols") return member(*full_, key);
    // Looking the key up in an empty object gives the same answer as a missing member, matching
    // the keys that the merge erases.
    if (isReferenceProtocolKey(key)) return member(emptyJsonMap(), key);
  }
  if (fullHasCategoryList_ && key == "categories") return member(*full_, key);
  if (const Json *own = findMember(*reference_, key)) {
    // If the full server lacks the key too, the reference's empty value is returned, just as the
    // merged object would hold it.
    if (isCompletedKey(key) && isEmptyValue(*own)) {
      if (const Json *full = findMember(*full_, key)) return *full;
    }
    return *own;
  }
  return member(*full_, key);
}

Json RegionServer::merged() const {
  return full_ == nullptr ? *reference_ : mergeRegionServerReference(*reference_, full_);
}

RegionServers asRegionServers(const JsonMapList &servers) {
  RegionServers result;
  result.reserve(servers.size());
  for (const Json &server : servers) result.emplace_back(server);
  return result;
}

// A region's own "servers" list takes precedence; without one, servers are found by their region
// id or slug. The result keeps the order of the references.
RegionServers resolveRegionServers(const Json &region, const PayloadServerIndex &payloadServers) {
  const JsonMapList references = asMapList(member(region, "servers"));
  if (references.empty()) return asRegionServers(payloadServers.matching(region));
  RegionServers servers;
  servers.reserve(references.size());
  for (const Json &reference : references) {
    const Json *full = nullptr;
    if (std::optional<int64_t> id = readInt(reference, "id")) full = payloadServers.findById(*id);
    // The slugs are also tried when an id is present but unknown: {"id":9,"slug":"de-1"} still
    // finds "de-1" if no server has id 9.
    if (full == nullptr) {
      std::optional<std::string> slug = readString(reference, "slug");
      if (!slug) slug = readString(reference, "server_slug");
      if (slug) full = payloadServers.findBySlug(*slug);
    }
    if (full == nullptr) {
      // A reference with no full server is kept and read on its own.
      servers.emplace_back(reference);
    } else {
      servers.emplace_back(reference, *full);
    }
  }
  return servers;
}

std::vector<Json> regionServers(const Json &region, const PayloadServerIndex &payloadServers) {
  std::vector<Json> result;
  for (const RegionServer &server : resolveRegionServers(region, payloadServers)) {
    result.push_back(server.merged());
  }
  return result;
}

// Builds an index over all payload servers for this one region; callers with many regions do
// better to build it once and use the other overload.
std::vector<Json> regionServers(const Json &region, const JsonMapList &payloadServers) {
  return regionServers(region, PayloadServerIndex(payloadServers));
}

namespace {

// Merges the non-empty access object `second` into the non-empty `merged`.
void mergeAccessInto(Json &merged, const Json &second) {
  // Both allowances have to be read before the loop below overwrites those in `merged`. Merging
  // {"can_connect":false,"reason":"plan"} into {"can_connect":true} gives can_connect true and a
  // null reason.
  std::optional<bool> canConnect =
      mergeAllowance(readBool(merged, "can_connect"), readBool(second, "can_connect"));
  std::optional<bool> guestAllowed =
      mergeAllowance(readBool(merged, "guest_allowed"), readBool(second, "guest_allowed"));
  for (const auto &[key, value] : second.items()) merged[key] = value;
  // An allowance that neither side states is left out rather than written as false.
  if (canConnect) merged["can_connect"] = *canConnect;
  if (guestAllowed) merged["guest_allowed"] = *guestAllowed;
  // Either allowance being true clears the reason, even if the other one is false.
  if (canConnect == true || guestAllowed == true) merged["reason"] = nullptr;
}

// mergeProtocolPayload without the copy: a region's protocols are merged once
// per server that offers them.
void mergeProtocolPayloadInto(Json &entry, const Json &addition) {
  if (!entry.is_object()) entry = Json::object();
  if (addition.is_object()) {
    for (const auto &[key, value] : addition.items()) {
      // The entry's own value is kept whenever the key exists, even if it is null; additions only
      // fill gaps.
      if (key != "access" && !entry.contains(key)) entry[key] = value;
    }
  }
  const Json &added = asMap(member(addition, "access"));
  if (added.empty()) return;
  // With no access to combine, the addition's is copied unchanged, so its allowances and reason
  // are not normalised as in a merge.
  if (asMap(member(entry, "access")).empty()) {
    entry["access"] = added;
  } else {
    mergeAccessInto(entry["access"], added);
  }
}

}  // namespace

// If one side is empty the other is returned as it stands, so a reason next to a true allowance is
// cleared only when both sides have content.
Json mergeProtocolAccessPayload(const Json &first, const Json &second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  Json merged = first;
  mergeAccessInto(merged, second);
  return merged;
}

Json mergeProtocolPayload(const Json &entry, const Json &addition) {
  Json merged = entry;
  mergeProtocolPayloadInto(merged, addition);
  return merged;
}

// Takes a list or a single value, so 5 and [5] both give one number. Items that intOf cannot read
// are skipped, and repeats are kept.
std::vector<int64_t> intList(const Json &value) {
  std::vector<int64_t> result;
  if (value.is_array()) {
    for (const Json &item : value) {
      if (std::optional<int64_t> number = intOf(item)) result.push_back(*number);
    }
  } else if (std::optional<int64_t> number = intOf(value)) {
    result.push_back(*number);
  }
  return result;
}

// Takes a list or a single value, like intList. Texts are trimmed and blank ones skipped: [" a ",
// ""] gives "a" alone.
std::vector<std::string> stringList(const Json &value) {
  std::vector<std::string> result;
  auto addText = [&result](const Json &item) {
    std::optional<std::string> text = textOf(item);
    if (!text) return;
    std::string_view trimmedText = domain::trimWhitespace(*text);
    if (!trimmedText.empty()) result.emplace_back(trimmedText);
  };
  if (value.is_array()) {
    for (const Json &item : value) addText(item);
  } else {
    addText(value);
  }
  return result;
}

// Protocols appear in the order they are first met: server by server, and within each one objects,
// then ids, slugs and types, with the region's own types last. The result refers to the servers'
// JSON, the indexed protocols and the copies placed in `merged`, so all of these must outlive it.
JsonMapList regionProtocolRefs(const Json &region, const PayloadProtocolIndex &payloadProtocols,
                               const RegionServers &servers, std::deque<Json> &merged) {
  ProtocolCollector collector;
  auto addType = [&](const std::string &type) {
    const Json *indexed = payloadProtocols.findByType(toLowerAscii(type));
    if (indexed) {
      collector.add(*indexed, true);
    } else {
      // The object built here ends with the statement, so it is added as not lasting and the
      // collector copies it. Unknown ids and slugs below are handled the same way, leaving an
      // entry with that one member.
      collector.add(Json{{"protocol_type", type}}, false);
    }
  };
  // Reused from server to server.
  JsonMapList offered;
  for (const RegionServer &server : servers) {
    offered.clear();
    appendMapList(offered, server.get("protocols"));
    for (const Json &protocol : offered) collector.add(protocol, true);
    for (int64_t id : intList(server.get("protocol_ids"))) {
      const Json *indexed = payloadProtocols.findById(id);
      if (indexed) {
        collector.add(*indexed, true);
      } else {
        collector.add(Json{{"id", id}}, false);
      }
    }
    for (const std::string &slug : stringList(server.get("protocol_slugs"))) {
      const Json *indexed = payloadProtocols.findBySlug(slug);
      if (indexed) {
        collector.add(*indexed, true);
      } else {
        collector.add(Json{{"slug", slug}}, false);
      }
    }
    for (const std::string &type : stringList(server.get("protocol_types"))) addType(type);
  }
  for (const std::string &type : stringList(member(region, "protocol_types"))) addType(type);
  return collector.take(merged);
}

std::vector<Json> availableProtocolsForRegion(const Json &region,
                                              const PayloadProtocolIndex &payloadProtocols,
                                              const RegionServers &servers) {
  // Holds the merged protocols while copies() reads the references to them.
  std::deque<Json> merged;
  return copies(regionProtocolRefs(region, payloadProtocols, servers, merged));
}

std::vector<Json> availableProtocolsForRegion(const Json &region,
                                              const JsonMapList &payloadProtocols,
                                              const JsonMapList &servers) {
  return availableProtocolsForRegion(region, PayloadProtocolIndex(payloadProtocols),
                                     asRegionServers(servers));
}

// Earlier sources win when a key repeats: the region's lists, its single group object, the group
// built from flat fields, then the servers' groups. The result owns the built group through a
// pointer, so the reference to it survives moving the result.
RegionGroupRefs regionGroupRefs(const Json &region, const RegionServers &servers) {
  RegionGroupRefs result;
  KeyedCollector collector;
  auto addCandidate = [&collector](const Json &candidate) {
    if (!candidate.empty()) collector.add(candidate);
  };
  for (const Json &group : asMapList(member(region, "groups"))) addCandidate(group);
  for (const Json &group : asMapList(member(region, "server_groups"))) addCandidate(group);
  if (const Json *group = firstObjectMember(region, {"group", "server_group", "location_group"})) {
    addCandidate(*group);
  }
  std::optional<std::string> flatName = readString(region, "server_group_name");
  if (!flatName) flatName = readString(region, "group_name");
  // A name is required; a flat slug or id alone makes no group. The slug and id are filled in
  // before the group is added, because the collector reads its key at that moment.
  if (flatName) {
    result.built = std::make_unique<Json>(Json{{"name", *flatName}});
    if (std::optional<std::string> slug = readString(region, "server_group_slug")) {
      (*result.built)["slug"] = *slug;
    }
    if (std::optional<int64_t> id = readInt(region, "server_group_id")) (*result.built)["id"] = *id;
    addCandidate(*result.built);
  }
  for (const RegionServer &server : servers) {
    for (const char *key : {"group", "server_group", "location_group"}) {
      const Json &group = server.get(key);
      if (group.is_object()) {
        addCandidate(group);
        // Each server contributes at most one group, the first of the three keys that holds an
        // object.
        break;
      }
    }
  }
  result.groups = collector.take();
  return result;
}

std::vector<Json> groupsForRegion(const Json &region, const RegionServers &servers) {
  return copies(regionGroupRefs(region, servers).groups);
}

std::vector<Json> groupsForRegion(const Json &region, const JsonMapList &servers) {
  return groupsForRegion(region, asRegionServers(servers));
}

JsonMapList regionCategoryRefs(const Json &region, const RegionServers &servers) {
  KeyedCollector collector;
  auto addAll = [&collector](const Json &categories) {
    for (const Json &category : asMapList(categories)) {
      // Only a value read as false excludes a category; a missing "is_active" keeps it. An
      // inactive category does not claim its key, so an active one with the same key can still be
      // added later.
      if (readBool(category, "is_active") != false) collector.add(category);
    }
  };
  addAll(member(region, "categories"));
  for (const RegionServer &server : servers) addAll(server.get("categories"));
  return collector.take();
}

std::vector<Json> categoriesForRegion(const Json &region, const RegionServers &servers) {
  return copies(regionCategoryRefs(region, servers));
}

std::vector<Json> categoriesForRegion(const Json &region, const JsonMapList &servers) {
  return categoriesForRegion(region, asRegionServers(servers));
}

// Compares by slug, then id, then country code, and the first kind known on both sides is final. A
// region with slug "de" and id 3 does not match a recommendation for slug "nl" and id 3. Slug and
// id are each taken from the recommendation itself, else its region, else its server's region.
bool regionMatchesRecommendation(const Json &region, const Json &recommendation) {
  if (!recommendation.is_object() || recommendation.empty()) return false;
  const Json &recommendedRegion = asMap(member(recommendation, "region"));
  const Json &serverRegion = asMap(member(asMap(member(recommendation, "server")), "region"));

  std::optional<std::string> slug = readString(region, "slug");
  std::optional<std::string> recommendedSlug = readString(recommendation, "region_slug");
  if (!recommendedSlug) recommendedSlug = readString(recommendedRegion, "slug");
  if (!recommendedSlug) recommendedSlug = readString(serverRegion, "slug");
  if (slug && recommendedSlug) return *slug == *recommendedSlug;

  std::optional<int64_t> id = readInt(region, "id");
  std::optional<int64_t> recommendedId = readInt(recommendation, "region_id");
  if (!recommendedId) recommendedId = readInt(recommendedRegion, "id");
  if (!recommendedId) recommendedId = readInt(serverRegion, "id");
  if (id && recommendedId) return *id == *recommendedId;

  // Reached only when neither slugs nor ids could be compared. The country is read from the
  // recommendation's top level alone, and letter case is ignored, so "de" matches "DE".
  if (std::optional<std::string> country = readString(region, "country_code")) {
    std::optional<std::string> recommendedCountry = readString(recommendation, "country_code");
    return recommendedCountry && toUpperAscii(*country) == toUpperAscii(*recommendedCountry);
  }
  return false;
}

}  // namespace corvane::api
