#include "representation/event_builder.hpp"

#include <utility>

#include "representation/event_words.hpp"
#include "support/checked.hpp"

namespace kavrel::representation {

namespace {

// A kind outside the enumeration could not be told apart from the forward-
// parent bits once packed.
bool kind_fits(SyntaxKind kind) { return static_cast<std::size_t>(kind) < SYNTAX_KIND_COUNT; }

}  // namespace

std::expected<Marker, CompactError> EventBuilder::complete(Marker marker, SyntaxKind kind) {
  return complete_with_error(marker, kind, false);
}

std::expected<Marker, CompactError> EventBuilder::complete_with_error(Marker marker,
                                                                      SyntaxKind kind,
                                                                      bool error) {
  if (marker >= events_.size() || events_[marker] != events::OPEN_START) {
    return std::unexpected(CompactError::InvalidMarker);
  }
  if (!kind_fits(kind)) {
    return std::unexpected(CompactError::RepresentationLimit);
  }
  events_[marker] = events::COMPLETED_START | static_cast<std::uint32_t>(kind);
  ++completed_;
  events_.push_back(events::FINISH | (error ? events::ERROR_BIT : 0u));
  return marker;
}

std::expected<Marker, CompactError> EventBuilder::precede(Marker marker) {
  const std::uint32_t count = support::checked_u32(events_.size());
  if (marker >= count) {
    return std::unexpected(CompactError::InvalidMarker);
  }
  const std::uint32_t word = events_[marker];
  if (events::form(word) != events::COMPLETED_START || events::forward_parent(word) != 0) {
    return std::unexpected(CompactError::InvalidMarker);
  }
  const std::uint32_t distance = count - marker;
  if (distance >= events::PARENT_LIMIT) {
    return std::unexpected(CompactError::RepresentationLimit);
  }
  events_[marker] = word | (distance << events::PARENT_SHIFT);
  events_.push_back(events::OPEN_START);
  return count;
}

std::expected<SyntaxTree, CompactError> EventBuilder::finish_parser(
    EventBuilder&& events, lexer::TokenTable tokens) {
  return SyntaxTree::from_packed_events(std::move(events.events_), std::move(tokens),
                                        events.completed_);
}

}  // namespace kavrel::representation
