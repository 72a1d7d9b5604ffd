#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "native/route_table.h"

namespace corvane::native {

enum class RouteOperation { GetBestRoute, Create, Delete };

// Routes are not changed on this machine: a recording table that starts from
// the given rows, picks the longest matching prefix (then the lowest metric)
// as the best route, and keeps what is added and deleted.
class RecordingRouteTable final : public RouteTable {
 public:
  explicit RecordingRouteTable(std::vector<IpForwardRow> rows = {}) : rows_(std::move(rows)) {}

  ErrorCode GetBestRoute(std::uint32_t destination, std::uint32_t source,
                         IpForwardRow &route) override;
  ErrorCode CreateIpForwardEntry(const IpForwardRow &row) override;
  ErrorCode DeleteIpForwardEntry(const IpForwardRow &row) override;

  // The next call of the operation answers the code.
  void InjectFailure(RouteOperation operation, ErrorCode code);
  std::vector<IpForwardRow> Rows() const;
  int CreateCount() const;
  int DeleteCount() const;

 private:
  mutable std::mutex mutex_;
  std::vector<IpForwardRow> rows_;
  std::map<RouteOperation, ErrorCode> failures_;
  int creates_ = 0;
  int deletes_ = 0;
};

}  // namespace corvane::native
