#pragma once
// The packed 32-bit event stream that the grammar records and the tree is
// built from. Top two bits: 00 open start, 01 token, 10 finish, 11 completed
// start (kind in bits 6-0, forward-parent distance in bits 29-7).

#include <cstdint>
#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <utility>

#include "lexer/token.hpp"
#include "representation/compact_error.hpp"
#include "representation/event_words.hpp"
#include "representation/syntax_kind.hpp"
#include "representation/syntax_tree.hpp"
#include "support/checked.hpp"

namespace kavrel::representation {

// Index of a start event; returned by start() and complete().
using Marker = std::uint32_t;

class EventBuilder {
 public:
  EventBuilder() = default;
  EventBuilder(EventBuilder&& other) noexcept
      : words_(std::move(other.words_)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)),
        completed_(std::exchange(other.completed_, 0)) {}
  EventBuilder& operator=(EventBuilder&& other) noexcept {
    EventBuilder moved(std::move(other));
    std::swap(words_, moved.words_);
    std::swap(size_, moved.size_);
    std::swap(capacity_, moved.capacity_);
    std::swap(completed_, moved.completed_);
    return *this;
  }

  // Called once per node and once per token: defined here so that the
  // parser's primitives inline them.
  Marker start() {
    const Marker marker = support::checked_u32(size_);
    append(events::OPEN_START);
    return marker;
  }
  std::expected<void, CompactError> token(std::uint32_t index) {
    if (index >= events::TOKEN_INDEX_LIMIT) [[unlikely]] {
      return std::unexpected(CompactError::RepresentationLimit);
    }
    append(events::TOKEN | index);
    return {};
  }
  // token() for an index the caller knows to be below the limit.
  void token_below_limit(std::uint32_t index) { append(events::TOKEN | index); }
  std::expected<Marker, CompactError> complete(Marker marker, SyntaxKind kind) {
    return complete_with_error(marker, kind, false);
  }
  std::expected<Marker, CompactError> complete_with_error(Marker marker, SyntaxKind kind,
                                                          bool error) {
    if (marker >= size_ || words_[marker] != events::OPEN_START) [[unlikely]] {
      return std::unexpected(CompactError::InvalidMarker);
    }
    // A kind outside the enumeration could not be told apart from the
    // forward-parent bits once packed.
    if (static_cast<std::size_t>(kind) >= SYNTAX_KIND_COUNT) [[unlikely]] {
      return std::unexpected(CompactError::RepresentationLimit);
    }
    words_[marker] = events::COMPLETED_START | static_cast<std::uint32_t>(kind);
    ++completed_;
    append(events::FINISH | (error ? events::ERROR_BIT : 0u));
    return marker;
  }
  // Opens a new node that will enclose the completed node at `marker`.
  std::expected<Marker, CompactError> precede(Marker marker);

  // Room for `count` events, so that a long parse neither copies the array
  // as it grows nor faults in every small page of it.
  void reserve(std::size_t count);

  std::uint32_t size() const { return static_cast<std::uint32_t>(size_); }
  // Drops events recorded after a checkpoint.
  void truncate(std::uint32_t count) {
    if (count < size_) {
      size_ = count;
    }
  }
  std::span<const std::uint32_t> events() const { return {words_.get(), size_}; }

  static std::expected<SyntaxTree, CompactError> finish_parser(EventBuilder&& events,
                                                               lexer::TokenTable tokens);

 private:
  void append(std::uint32_t word) {
    if (size_ == capacity_) [[unlikely]] {
      grow();
    }
    words_[size_++] = word;
  }
  void grow();
  void reallocate(std::size_t capacity);

  // capacity_ words, of which the first size_ are the stream; the rest is
  // never read, and never touched unless written.
  std::unique_ptr<std::uint32_t[]> words_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  // Completions so far, those of rewound events included: a bound on the
  // node count of the finished stream.
  std::size_t completed_ = 0;
};

}  // namespace kavrel::representation
