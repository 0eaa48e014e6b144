#include "representation/event_builder.hpp"

#include <utility>

#include "representation/event_words.hpp"
#include "support/checked.hpp"

namespace kavrel::representation {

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
