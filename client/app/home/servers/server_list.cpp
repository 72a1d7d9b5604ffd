/*
 * Implements a copy-on-write server list and a catalogue view laid over it. Copies share one
 * vector, and handing it out clears the editable flag on both sides, so the next edit works on a
 * fresh copy while earlier holders keep theirs. Each change takes a new number from a process-wide
 * counter, which lets equal revisions stand for equal contents.
 */
#include "client/app/home/servers/server_list.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <utility>

namespace corvane::home {

namespace {

// Below this many servers freeing them costs less than handing them to the pool.
constexpr std::size_t kFreedInline = 64;

// Relaxed order is enough, as the number only has to be unique and guards no other data. The first
// one given is 1.
std::uint64_t nextRevision() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Whoever lets go of the servers last does not pay for freeing thousands of them.
std::shared_ptr<std::vector<VpnServer>> owned(std::vector<VpnServer> servers) {
  return std::shared_ptr<std::vector<VpnServer>>(
      new std::vector<VpnServer>(std::move(servers)), [](std::vector<VpnServer> *list) {
        // The pool is used only while an application is running; otherwise the list is freed on
        // the spot.
        if (list->size() < kFreedInline || QCoreApplication::instance() == nullptr ||
            QCoreApplication::closingDown()) {
          delete list;
          return;
        }
        QThreadPool::globalInstance()->start([list] { delete list; });
      });
}

}  // namespace

ServerList::ServerList() : ServerList(std::vector<VpnServer>()) {}

ServerList::ServerList(std::vector<VpnServer> servers)
    : servers_(owned(std::move(servers))), revision_(nextRevision()), editable_(true) {}

ServerList::ServerList(const ServerList &other)
    : servers_(other.servers_), revision_(other.revision_) {
  // The source loses its right to edit in place too, since its vector is now shared; the flag is
  // mutable for this reason.
  other.editable_ = false;
}

ServerList &ServerList::operator=(const ServerList &other) {
  if (this == &other) return *this;
  servers_ = other.servers_;
  revision_ = other.revision_;
  editable_ = false;
  other.editable_ = false;
  return *this;
}

ServerList &ServerList::operator=(std::vector<VpnServer> servers) {
  servers_ = owned(std::move(servers));
  revision_ = nextRevision();
  editable_ = true;
  return *this;
}

ServerList &ServerList::operator=(std::initializer_list<VpnServer> servers) {
  return *this = std::vector<VpnServer>(servers);
}

std::shared_ptr<const std::vector<VpnServer>> ServerList::shared() const {
  editable_ = false;
  return servers_;
}

std::vector<VpnServer> &ServerList::edit() {
  if (!editable_) {
    // Passing by value copies the servers here, and the old vector stays with its other holders.
    servers_ = owned(*servers_);
    editable_ = true;
  }
  revision_ = nextRevision();
  return *servers_;
}

CatalogProfiles::CatalogProfiles(std::vector<domain::VpnProfile> profiles) {
  leftOut_.reserve(profiles.size());
  for (domain::VpnProfile &profile : profiles) {
    // The size before the push is the profile's position, so the positions run 0, 1, 2 without
    // gaps.
    leftOut_.push_back(LeftOut{leftOut_.size(), std::move(profile)});
  }
}

CatalogProfiles::CatalogProfiles(std::initializer_list<domain::VpnProfile> profiles)
    : CatalogProfiles(std::vector<domain::VpnProfile>(profiles)) {}

CatalogProfiles::CatalogProfiles(std::shared_ptr<const std::vector<VpnServer>> servers,
                                 std::size_t first, std::vector<LeftOut> leftOut)
    : servers_(std::move(servers)), first_(first), leftOut_(std::move(leftOut)) {
  // With 5 servers and first_ 2, 3 are shown. One profile left out at position 1 makes 4 in all:
  // position 0 reads server 2, position 1 the one left out, position 2 server 3 (2 + 2 - 1).
  shown_ = servers_ && servers_->size() > first_ ? servers_->size() - first_ : 0;
}

bool CatalogProfiles::operator==(const CatalogProfiles &other) const {
  return size() == other.size() && std::equal(begin(), end(), other.begin());
}

}  // namespace corvane::home
