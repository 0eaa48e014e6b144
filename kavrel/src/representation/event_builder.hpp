#pragma once
// The packed 32-bit event stream that the grammar records and the tree is
// built from. Top two bits: 00 open start, 01 token, 10 finish, 11 completed
// start (kind in bits 6-0, forward-parent distance in bits 29-7).

#include <cstdint>
#include <expected>
#include <vector>

#include "lexer/token.hpp"
#include "representation/compact_error.hpp"
#include "representation/event_words.hpp"
#include "representation/syntax_kind.hpp"
#include "representation/syntax_tree.hpp"
#include "support/checked.hpp"
#include "support/huge_pages.hpp"

namespace kavrel::representation {

// Index of a start event; returned by start() and complete().
using Marker = std::uint32_t;

class EventBuilder {
 public:
  // Called once per node and once per token: defined here so that the
  // parser's primitives inline them.
  Marker start() {
    const Marker marker = support::checked_u32(events_.size());
    events_.push_back(events::OPEN_START);
    return marker;
  }
  std::expected<void, CompactError> token(std::uint32_t index) {
    if (index >= events::TOKEN_INDEX_LIMIT) [[unlikely]] {
      return std::unexpected(CompactError::RepresentationLimit);
    }
    events_.push_back(events::TOKEN | index);
    return {};
  }
  std::expected<Marker, CompactError> complete(Marker marker, SyntaxKind kind) {
    return complete_with_error(marker, kind, false);
  }
  std::expected<Marker, CompactError> complete_with_error(Marker marker, SyntaxKind kind,
                                                          bool error) {
    if (marker >= events_.size() || events_[marker] != events::OPEN_START) [[unlikely]] {
      return std::unexpected(CompactError::InvalidMarker);
    }
    // A kind outside the enumeration could not be told apart from the
    // forward-parent bits once packed.
    if (static_cast<std::size_t>(kind) >= SYNTAX_KIND_COUNT) [[unlikely]] {
      return std::unexpected(CompactError::RepresentationLimit);
    }
    events_[marker] = events::COMPLETED_START | static_cast<std::uint32_t>(kind);
    ++completed_;
    events_.push_back(events::FINISH | (error ? events::ERROR_BIT : 0u));
    return marker;
  }
  // Opens a new node that will enclose the completed node at `marker`.
  std::expected<Marker, CompactError> precede(Marker marker);

  // Room for `count` events, so that a long parse neither copies the array
  // as it grows nor faults in every small page of it.
  void reserve(std::size_t count) {
    events_.reserve(count);
    support::advise_huge_pages(events_.data(), events_.capacity() * sizeof(std::uint32_t));
  }

  std::uint32_t size() const { return static_cast<std::uint32_t>(events_.size()); }
  // Drops events recorded after a checkpoint.
  void truncate(std::uint32_t count) { events_.resize(count); }
  const std::vector<std::uint32_t>& events() const { return events_; }

  static std::expected<SyntaxTree, CompactError> finish_parser(EventBuilder&& events,
                                                               lexer::TokenTable tokens);

 private:
  std::vector<std::uint32_t> events_;
  // Completions so far, those of rewound events included: a bound on the
  // node count of the finished stream.
  std::size_t completed_ = 0;
};

}  // namespace kavrel::representation
