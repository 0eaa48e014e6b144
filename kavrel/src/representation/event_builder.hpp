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
        end_(std::exchange(other.end_, nullptr)),
        limit_(std::exchange(other.limit_, nullptr)),
        completed_(std::exchange(other.completed_, 0)) {}
  EventBuilder& operator=(EventBuilder&& other) noexcept {
    EventBuilder moved(std::move(other));
    std::swap(words_, moved.words_);
    std::swap(end_, moved.end_);
    std::swap(limit_, moved.limit_);
    std::swap(completed_, moved.completed_);
    return *this;
  }

  // Called once per node and once per token: defined here so that the
  // parser's primitives inline them.
  Marker start() {
    const Marker marker = support::checked_u32(stream_size());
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
    if (marker >= stream_size() || words_[marker] != events::OPEN_START) [[unlikely]] {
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

  std::uint32_t size() const { return static_cast<std::uint32_t>(stream_size()); }
  // Drops events recorded after a checkpoint.
  void truncate(std::uint32_t count) {
    if (count < stream_size()) {
      end_ = words_.get() + count;
    }
  }
  std::span<const std::uint32_t> events() const { return {words_.get(), stream_size()}; }

  static std::expected<SyntaxTree, CompactError> finish_parser(EventBuilder&& events,
                                                               lexer::TokenTable tokens);

 private:
  // Appending compares and bumps one pointer: it runs once per token.
  void append(std::uint32_t word) {
    if (end_ == limit_) [[unlikely]] {
      grow();
    }
    *end_++ = word;
  }
  std::size_t stream_size() const { return static_cast<std::size_t>(end_ - words_.get()); }
  std::size_t capacity() const { return static_cast<std::size_t>(limit_ - words_.get()); }
  void grow();
  void reallocate(std::size_t capacity);

  // The stream is [words_, end_); the words up to limit_ are never read,
  // and never touched unless written.
  std::unique_ptr<std::uint32_t[]> words_;
  std::uint32_t* end_ = nullptr;
  std::uint32_t* limit_ = nullptr;
  // Completions so far, those of rewound events included: a bound on the
  // node count of the finished stream.
  std::size_t completed_ = 0;
};

}  // namespace kavrel::representation
