/*
 * Builds a complete engine configuration around a single outbound, in one form for sing-box and
 * another for Xray. Both builders first settle the tag, then write that same text into a copy of
 * the outbound and into the routing, so the two agree even when the tag was absent or padded with
 * spaces. The caller's outbound is not changed.
 */
#include "client/vpn_config_parser/engine_documents.h"

#include "client/vpn_domain/whitespace.h"

namespace corvane::parser {
namespace {

using domain::VpnMap;

// A copy of the outbound whose "tag" is `tag`, kept in its place when it existed.
VpnMap tagged(const VpnMap &outbound, const std::string &tag) {
  VpnMap copy = outbound;
  copy["tag"] = tag;
  return copy;
}

// Takes the values by copy or move, so literals and freshly built objects can both be passed.
VpnMap pair(const char *firstKey, VpnMap first, const char *secondKey, VpnMap second) {
  VpnMap object = VpnMap::object();
  object[firstKey] = std::move(first);
  object[secondKey] = std::move(second);
  return object;
}

}  // namespace

std::string outboundTag(const VpnMap &outbound) {
  // A tag that is not a string is used in its text form. " node " becomes "node", and one of
  // spaces alone falls back to "proxy".
  const VpnMap *tag = domain::presentValue(outbound, "tag");
  if (tag == nullptr) return "proxy";
  std::string text(domain::trimWhitespace(domain::textForm(*tag)));
  return text.empty() ? "proxy" : text;
}

VpnMap singBoxDocument(const VpnMap &outbound) {
  std::string tag = outboundTag(outbound);
  VpnMap document = VpnMap::object();
  document["outbounds"] =
      VpnMap::array({tagged(outbound, tag), pair("type", "direct", "tag", "direct")});
  document["route"] = pair("auto_detect_interface", true, "final", tag);
  return document;
}

VpnMap xrayDocument(const VpnMap &outbound) {
  std::string tag = outboundTag(outbound);
  VpnMap document = VpnMap::object();
  document["log"] = VpnMap{{"loglevel", "warning"}};
  document["dns"] =
      pair("queryStrategy", "UseIPv4", "servers", VpnMap::array({"8.8.8.8", "8.8.4.4"}));

  VpnMap inbound = VpnMap::object();
  inbound["tag"] = "corvane-tun";
  inbound["protocol"] = "tun";
  inbound["settings"] = pair("name", "corvane-xray0", "MTU", 1500);
  inbound["sniffing"] =
      pair("enabled", true, "destOverride", VpnMap::array({"http", "tls", "quic"}));
  document["inbounds"] = VpnMap::array({std::move(inbound)});

  // The order matters: Xray sends traffic that no rule matches to the first outbound.
  document["outbounds"] =
      VpnMap::array({tagged(outbound, tag), pair("tag", "direct", "protocol", "freedom"),
                     pair("tag", "block", "protocol", "blackhole")});

  VpnMap rule = VpnMap::object();
  rule["type"] = "field";
  // Must equal the inbound's tag above, or the rule would not match the tunnel's traffic.
  rule["inboundTag"] = VpnMap::array({"corvane-tun"});
  rule["outboundTag"] = tag;
  document["routing"] =
      pair("domainStrategy", "IPIfNonMatch", "rules", VpnMap::array({std::move(rule)}));
  return document;
}

}  // namespace corvane::parser
