#pragma once
// The packed 32-bit event stream that the grammar records and the tree is
// built from. Top two bits: 00 open start, 01 token, 10 finish, 11 completed
// start (kind in bits 6-0, forward-parent distance in bits 29-7).

#include <cstdint>
#include <expected>
#include <vector>

#include "lexer/token.hpp"
#include "representation/compact_error.hpp"
#include "representation/syntax_kind.hpp"
#include "representation/syntax_tree.hpp"
#include "support/huge_pages.hpp"

namespace kavrel::representation {

// Index of a start event; returned by start() and complete().
using Marker = std::uint32_t;

class EventBuilder {
 public:
  Marker start();
  std::expected<void, CompactError> token(std::uint32_t index);
  std::expected<Marker, CompactError> complete(Marker marker, SyntaxKind kind);
  std::expected<Marker, CompactError> complete_with_error(Marker marker, SyntaxKind kind,
                                                          bool error);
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
