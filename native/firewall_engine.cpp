/*
 * Works out whether a list of filters would let one packet through. The packet's direction and
 * address family pick a single layer, and its program is resolved to an identity once, before the
 * loop. Filters of that layer whose conditions all hold then compete within their sublayer, and
 * the sublayers' outcomes are combined last.
 */
#include "native/firewall_engine.h"

#include <algorithm>
#include <map>

#include "native/files.h"
#include "native/paths.h"

namespace corvane::native {
namespace {

bool Matches(const FirewallCondition &condition, const FirewallPacket &packet,
             const std::string &appId) {
  switch (condition.field) {
    case FirewallField::Flags: {
      // Loopback is the only bit a packet can carry here, so FlagsAllSet with value 0 holds for
      // every packet, while Equal with value 0 holds only off loopback.
      const std::uint64_t flags = packet.loopback ? kFirewallFlagIsLoopback : 0;
      if (condition.match == FirewallMatch::FlagsAllSet) {
        return (flags & condition.value) == condition.value;
      }
      return flags == condition.value;
    }
    case FirewallField::IpProtocol:
      return packet.protocol == condition.value;
    case FirewallField::RemotePort:
      return packet.remotePort == condition.value;
    case FirewallField::LocalInterface:
      return packet.localInterface == condition.value;
    case FirewallField::AppId:
      // A program that could not be resolved has an empty identity, which must not match a
      // condition whose blob is empty too.
      return !appId.empty() && appId == condition.blob;
  }
  return false;
}

FirewallLayer LayerOf(const FirewallPacket &packet) {
  if (packet.direction == PacketDirection::Outbound) {
    return packet.ipv6 ? FirewallLayer::ConnectV6 : FirewallLayer::ConnectV4;
  }
  return packet.ipv6 ? FirewallLayer::RecvAcceptV6 : FirewallLayer::RecvAcceptV4;
}

}  // namespace

bool WouldPermit(const std::vector<FirewallFilter> &filters, const FirewallPacket &packet) {
  const FirewallLayer layer = LayerOf(packet);
  const std::string appId = packet.program.empty() ? "" : FirewallAppIdFor(packet.program);
  // Per sublayer: the deciding weight and whether a block holds it.
  std::map<std::string, std::pair<int, bool>> decisions;
  for (const auto &filter : filters) {
    if (filter.layer != layer) continue;
    // A filter without conditions passes all_of and so applies to every packet of its layer.
    const bool all = std::all_of(filter.conditions.begin(), filter.conditions.end(),
                                 [&](const auto &c) { return Matches(c, packet, appId); });
    if (!all) continue;
    const bool block = filter.action == FirewallAction::Block;
    auto [entry, added] = decisions.try_emplace(filter.sublayerKey, filter.weight, block);
    if (added) continue;
    // The order of the list does not matter: permit at 5, block at 5 and permit at 9 end as 9 with
    // permit, however they are arranged.
    if (filter.weight > entry->second.first) {
      entry->second = {filter.weight, block};
    } else if (filter.weight == entry->second.first && block) {
      entry->second.second = true;
    }
  }
  return std::none_of(decisions.begin(), decisions.end(),
                      [](const auto &decision) { return decision.second.second; });
}

std::string FirewallAppIdFor(const std::string &path) {
  std::string finalPath;
  if (!ResolveFinalPath(path, finalPath) || GetPathKind(finalPath) != PathKind::File) return {};
  return finalPath;
}

}  // namespace corvane::native
