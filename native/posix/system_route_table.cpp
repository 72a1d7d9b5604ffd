/*
 * Queries and changes IPv4 routes by running the `ip` program and translating its exit code and
 * messages into route error codes. Adding and deleting share one path that builds the command
 * words from a row, while the best-route query parses JSON output. Each call looks the program up
 * again and gives ENOENT when it is not found.
 */
#include "native/posix/system_route_table.h"

#include <net/if.h>

#include <bit>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "common/json/bounded_json.h"
#include "native/posix/system_command.h"

namespace corvane::native {
namespace {

int PrefixLength(std::uint32_t mask) {
  return std::popcount(mask);
}

// The words naming one row for `ip route add` and `ip route del`.
bool RowWords(const IpForwardRow &row, std::vector<std::string> &words) {
  char name[IF_NAMESIZE] = {};
  if (::if_indextoname(row.interfaceIndex, name) == nullptr) return false;
  words.push_back(FormatIpv4(row.destination & row.mask) + "/" +
                  std::to_string(PrefixLength(row.mask)));
  if (row.nextHop != 0) {
    words.push_back("via");
    words.push_back(FormatIpv4(row.nextHop));
  }
  words.push_back("dev");
  words.push_back(name);
  return true;
}

// Tells failures apart by the message text, as the exit code does not name the cause. Text that
// matches none of these gives the caller's fallback.
ErrorCode FailureOf(const CommandResult &result, ErrorCode fallback) {
  if (!result.started) return ENOENT;
  if (result.output.find("File exists") != std::string::npos) return kRouteAlreadyExists;
  if (result.output.find("No such process") != std::string::npos) return kRouteNotFound;
  if (result.output.find("Operation not permitted") != std::string::npos) return EPERM;
  if (result.output.find("Network is unreachable") != std::string::npos) return kRouteNoNetwork;
  return fallback;
}

ErrorCode Change(const char *verb, const IpForwardRow &row) {
  const std::string ip = FindSystemProgram("ip");
  if (ip.empty()) return ENOENT;
  std::vector<std::string> words = {ip, "-4", "route", verb};
  if (!RowWords(row, words)) return ENODEV;
  // Protocol and metric are given only when adding, so a delete matches on prefix, gateway and
  // device alone.
  if (std::string(verb) == "add") {
    words.insert(words.end(), {"proto", "static", "metric", std::to_string(row.metric1)});
  }
  const CommandResult result = RunSystemCommand(words);
  return result.exitCode == 0 ? kRouteOk : FailureOf(result, EIO);
}

}  // namespace

// The source address is not used in the query. The caller's route is written only on success.
ErrorCode SystemRouteTable::GetBestRoute(std::uint32_t destination, std::uint32_t,
                                         IpForwardRow &route) {
  const std::string ip = FindSystemProgram("ip");
  if (ip.empty()) return ENOENT;
  const CommandResult result =
      RunSystemCommand({ip, "-j", "-4", "route", "get", FormatIpv4(destination)});
  if (result.exitCode != 0) return FailureOf(result, kRouteNoNetwork);
  const auto parsed = json::ParseBoundedJson<nlohmann::json>(result.output);
  if (!parsed.is_array() || parsed.empty() || !parsed[0].is_object()) return kRouteNoNetwork;
  const auto &found = parsed[0];
  IpForwardRow best;
  best.destination = destination;
  // The answer holds for this one destination, so the row is a /32 rather than the prefix of the
  // matching table entry.
  best.mask = 0xFFFFFFFFu;
  // A missing gateway is normal for an on-link destination: nextHop keeps its default and the
  // route counts as direct when that is zero.
  if (found.contains("gateway") && found["gateway"].is_string() &&
      !ParseIpv4(found["gateway"].get<std::string>(), best.nextHop)) {
    return kRouteNoNetwork;
  }
  if (!found.contains("dev") || !found["dev"].is_string()) return kRouteNoNetwork;
  best.interfaceIndex = ::if_nametoindex(found["dev"].get<std::string>().c_str());
  if (best.interfaceIndex == 0) return kRouteNoNetwork;
  best.type = best.nextHop != 0 ? kRouteTypeIndirect : kRouteTypeDirect;
  if (found.contains("metric") && found["metric"].is_number_unsigned()) {
    best.metric1 = found["metric"].get<std::uint32_t>();
  }
  route = best;
  return kRouteOk;
}

ErrorCode SystemRouteTable::CreateIpForwardEntry(const IpForwardRow &row) {
  return Change("add", row);
}

ErrorCode SystemRouteTable::DeleteIpForwardEntry(const IpForwardRow &row) {
  return Change("del", row);
}

std::unique_ptr<RouteTable> CreateSystemRouteTable() {
  return std::make_unique<SystemRouteTable>();
}

}  // namespace corvane::native
