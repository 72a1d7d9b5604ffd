/*
 * Generates the summary from loop counters alone, so the same arguments give an equal document on
 * each call. One set of six protocols is listed at the top, and each server carries its own copies
 * of three of them. Servers and regions are linked through ids worked out as region * 100 + index,
 * and RegionForm decides which side of the link is written.
 */
#pragma once

// A large generated access summary (500 regions of 10 servers, each server offering 3 of 6
// protocols), as the catalogue benchmarks map and refresh it.

#include <string>

#include "client/app/api/control_plane/catalog/control_plane_json.h"

namespace corvane::api::testing {

inline constexpr int kRegions = 500;
inline constexpr int kServersPerRegion = 10;

// Indexed by region % 10, so the table must keep at least ten entries.
inline const char *const kCountries[] = {"de", "fr", "nl", "us", "gb",
                                         "se", "jp", "sg", "ca", "ch"};

// The id decides the rest. Id 2 is the openvpn one and gets the matching config format, id 4
// cannot connect, and ids 1 to 6 get the ranks 2, 4, 1, 3, 0, 2, so the first and the last tie.
// The id must not be negative, as the remainder indexes the table.
inline Json protocolObject(int id) {
  static const char *const types[] = {"wireguard", "amneziawg", "openvpn",
                                      "vless",     "trojan",    "hysteria2"};
  const char *type = types[id % 6];
  return {{"id", id},
          {"slug", std::string(type) + "-" + std::to_string(id)},
          {"name", std::string("Protocol ") + std::to_string(id)},
          {"protocol_type", type},
          {"config_format", id % 6 == 2 ? "openvpn" : "json"},
          {"category", "standard"},
          {"description", "A protocol offered by the generated backend"},
          {"preference", {{"rank", (id * 7) % 5}}},
          {"access", {{"can_connect", id % 4 != 0}, {"guest_allowed", true}, {"reason", nullptr}}}};
}

// How a region names its servers: by reference, or by the servers' region ids.
enum class RegionForm { references, regionIds };

// `regions` smaller than kRegions gives the same summary cut short, for tests that map it
// many times.
inline Json generatedSummary(RegionForm form, int regionCount = kRegions) {
  Json protocols = Json::array();
  for (int id = 1; id <= 6; ++id) protocols.push_back(protocolObject(id));

  Json servers = Json::array();
  Json regions = Json::array();
  for (int region = 1; region <= regionCount; ++region) {
    const std::string regionSlug =
        std::string(kCountries[region % 10]) + "-" + std::to_string(region);
    Json references = Json::array();
    for (int index = 0; index < kServersPerRegion; ++index) {
      // Ids stay unique as long as a region has at most 100 servers.
      const int id = region * 100 + index;
      Json serverProtocols = Json::array();
      // Picks three neighbouring ids, wrapping after 6: server 100 offers the protocols 5, 6 and
      // 1.
      for (int p = 0; p < 3; ++p) serverProtocols.push_back(protocolObject(1 + (id + p) % 6));
      Json server = {
          {"id", id},
          {"slug", regionSlug + "-" + std::to_string(index)},
          {"name", "Server " + std::to_string(id)},
          {"is_active", index % 7 != 0},
          {"protocols", std::move(serverProtocols)},
          {"categories",
           {{{"id", 1 + id % 4},
             {"slug", "category-" + std::to_string(id % 4)},
             {"name", "Category " + std::to_string(id % 4)},
             {"is_active", true}}}},
          {"group",
           {{"id", region % 20},
            {"slug", "pool-" + std::to_string(region % 20)},
            {"name", "Pool " + std::to_string(region % 20)}}},
          {"can_connect", true},
          {"access", {{"guest_allowed", index % 2 == 0}}},
      };
      // In this form the server points to its region, and the region object below is left without
      // a "servers" list.
      if (form == RegionForm::regionIds) {
        server["region"] = {{"id", region}, {"slug", regionSlug}};
      }
      servers.push_back(std::move(server));
      references.push_back({{"id", id}, {"load", index * 3}});
    }
    Json regionObject = {
        {"id", region},
        {"slug", regionSlug},
        {"country_code", kCountries[region % 10]},
        {"country_name", "Country " + std::to_string(region % 10)},
        {"city_name", "City " + std::to_string(region)},
        {"name", "Region " + std::to_string(region)},
        {"healthy_servers_count", kServersPerRegion},
        {"servers_count", kServersPerRegion},
        {"protocol_types", {"wireguard", "openvpn"}},
        {"categories", {{{"slug", "region-category"}, {"name", "Region category"}}}},
        {"connect_filters", {{"region_slug", regionSlug}}},
        {"can_connect", true},
    };
    if (form == RegionForm::references) regionObject["servers"] = std::move(references);
    regions.push_back(std::move(regionObject));
  }
  // The recommendation is fixed: region 250 has the country at index 0, hence "de-250", and 25001
  // is its server with index 1. With a regionCount below 250 it names a region that the summary
  // does not contain.
  return {{"data",
           {{"protocols", std::move(protocols)},
            {"servers", std::move(servers)},
            {"regions", std::move(regions)},
            {"connection_recommendation", {{"region_slug", "de-250"}, {"server", {{"id", 25001}}}}},
            {"security_policy", {{"kill_switch", "recommended"}}},
            {"dns_profiles", {{{"slug", "ads"}, {"name", "Ads"}, {"ad_blocker", true}}}}}}};
}

}  // namespace corvane::api::testing
