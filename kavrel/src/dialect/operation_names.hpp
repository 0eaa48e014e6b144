/*
 * Walks four borrowed lists as one sequence of names, without copying or merging them. The range
 * and its iterators each hold their own copy of the four spans, so an iterator may outlive the
 * range object but not the arrays behind it. A position is a list number and an index; exhausted
 * lists are skipped on construction and after each increment, so an iterator from begin() rests on
 * an entry or at the end.
 */
#pragma once
// A lazy sequence over every name a registry knows: descriptor names, then
// the shape, format and alternatives entries, each in stored order.

#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>

#include "dialect/operation_descriptor.hpp"
#include "dialect/registry_entries.hpp"

namespace kavrel::dialect {

// Valid as long as the registry it came from. A name is yielded once for
// each entry that carries it.
class OperationNames {
  // The four lists in the order their names are yielded.
  struct Lists {
    std::span<const OperationDescriptor> descriptors;
    std::span<const RegisteredShape> shapes;
    std::span<const RegisteredFormat> formats;
    std::span<const RegisteredAlternatives> alternatives;

    static constexpr std::size_t COUNT = 4;

    // The default case stands for list 3, so callers must keep `list` below COUNT.
    std::size_t size_of(std::size_t list) const {
      switch (list) {
        case 0:
          return descriptors.size();
        case 1:
          return shapes.size();
        case 2:
          return formats.size();
        default:
          return alternatives.size();
      }
    }
    std::string_view name_at(std::size_t list, std::size_t index) const {
      switch (list) {
        case 0:
          return descriptors[index].name;
        case 1:
          return shapes[index].name;
        case 2:
          return formats[index].name;
        default:
          return alternatives[index].name;
      }
    }
  };

 public:
  OperationNames(std::span<const OperationDescriptor> descriptors,
                 std::span<const RegisteredShape> shapes, std::span<const RegisteredFormat> formats,
                 std::span<const RegisteredAlternatives> alternatives)
      : lists_{descriptors, shapes, formats, alternatives} {}

  class iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;

    // Starts at list 0 without skipping, so it does not equal the end sentinel and must be
    // assigned before use.
    iterator() = default;
    std::string_view operator*() const { return lists_.name_at(list_, index_); }
    iterator& operator++() {
      ++index_;
      skip_finished_lists();
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const iterator& it, std::default_sentinel_t) {
      return it.list_ == Lists::COUNT;
    }
    friend bool operator==(const iterator& a, const iterator& b) {
      return a.list_ == b.list_ && a.index_ == b.index_;
    }

   private:
    friend class OperationNames;
    explicit iterator(const Lists& lists) : lists_(lists) { skip_finished_lists(); }
    // Loops because several lists in a row may be empty: with sizes 2, 0, 0, 1, the step past
    // index 1 of list 0 lands on index 0 of list 3. When nothing is left it stops at list 4, index
    // 0.
    void skip_finished_lists() {
      while (list_ < Lists::COUNT && index_ >= lists_.size_of(list_)) {
        ++list_;
        index_ = 0;
      }
    }

    Lists lists_;
    std::size_t list_ = 0;
    std::size_t index_ = 0;
  };

  iterator begin() const { return iterator(lists_); }
  std::default_sentinel_t end() const { return {}; }

  std::size_t size() const {
    return lists_.descriptors.size() + lists_.shapes.size() + lists_.formats.size() +
           lists_.alternatives.size();
  }

 private:
  Lists lists_;
};

}  // namespace kavrel::dialect
