#pragma once

// Resolution of a region of the access summary's regions form into plain lists:
// its servers (payload servers, or region references completed from them), its
// merged protocols, its groups and categories, and whether the backend
// recommends it. All results are new values; the payload is never changed.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/app/api/control_plane/catalog/control_plane_json.h"

namespace corvane::api {

// The payload's servers indexed once, so that every region of a large summary
// resolves its servers without walking the whole server list again. Refers into
// the server objects it was built from.
class PayloadServerIndex {
 public:
  explicit PayloadServerIndex(const JsonMapList &servers);

  // The last payload server with that id, or with that trimmed slug.
  const Json *findById(int64_t id) const;
  const Json *findBySlug(const std::string &slug) const;

  // The payload servers for which serverMatchesRegion holds, in payload order.
  JsonMapList matching(const Json &region) const;

 private:
  JsonMapList servers_;
  std::unordered_map<int64_t, const Json *> byId_;
  std::unordered_map<std::string, const Json *> bySlug_;
  // Positions of servers by their region id, by their region slug when they
  // carry no region id, and by their region slug whatever their region id.
  std::unordered_map<int64_t, std::vector<size_t>> byRegionId_;
  std::unordered_map<std::string, std::vector<size_t>> byRegionSlugWithoutId_;
  std::unordered_map<std::string, std::vector<size_t>> byRegionSlug_;
};

// The payload's protocols indexed by id and slug (a later one replaces an
// earlier one) and by lower-cased type (the first one of a type stays).
class PayloadProtocolIndex {
 public:
  explicit PayloadProtocolIndex(const JsonMapList &protocols);

  const Json *findById(int64_t id) const;
  const Json *findBySlug(const std::string &slug) const;
  const Json *findByType(const std::string &lowerCasedType) const;

 private:
  std::unordered_map<int64_t, const Json *> byId_;
  std::unordered_map<std::string, const Json *> bySlug_;
  std::unordered_map<std::string, const Json *> byType_;
};

// One server of a region: a server object as it is, or a region's reference to a
// payload server read as mergeRegionServerReference would complete it, without
// building the merged object (a large summary has thousands of them). Refers
// into the objects it was made from.
class RegionServer {
 public:
  explicit RegionServer(const Json &server) : reference_(&server) {}
  RegionServer(const Json &reference, const Json &fullServer);

  // The completed server's member, or a shared null.
  const Json &get(std::string_view key) const;
  // The completed server as an object of its own.
  Json merged() const;

 private:
  const Json *reference_;
  const Json *full_ = nullptr;
  bool fullHasProtocolObjects_ = false;
  bool fullHasCategoryList_ = false;
};
using RegionServers = std::vector<RegionServer>;

// Plain server objects as region servers.
RegionServers asRegionServers(const JsonMapList &servers);

// The servers of one region as regionServers resolves them, without copying.
RegionServers resolveRegionServers(const Json &region, const PayloadServerIndex &payloadServers);

// The region's servers: its "servers" references, each completed from the
// payload server with the same id or slug (a reference without one is kept as
// it is); without references, the payload servers that belong to the region.
std::vector<Json> regionServers(const Json &region, const JsonMapList &payloadServers);
std::vector<Json> regionServers(const Json &region, const PayloadServerIndex &payloadServers);

// Region ids decide when both sides have one; otherwise the region slugs do.
bool serverMatchesRegion(const Json &server, const Json &region);

// The full server with the reference's keys written over it; the full server's
// protocols and categories win, and its group and region fill in where the
// reference leaves them empty. Without a full server, the reference itself.
Json mergeRegionServerReference(const Json &reference, const Json *fullServer);

// Every protocol that the region's servers offer (by object, id, slug or type)
// and that the region names by type, one entry per protocol identity key, with
// the access of repeated entries merged.
std::vector<Json> availableProtocolsForRegion(const Json &region,
                                              const JsonMapList &payloadProtocols,
                                              const JsonMapList &servers);
std::vector<Json> availableProtocolsForRegion(const Json &region,
                                              const PayloadProtocolIndex &payloadProtocols,
                                              const RegionServers &servers);

// availableProtocolsForRegion without copies: the protocols refer into the
// region's servers, the payload protocols and `merged`, which holds the entries
// that merging changed and the protocols made of ids, slugs or types alone.
JsonMapList regionProtocolRefs(const Json &region, const PayloadProtocolIndex &payloadProtocols,
                               const RegionServers &servers, std::deque<Json> &merged);

// The entry completed with the new object's other keys, and their access merged.
Json mergeProtocolPayload(const Json &entry, const Json &addition);

// Merged access: a protocol that any source allows is allowed (and its reason
// cleared); it is refused only when no source allows it and one refuses it.
Json mergeProtocolAccessPayload(const Json &first, const Json &second);

// Whether merging a protocol with this access into a copy of itself leaves the copy as it
// is: the access already holds the allowances as booleans and the cleared reason that a
// merge would write.
bool accessMergesIntoItselfUnchanged(const Json &access);

// The whole numbers of a list (items that are integers or integer texts), or of
// a single value.
std::vector<int64_t> intList(const Json &value);
// The non-empty trimmed texts of a list, or of a single non-null value.
std::vector<std::string> stringList(const Json &value);

// The region's groups from its lists, its own group, its flat group keys and its
// servers' groups, keyed by slug, else id, else name; the first of each key wins.
std::vector<Json> groupsForRegion(const Json &region, const JsonMapList &servers);
std::vector<Json> groupsForRegion(const Json &region, const RegionServers &servers);

// groupsForRegion without copies: the groups refer into the region and its
// servers, and to `built`, the group made of the region's flat keys.
struct RegionGroupRefs {
  std::unique_ptr<Json> built;
  JsonMapList groups;
};
RegionGroupRefs regionGroupRefs(const Json &region, const RegionServers &servers);

// The active categories of the region and then of its servers, keyed by slug,
// else id, else name; the first of each key wins.
std::vector<Json> categoriesForRegion(const Json &region, const JsonMapList &servers);
std::vector<Json> categoriesForRegion(const Json &region, const RegionServers &servers);
// categoriesForRegion without copies.
JsonMapList regionCategoryRefs(const Json &region, const RegionServers &servers);

// Whether the payload's "connection_recommendation" points at this region, by
// slug, else id, else country code. Several regions can match one country.
bool regionMatchesRecommendation(const Json &region, const Json &recommendation);

// The first member among `keys` that is an object, or nullptr.
const Json *firstObjectMember(const Json &object, std::initializer_list<const char *> keys);

}  // namespace corvane::api
