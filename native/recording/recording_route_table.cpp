/*
 * Holds forwarding rows in a vector and serves lookups, additions and deletions from it under one
 * mutex. An injected code returns before the rows or counters are touched and is erased on the
 * way, so the next call of that operation runs normally. A row's identity is its destination,
 * mask, next hop and interface index.
 */
#include "native/recording/recording_route_table.h"

#include <algorithm>
#include <bit>

namespace corvane::native {
namespace {

int PrefixLength(std::uint32_t mask) {
  return std::popcount(mask);
}

}  // namespace

// The source address plays no part in the choice, and route is written only on success.
ErrorCode RecordingRouteTable::GetBestRoute(std::uint32_t destination, std::uint32_t,
                                            IpForwardRow &route) {
  std::lock_guard lock(mutex_);
  if (auto found = failures_.find(RouteOperation::GetBestRoute); found != failures_.end()) {
    const ErrorCode code = found->second;
    failures_.erase(found);
    return code;
  }
  const IpForwardRow *best = nullptr;
  for (const auto &row : rows_) {
    // Masking both sides lets a row match even if its destination carries host bits. A mask of 0
    // matches any destination, which makes that row the default route.
    if ((destination & row.mask) != (row.destination & row.mask)) continue;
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
  const bool exists = std::any_of(rows_.begin(), rows_.end(), [&](const IpForwardRow &existing) {
    // The metric is left out, so adding the same route with another metric is refused and the old
    // row stays.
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
  const auto before = rows_.size();
  std::erase_if(rows_, [&](const IpForwardRow &existing) {
    return existing.destination == row.destination && existing.mask == row.mask &&
           existing.nextHop == row.nextHop && existing.interfaceIndex == row.interfaceIndex;
  });
  // An unchanged size means that nothing matched.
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

}  // namespace corvane::native
