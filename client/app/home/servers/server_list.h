#pragma once

// The page's server list: one shared, immutable list of servers behind a revision that moves at
// every change. Readers compare the revision instead of thousands of servers and keep the list
// (`shared()`) without copying it; a list let go of last is freed on the thread pool.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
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

// The applied catalogue's own profiles in catalogue order, each held once: those the server list
// shows are read from its servers, and only the few it left out (their id taken by an imported
// profile or an earlier catalogue one) are kept here. Holding thousands of profiles twice made
// applying a catalogue copy every one of them.
class CatalogProfiles {
 public:
  // A profile the server list does not show, at its place in the catalogue.
  struct LeftOut {
    std::size_t position = 0;
    domain::VpnProfile profile;
  };

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = domain::VpnProfile;
    using difference_type = std::ptrdiff_t;
    using pointer = const domain::VpnProfile *;
    using reference = const domain::VpnProfile &;

    const_iterator() = default;
    reference operator*() const {
      if (atLeftOut()) return owner_->leftOut_[nextLeftOut_].profile;
      return (*owner_->servers_)[owner_->first_ + position_ - nextLeftOut_].profile;
    }
    pointer operator->() const { return &**this; }
    const_iterator &operator++() {
      if (atLeftOut()) ++nextLeftOut_;
      ++position_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator &other) const { return position_ == other.position_; }

   private:
    friend class CatalogProfiles;
    const_iterator(const CatalogProfiles *owner, std::size_t position, std::size_t nextLeftOut)
        : owner_(owner), position_(position), nextLeftOut_(nextLeftOut) {}
    bool atLeftOut() const {
      return nextLeftOut_ < owner_->leftOut_.size() &&
             owner_->leftOut_[nextLeftOut_].position == position_;
    }

    const CatalogProfiles *owner_ = nullptr;
    std::size_t position_ = 0;
    std::size_t nextLeftOut_ = 0;
  };
  using value_type = domain::VpnProfile;
  using iterator = const_iterator;

  CatalogProfiles() = default;
  // Profiles the server list does not show at all.
  CatalogProfiles(std::vector<domain::VpnProfile> profiles);  // NOLINT
  CatalogProfiles(std::initializer_list<domain::VpnProfile> profiles);
  // The servers from `first` on are the catalogue's shown ones, in catalogue order; `leftOut`,
  // ordered by position, fills the places between them.
  CatalogProfiles(std::shared_ptr<const std::vector<VpnServer>> servers, std::size_t first,
                  std::vector<LeftOut> leftOut);

  std::size_t size() const { return shown_ + leftOut_.size(); }
  bool empty() const { return size() == 0; }
  const_iterator begin() const { return const_iterator(this, 0, 0); }
  const_iterator end() const { return const_iterator(this, size(), leftOut_.size()); }
  const domain::VpnProfile &front() const { return *begin(); }
  void clear() { *this = CatalogProfiles(); }

  bool operator==(const CatalogProfiles &other) const;

 private:
  std::shared_ptr<const std::vector<VpnServer>> servers_;
  std::size_t first_ = 0;
  std::size_t shown_ = 0;
  std::vector<LeftOut> leftOut_;
};

}  // namespace corvane::home
