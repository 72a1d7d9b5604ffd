/*
 * Keeps an IPv4 route table in memory and answers best-route, create and delete calls from it,
 * with no change to the system's routes. The methods lock one mutex over the rows, the counters
 * and the pending failures, so calls from several threads do not mix. A failure set beforehand is
 * answered before the rows are looked at. The free functions read the kernel's table into the same
 * row form and turn addresses to and from text.
 */
#include "native/route_table.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <sstream>

namespace corvane::native {
namespace {

int PrefixLength(std::uint32_t mask) {
  return std::popcount(ntohl(mask));
}

}  // namespace

ErrorCode RecordingRouteTable::GetBestRoute(std::uint32_t destination, std::uint32_t,
                                            IpForwardRow &route) {
  std::lock_guard lock(mutex_);
  // An injected failure is used up by the call that returns it; the next call works on the rows
  // again.
  if (auto found = failures_.find(RouteOperation::GetBestRoute); found != failures_.end()) {
    const ErrorCode code = found->second;
    failures_.erase(found);
    return code;
  }
  const IpForwardRow *best = nullptr;
  for (const auto &row : rows_) {
    // Both sides are masked, so a row whose destination has host bits set still matches. A zero
    // mask matches every destination, which makes that row the default route.
    if ((destination & row.mask) != (row.destination & row.mask)) continue;
    // The longest prefix wins whatever its metric: a /24 with metric 100 beats a /8 with metric 1.
    // The metric decides only between equal prefixes, and on a full tie the earlier row stays.
    if (best == nullptr || PrefixLength(row.mask) > PrefixLength(best->mask) ||
        (PrefixLength(row.mask) == PrefixLength(best->mask) && row.metric1 < best->metric1)) {
      best = &row;
    }
  }
  if (best == nullptr) return kRouteNoNetwork;
  route = *best;
  return kRouteOk;
}

ErrorCode RecordingRouteTable::CreateIpForwardEntry(const IpForwardRow &row) {
  std::lock_guard lock(mutex_);
  if (auto found = failures_.find(RouteOperation::Create); found != failures_.end()) {
    const ErrorCode code = found->second;
    failures_.erase(found);
    return code;
  }
  // These four fields identify a route. The same route with another metric or type is therefore a
  // duplicate.
  const bool exists = std::any_of(rows_.begin(), rows_.end(), [&](const IpForwardRow &existing) {
    return existing.destination == row.destination && existing.mask == row.mask &&
           existing.nextHop == row.nextHop && existing.interfaceIndex == row.interfaceIndex;
  });
  if (exists) return kRouteAlreadyExists;
  rows_.push_back(row);
  ++creates_;
  return kRouteOk;
}

ErrorCode RecordingRouteTable::DeleteIpForwardEntry(const IpForwardRow &row) {
  std::lock_guard lock(mutex_);
  if (auto found = failures_.find(RouteOperation::Delete); found != failures_.end()) {
    const ErrorCode code = found->second;
    failures_.erase(found);
    return code;
  }
  // The size before erasing tells a removal from a miss, so a miss is not counted.
  const auto before = rows_.size();
  std::erase_if(rows_, [&](const IpForwardRow &existing) {
    return existing.destination == row.destination && existing.mask == row.mask &&
           existing.nextHop == row.nextHop && existing.interfaceIndex == row.interfaceIndex;
  });
  if (rows_.size() == before) return kRouteNotFound;
  ++deletes_;
  return kRouteOk;
}

void RecordingRouteTable::InjectFailure(RouteOperation operation, ErrorCode code) {
  std::lock_guard lock(mutex_);
  failures_[operation] = code;
}

std::vector<IpForwardRow> RecordingRouteTable::Rows() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

int RecordingRouteTable::CreateCount() const {
  std::lock_guard lock(mutex_);
  return creates_;
}

int RecordingRouteTable::DeleteCount() const {
  std::lock_guard lock(mutex_);
  return deletes_;
}

std::vector<IpForwardRow> ReadSystemRoutes() {
  std::vector<IpForwardRow> rows;
  IpForwardRow loopback;
  ParseIpv4("127.0.0.0", loopback.destination);
  ParseIpv4("255.0.0.0", loopback.mask);
  loopback.interfaceIndex = 1;
  loopback.type = kRouteTypeDirect;
  loopback.metric1 = 1;
  rows.push_back(loopback);
  // Iface Destination Gateway Flags RefCnt Use Metric Mask ..., hexadecimal in
  // network order as the kernel stores them.
  std::ifstream table("/proc/net/route");
  std::string line;
  // Drops the heading line. If the file cannot be opened, both reads fail and only the loopback
  // row is returned.
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags, refs, use, metric, mask;
    if (!(fields >> name >> destination >> gateway >> flags >> refs >> use >> metric >> mask)) {
      continue;
    }
    try {
      IpForwardRow row;
      // The parsed number is already in network order, so it is stored without a byte swap.
      row.destination = static_cast<std::uint32_t>(std::stoul(destination, nullptr, 16));
      row.nextHop = static_cast<std::uint32_t>(std::stoul(gateway, nullptr, 16));
      row.mask = static_cast<std::uint32_t>(std::stoul(mask, nullptr, 16));
      // Unlike the addresses, the metric is decimal.
      row.metric1 = static_cast<std::uint32_t>(std::stoul(metric));
      row.interfaceIndex = ::if_nametoindex(name.c_str());
      row.type = row.nextHop == 0 ? kRouteTypeDirect : kRouteTypeIndirect;
      rows.push_back(row);
    } catch (...) {
      continue;
    }
  }
  return rows;
}

bool ParseIpv4(const std::string &text, std::uint32_t &address) {
  // inet_pton accepts only the four-part dotted form, as wanted here.
  in_addr parsed{};
  // On failure the caller's address keeps its old value.
  if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  address = parsed.s_addr;
  return true;
}

std::string FormatIpv4(std::uint32_t address) {
  in_addr value{};
  value.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  return ::inet_ntop(AF_INET, &value, text, sizeof text) != nullptr ? text : "";
}

}  // namespace corvane::native
