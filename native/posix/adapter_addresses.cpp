/*
 * Builds the adapter list by joining interface rows with text the kernel exposes under /sys and
 * /proc. ListAdapterAddresses takes the rows first, then reads both route tables once and has
 * ParseRouteGateways turn them into pairs of interface name and gateway. Each row then collects
 * the pairs that carry its name, so the interface name is the key that ties all sources together.
 */
#include "native/adapter_addresses.h"

#include <net/if.h>

#include <cerrno>
#include <sstream>

#include "native/files.h"
#include "native/network_interfaces.h"
#include "native/posix/adapter_sources.h"

namespace corvane::native {
namespace {

// An unreadable file and one over 1 MiB both come back as empty text, so an interface without an
// alias simply gets an empty description.
std::string ReadText(const std::string &path) {
  std::error_code error;
  return ReadFileLimited(path, 1 << 20, error).value_or("");
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

class SystemAdapterAddresses final : public AdapterAddressesSource {
 public:
  ErrorCode ListAdapterAddresses(std::vector<AdapterAddresses> &adapters) override {
    adapters.clear();
    auto interfaces = CreateSystemNetworkInterfaces();
    const auto rows = interfaces->ListInterfaces();
    if (rows.empty()) return 0;
    const auto gateways =
        ParseRouteGateways(ReadText("/proc/net/route"), ReadText("/proc/net/ipv6_route"));
    for (const auto &row : rows) {
      AdapterAddresses adapter;
      adapter.adapterName = row.name;
      const std::string sys = "/sys/class/net/" + row.name + "/";
      adapter.description = Trimmed(ReadText(sys + "ifalias"));
      adapter.friendlyName = row.name;
      adapter.type = row.type;
      const std::string state = Trimmed(ReadText(sys + "operstate"));
      // Loopback and some virtual links never leave "unknown" while they work.
      adapter.operationalUp = row.up && (state == "up" || state == "unknown");
      for (const auto &[name, gateway] : gateways) {
        // An interface with several gateway routes gets one entry per route, IPv4 before IPv6,
        // repeats included.
        if (name == row.name) adapter.gatewayAddresses.push_back(gateway);
      }
      adapters.push_back(std::move(adapter));
    }
    return 0;
  }
};

}  // namespace

std::vector<std::pair<std::string, std::string>> ParseRouteGateways(const std::string &ipv4Table,
                                                                    const std::string &ipv6Table) {
  std::vector<std::pair<std::string, std::string>> found;
  std::istringstream v4(ipv4Table);
  std::string line;
  std::getline(v4, line);  // column titles
  while (std::getline(v4, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway;
    if (!(fields >> name >> destination >> gateway)) continue;
    if (gateway.size() == 8 && gateway.find_first_not_of('0') != std::string::npos) {
      found.emplace_back(name, gateway);
    }
  }
  std::istringstream v6(ipv6Table);
  while (std::getline(v6, line)) {
    std::istringstream fields(line);
    std::string words[10];
    int count = 0;
    while (count < 10 && fields >> words[count]) ++count;
    // An IPv6 route line has ten fields, with the next hop fifth and the device last, so a shorter
    // line cannot name its interface.
    if (count < 10) continue;
    const std::string &nextHop = words[4];
    if (nextHop.size() == 32 && nextHop.find_first_not_of('0') != std::string::npos) {
      found.emplace_back(words[9], nextHop);
    }
  }
  return found;
}

std::unique_ptr<AdapterAddressesSource> CreateSystemAdapterAddresses() {
  return std::make_unique<SystemAdapterAddresses>();
}

}  // namespace corvane::native
