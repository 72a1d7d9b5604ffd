#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace corvane::home {

// A set of server ids, as views into the profiles that hold them, in one flat table sized up
// front: a node allocated for each of thousands of ids made building the set cost more than
// the merge it serves.
class ListedIds {
 public:
  ListedIds() = default;
  explicit ListedIds(std::size_t expected)
      : slots_(std::bit_ceil(std::max<std::size_t>(16, expected * 2))) {}

  static std::size_t hashOf(std::string_view id) { return std::hash<std::string_view>{}(id); }

  // False when the id was there already.
  bool insert(std::string_view id) { return insert(id, hashOf(id)); }
  // With the id's hashOf worked out beforehand (on other threads): reading thousands of ids
  // scattered in memory to hash them cost more than the table itself.
  bool insert(std::string_view id, std::size_t hash) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    Slot &slot = slots_[indexOf(id, hash)];
    if (slot.used) return false;
    slot = Slot{id, hash, true};
    ++size_;
    return true;
  }
  bool contains(std::string_view id) const {
    return !slots_.empty() && slots_[indexOf(id, hashOf(id))].used;
  }
  std::size_t size() const { return size_; }

 private:
  struct Slot {
    std::string_view id;
    std::size_t hash = 0;
    bool used = false;
  };

  // The id's slot, or the free one where it would go.
  std::size_t indexOf(std::string_view id, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t index = hash & mask;; index = (index + 1) & mask) {
      const Slot &slot = slots_[index];
      if (!slot.used || (slot.hash == hash && slot.id == id)) return index;
    }
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(16, old.size() * 2), Slot{});
    size_ = 0;
    for (const Slot &slot : old) {
      if (slot.used) insert(slot.id, slot.hash);
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace corvane::home
