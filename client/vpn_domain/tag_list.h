#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::domain {

// The tags of a profile: an ordered list of texts, kept in one buffer with the
// end offset of each tag. A catalogue refresh makes thousands of profiles with
// about fifty tags each; a heap string per tag made allocating and freeing them
// most of the refresh's time. Tags are read as string views into the list.
class TagList {
 public:
  class const_iterator {
   public:
    // Elements are views made on access, not references into the list; like
    // std::vector<bool>'s, the iterator still says random access, so that
    // std::prev and std::advance step backwards instead of looping.
    using iterator_concept = std::random_access_iterator_tag;
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using reference = std::string_view;
    using pointer = void;

    const_iterator() = default;

    // `it->` on a view made on access.
    struct ArrowProxy {
      std::string_view view;
      const std::string_view *operator->() const { return &view; }
    };

    std::string_view operator*() const { return (*list_)[index_]; }
    ArrowProxy operator->() const { return {**this}; }
    std::string_view operator[](difference_type offset) const {
      return (*list_)[index_ + static_cast<size_t>(offset)];
    }
    const_iterator &operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    const_iterator &operator--() {
      --index_;
      return *this;
    }
    const_iterator operator--(int) {
      const_iterator before = *this;
      --index_;
      return before;
    }
    const_iterator &operator+=(difference_type offset) {
      index_ += static_cast<size_t>(offset);
      return *this;
    }
    const_iterator &operator-=(difference_type offset) {
      index_ -= static_cast<size_t>(offset);
      return *this;
    }
    friend const_iterator operator+(const_iterator it, difference_type offset) {
      return it += offset;
    }
    friend const_iterator operator+(difference_type offset, const_iterator it) {
      return it += offset;
    }
    friend const_iterator operator-(const_iterator it, difference_type offset) {
      return it -= offset;
    }
    friend difference_type operator-(const const_iterator &a, const const_iterator &b) {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const const_iterator &a, const const_iterator &b) {
      return a.index_ == b.index_;
    }
    friend auto operator<=>(const const_iterator &a, const const_iterator &b) {
      return a.index_ <=> b.index_;
    }

   private:
    friend class TagList;
    const_iterator(const TagList *list, size_t index) : list_(list), index_(index) {}

    const TagList *list_ = nullptr;
    size_t index_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string_view;
  using reference = std::string_view;
  using const_reference = std::string_view;
  using size_type = size_t;
  using difference_type = std::ptrdiff_t;

  TagList() = default;
  TagList(std::initializer_list<std::string_view> tags);
  // Implicit, so that a list of texts can be assigned as the tags.
  TagList(const std::vector<std::string> &tags);

  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }

  std::string_view operator[](size_t index) const {
    const size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(begin, ends_[index] - begin);
  }
  std::string_view front() const { return (*this)[0]; }
  std::string_view back() const { return (*this)[size() - 1]; }

  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

  void push_back(std::string_view tag);
  // One tag made of the parts back to back.
  void push_back(std::initializer_list<std::string_view> parts);
  // Every tag of `other`, in order.
  void append(const TagList &other);
  // Room for `tags` more tags of `bytes` more characters in all.
  void reserve(size_t tags, size_t bytes);
  void clear();

  bool contains(std::string_view tag) const;
  std::vector<std::string> toVector() const;

  // The texts of all tags back to back, for hashing.
  std::string_view joinedText() const { return text_; }

  bool operator==(const TagList &other) const = default;
  friend bool operator==(const TagList &list, const std::vector<std::string> &texts);

 private:
  void ensureRoom(size_t extra) const;

  std::string text_;
  std::vector<uint32_t> ends_;
};

void to_json(nlohmann::ordered_json &json, const TagList &tags);
void to_json(nlohmann::json &json, const TagList &tags);

}  // namespace corvane::domain
