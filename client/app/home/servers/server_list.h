#pragma once

// The page's server list: one shared, immutable list of servers behind a revision that moves at
// every change. Readers compare the revision instead of thousands of servers and keep the list
// (`shared()`) without copying it; a list let go of last is freed on the thread pool.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "client/app/home/servers/vpn_server.h"

namespace corvane::home {

class ServerList {
 public:
  using value_type = VpnServer;
  using const_iterator = std::vector<VpnServer>::const_iterator;

  ServerList();
  explicit ServerList(std::vector<VpnServer> servers);
  // A copy shares the list and its revision.
  ServerList(const ServerList &other);
  ServerList &operator=(const ServerList &other);
  ServerList &operator=(std::vector<VpnServer> servers);
  ServerList &operator=(std::initializer_list<VpnServer> servers);

  // --- reading ------------------------------------------------------------------------------
  const std::vector<VpnServer> &items() const { return *servers_; }
  operator const std::vector<VpnServer> &() const { return *servers_; }  // NOLINT
  // The list as it is now, for as long as the holder keeps it; later changes leave it be.
  std::shared_ptr<const std::vector<VpnServer>> shared() const;
  // Differs from every earlier revision of any list; equal revisions hold equal servers.
  std::uint64_t revision() const { return revision_; }

  std::size_t size() const { return servers_->size(); }
  bool empty() const { return servers_->empty(); }
  const_iterator begin() const { return servers_->cbegin(); }
  const_iterator end() const { return servers_->cend(); }
  const_iterator cbegin() const { return servers_->cbegin(); }
  const_iterator cend() const { return servers_->cend(); }
  const VpnServer &operator[](std::size_t index) const { return (*servers_)[index]; }
  const VpnServer &at(std::size_t index) const { return servers_->at(index); }
  const VpnServer &front() const { return servers_->front(); }
  const VpnServer &back() const { return servers_->back(); }

  // --- changing in place (set-ups that edit a list already there) ----------------------------
  // Each gives a new revision, and copies the servers first when anyone else may hold them.
  // Reading never goes through here, so reading a list the page owns never copies it.
  std::vector<VpnServer> &edit();
  void push_back(VpnServer server) { edit().push_back(std::move(server)); }
  void clear() { *this = std::vector<VpnServer>(); }

  bool operator==(const ServerList &other) const {
    return revision_ == other.revision_ || *servers_ == *other.servers_;
  }
  bool operator==(const std::vector<VpnServer> &other) const { return *servers_ == other; }

 private:
  std::shared_ptr<std::vector<VpnServer>> servers_;
  std::uint64_t revision_ = 0;
  // Nobody else has been handed the servers since they were last copied: edits go in place.
  mutable bool editable_ = false;
};

}  // namespace corvane::home
