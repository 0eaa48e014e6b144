#pragma once
// The members of a dense array (`array<i32: 1, 2, 3>`). A long dense array
// is most of what its document holds, and a member as a full attribute value
// costs tens of bytes where its text takes two or three. So members that are
// all booleans, all integers or all floats, which is every array lowering
// reads, are kept packed: their spellings in one buffer, each followed by a
// comma (no spelling holds one), with the offset of every 64th member for
// reading one member without reading all before it. Any other mix, which
// only a hand-built value has, is kept as full values. Either way a member
// reads as an attribute value made when it is asked for.
//
// Members never change once built, so copies share them.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::semantic {

class AttributeValue;

class DenseArrayMembers {
 public:
  // The one kind of every packed member.
  enum class Packing : std::uint8_t { Boolean, Integer, Float, Values };

  // Packed members of one kind, appended one spelling at a time.
  class Builder {
   public:
    // `members` and `bytes` are what to reserve: the member count and the
    // spelling bytes of all members.
    Builder(Packing packing, std::size_t members, std::size_t bytes);
    // An integer or float spelling without white space or comma, or
    // `true`/`false`.
    void append(std::string_view spelling);
    DenseArrayMembers finish() &&;

   private:
    Packing packing_;
    std::string text_;
    std::vector<std::uint32_t> marks_;
    std::size_t count_ = 0;
  };

  // A member in full, made when it is read.
  class Iterator {
   public:
    using value_type = AttributeValue;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    Iterator(const DenseArrayMembers* members, std::size_t index, std::size_t offset)
        : members_(members), index_(index), offset_(offset) {}
    AttributeValue operator*() const;
    Iterator& operator++();
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) {
      return a.index_ == b.index_;
    }

   private:
    const DenseArrayMembers* members_ = nullptr;
    std::size_t index_ = 0;
    // Where the member's spelling starts in the packed text.
    std::size_t offset_ = 0;
  };

  DenseArrayMembers() noexcept = default;
  // Packs the values where they are all booleans, all integers or all
  // floats, so equal member lists are always held alike.
  // NOLINTNEXTLINE(google-explicit-constructor): a list converts to members.
  DenseArrayMembers(std::vector<AttributeValue> values);
  // NOLINTNEXTLINE(google-explicit-constructor)
  DenseArrayMembers(std::initializer_list<AttributeValue> values);

  std::size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }
  // Member `index`; reading a packed one passes over at most 63 others.
  AttributeValue operator[](std::size_t index) const;
  Iterator begin() const { return {this, 0, 0}; }
  Iterator end() const { return {this, size(), 0}; }

  // Packed members (an empty list counts as packed booleans): their kind,
  // the spelling of member `index`, and all spellings in order, each
  // followed by a comma.
  bool packed() const noexcept { return packing() != Packing::Values; }
  Packing packing() const noexcept;
  std::string_view spelling(std::size_t index) const;
  std::string_view packed_text() const noexcept;
  // Members kept as full values; empty where they are packed.
  std::span<const AttributeValue> values() const noexcept;

  // Calls `visit(spelling)` for each packed member in order while it
  // returns true; whether it always did.
  template <typename Visit>
  bool each_spelling(Visit&& visit) const {
    const std::string_view text = packed_text();
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t comma = text.find(',', start);
      if (!visit(text.substr(start, comma - start))) {
        return false;
      }
      start = comma + 1;
    }
    return true;
  }

  friend bool operator==(const DenseArrayMembers& a, const DenseArrayMembers& b);

 private:
  struct Storage;
  explicit DenseArrayMembers(std::shared_ptr<const Storage> storage)
      : storage_(std::move(storage)) {}

  std::shared_ptr<const Storage> storage_;
};

}  // namespace kavrel::semantic
