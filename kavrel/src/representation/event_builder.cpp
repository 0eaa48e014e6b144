/*
 * Links completed nodes to later parents, grows the event array and hands the finished stream to
 * the tree builder. Links are index distances, not pointers, so they survive reallocation.
 * Finishing moves the contents out and leaves the caller's builder empty.
 */
#include "representation/event_builder.hpp"

#include <cstring>
#include <utility>

#include "representation/event_words.hpp"
#include "support/checked.hpp"
#include "support/huge_pages.hpp"

namespace kavrel::representation {

std::expected<Marker, CompactError> EventBuilder::precede(Marker marker) {
  const std::uint32_t count = support::checked_u32(stream_size());
  if (marker >= count) {
    return std::unexpected(CompactError::InvalidMarker);
  }
  const std::uint32_t word = words_[marker];
  // A second distance ORed over the first would garble it, so a node that already has a forward
  // parent is refused.
  if (events::form(word) != events::COMPLETED_START || events::forward_parent(word) != 0) {
    return std::unexpected(CompactError::InvalidMarker);
  }
  const std::uint32_t distance = count - marker;
  if (distance >= events::PARENT_LIMIT) {
    return std::unexpected(CompactError::RepresentationLimit);
  }
  // With marker 2 and 7 words recorded, word 2 stores distance 5 and the new start lands at index
  // 7.
  words_[marker] = word | (distance << events::PARENT_SHIFT);
  append(events::OPEN_START);
  return count;
}

void EventBuilder::reserve(std::size_t count) {
  if (count > capacity()) {
    reallocate(count);
  }
}

void EventBuilder::grow() { reallocate(capacity() < 512 ? 1024 : capacity() * 2); }

// New words are left uninitialised: capacity that is never written never
// becomes resident.
void EventBuilder::reallocate(std::size_t capacity) {
  // Taken before words_ is replaced, because the size is measured from it.
  const std::size_t size = stream_size();
  std::unique_ptr<std::uint32_t[]> words(new std::uint32_t[capacity]);
  if (size > 0) {
    std::memcpy(words.get(), words_.get(), size * sizeof(std::uint32_t));
  }
  words_ = std::move(words);
  end_ = words_.get() + size;
  limit_ = words_.get() + capacity;
  support::advise_huge_pages(words_.get(), capacity * sizeof(std::uint32_t));
}

std::expected<SyntaxTree, CompactError> EventBuilder::finish_parser(
    EventBuilder&& events, lexer::TokenTable tokens) {
  EventBuilder owned(std::move(events));
  // Building needs one word past the stream to stop its scans at.
  if (owned.end_ == owned.limit_) {
    owned.grow();
  }
  // The span does not own the words; `owned` keeps them alive during the build.
  const std::span<std::uint32_t> words_and_stop(owned.words_.get(), owned.stream_size() + 1);
  return SyntaxTree::from_event_buffer(words_and_stop, std::move(tokens), owned.completed_);
}

}  // namespace kavrel::representation
