/*
 * Builds the demo's fixed JSON documents. The access summary is expanded from two static tables: a
 * location becomes one region and two servers, so five locations give ten servers, and the ids tie
 * them together. Locations name protocols by id, which doubles as the position in the protocol
 * table. The other documents are literals, and a call returns a fresh value the caller may change.
 */
#include "client/app/api/testing/demo_backend/demo_catalog.h"

#include <string>
#include <vector>

namespace corvane::api::demo {
namespace {

// type goes out as both the slug and the protocol_type, so a selection can pin a protocol by
// either id or that text.
struct DemoProtocol {
  int id;
  const char *type;
  const char *name;
  const char *format;
};

// One protocol of each family the client knows how to run.
const std::vector<DemoProtocol> &protocols() {
  // Ids must run from 1 without gaps in table order, because demoAccessSummary looks a protocol up
  // at id - 1. Append new rows at the end; one put in the middle shifts what the locations offer.
  static const std::vector<DemoProtocol> list = {
      {1, "wireguard", "WireGuard", "wireguard"},
      {2, "amneziawg", "AmneziaWG", "wireguard"},
      {3, "openvpn", "OpenVPN", "openvpn"},
      {4, "vless", "VLESS Reality", "json"},
      {5, "trojan", "Trojan", "json"},
      {6, "hysteria2", "Hysteria 2", "json"},
      {7, "shadowsocks", "Shadowsocks", "json"},
  };
  return list;
}

// The rank is the id, so the table's order is also the order of preference.
Json protocolObject(const DemoProtocol &p) {
  return {{"id", p.id},
          {"slug", p.type},
          {"name", p.name},
          {"protocol_type", p.type},
          {"config_format", p.format},
          {"category", "standard"},
          {"preference", {{"rank", p.id}}},
          {"access", {{"can_connect", true}, {"guest_allowed", true}, {"reason", nullptr}}}};
}

// id is used for the region and its category, and is the base of the server ids; slug names the
// region and, with a number added, its servers.
struct DemoLocation {
  int id;
  const char *slug;
  const char *country;
  const char *countryName;
  const char *city;
  const char *category;
  const char *categoryName;
  std::vector<int> protocolIds;
};

const std::vector<DemoLocation> &locations() {
  // Protocol ids must lie between 1 and 7. Each row includes 1, WireGuard, which chooseProtocol
  // picks when a selection pins none; a row without it would have no default.
  static const std::vector<DemoLocation> list = {
      {1, "de-fra", "DE", "Germany", "Frankfurt", "streaming", "Streaming", {1, 2, 3, 4}},
      {2, "nl-ams", "NL", "Netherlands", "Amsterdam", "p2p", "P2P", {1, 3, 5, 7}},
      {3, "us-nyc", "US", "United States", "New York", "streaming", "Streaming", {1, 4, 6}},
      {4, "gb-lon", "GB", "United Kingdom", "London", "streaming", "Streaming", {1, 2, 5}},
      {5, "jp-tyo", "JP", "Japan", "Tokyo", "gaming", "Gaming", {1, 3, 6, 7}},
  };
  return list;
}

}  // namespace

Json demoAccessSummary() {
  Json protocolList = Json::array();
  for (const DemoProtocol &p : protocols()) protocolList.push_back(protocolObject(p));

  Json servers = Json::array();
  Json regions = Json::array();
  for (const DemoLocation &location : locations()) {
    Json references = Json::array();
    for (int index = 1; index <= 2; ++index) {
      // Location 3 gives servers 301 and 302. Ids stay distinct as long as a location has fewer
      // than 100 servers.
      const int id = location.id * 100 + index;
      Json serverProtocols = Json::array();
      for (int protocolId : location.protocolIds) {
        // Id 4 reads index 3, VLESS Reality. The index is not checked, so an id outside the table
        // would read past it.
        serverProtocols.push_back(protocolObject(protocols()[protocolId - 1]));
      }
      servers.push_back({
          {"id", id},
          {"slug", std::string(location.slug) + "-" + std::to_string(index)},
          {"name", std::string(location.city) + " " + std::to_string(index)},
          {"is_active", true},
          {"protocols", std::move(serverProtocols)},
          {"categories",
           {{{"id", location.id},
             {"slug", location.category},
             {"name", location.categoryName},
             {"is_active", true}}}},
          {"region", {{"id", location.id}, {"slug", location.slug}}},
          {"can_connect", true},
          {"access", {{"guest_allowed", true}}},
      });
      // A region carries just the id and load of its servers, with the details under "servers".
      // The loads are 20 and 40, which makes the first server the lighter one.
      references.push_back({{"id", id}, {"load", 20 * index}});
    }
    // Both server counts repeat the bound of the loop above and must change with it.
    regions.push_back({
        {"id", location.id},
        {"slug", location.slug},
        {"country_code", location.country},
        {"country_name", location.countryName},
        {"city_name", location.city},
        {"name", std::string(location.city) + ", " + location.countryName},
        {"healthy_servers_count", 2},
        {"servers_count", 2},
        {"servers", std::move(references)},
        {"can_connect", true},
    });
  }
  // The recommended slug must be one of the location table's: chooseServer falls back on it when a
  // selection names nothing, and finds no server if it matches none.
  return {{"data",
           {{"protocols", std::move(protocolList)},
            {"servers", std::move(servers)},
            {"regions", std::move(regions)},
            {"connection_recommendation", {{"region_slug", "de-fra"}}},
            {"security_policy", {{"version", 1}, {"kill_switch", "recommended"}}},
            {"dns_profiles",
             {{{"slug", "standard"},
               {"name", "Standard protection"},
               {"tracker_blocker", true},
               {"malware_shield", true}}}}}}};
}

Json demoGuestBootstrap() {
  return {{"data", {{"credential", {{"token", "demo-guest-credential"}}}}}};
}

// The constant counterpart of DemoNetwork::visitor, which works out the same two fields from the
// request's address.
Json demoVisitor() {
  // An address of the documentation range: the demo reaches no real network.
  return {{"data", {{"visitor_ip", "203.0.113.24"}, {"is_behind_corvane", false}}}};
}

// Unlike the other documents this one is not wrapped in "data". A category_id must match a
// category's id, and related_article_ids must hold ids of articles in the list, as
// "first-connection" points to "protocols".
Json demoHelpCenter() {
  return {
      {"support", {{"issue_report_entry", {{"enabled", true}}}}},
      {"categories",
       {{{"id", "start"}, {"title", "Getting started"}, {"icon", "sparkles"}, {"sort_order", 1}},
        {{"id", "connect"}, {"title", "Connection"}, {"icon", "wifi"}, {"sort_order", 2}}}},
      {"articles",
       {{{"id", "first-connection"},
         {"category_id", "start"},
         {"title", "Your first connection"},
         {"summary", "Pick a location and press the connect button."},
         {"tags", {"connect", "start"}},
         {"sort_order", 1},
         {"body",
          {{{"type", "paragraph"},
            {"text", "Choose a location from the list, or leave Auto to take the fastest."}},
           {{"type", "steps"},
            {"items", {"Open the dashboard.", "Press the round button.", "Wait for Connected."}}}}},
         {"related_article_ids", {"protocols"}}},
        {{"id", "protocols"},
         {"category_id", "connect"},
         {"title", "Choosing a protocol"},
         {"summary", "WireGuard is fastest; OpenVPN and the others help on strict networks."},
         {"tags", {"protocol", "wireguard", "openvpn"}},
         {"sort_order", 2},
         {"body",
          {{{"type", "paragraph"},
            {"text", "Auto tries the protocols in order until one carries your traffic."}}}},
         {"related_article_ids", Json::array()}}}}};
}

}  // namespace corvane::api::demo
