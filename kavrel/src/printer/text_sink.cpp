#include "printer/text_sink.hpp"

#include <algorithm>

namespace kavrel::printer {

namespace {

// The first spare room of a string sink: enough for a short value without
// a second growth.
constexpr std::size_t FIRST_ROOM = 256;

}  // namespace

StringSink::StringSink(std::string& target) : target_(target) {
  const std::size_t used = target_.size();
  // Take the capacity the string already has (at least its short-string
  // room) as the first free space.
  target_.resize(target_.capacity());
  set_buffer(target_.data() + used, target_.data() + target_.size());
}

StringSink::~StringSink() { finish(); }

std::size_t StringSink::size() const { return static_cast<std::size_t>(cursor() - target_.data()); }

void StringSink::finish() {
  target_.resize(size());
  char* end = target_.data() + target_.size();
  set_buffer(end, end);
}

PrintStatus StringSink::overflow(std::string_view text) {
  const std::size_t used = size();
  // Doubling keeps the growth amortised; resize fills the new room once.
  const std::size_t needed = used + text.size();
  target_.resize(std::max({needed, target_.size() * 2, FIRST_ROOM}));
  char* cursor = target_.data() + used;
  std::memcpy(cursor, text.data(), text.size());
  set_buffer(cursor + text.size(), target_.data() + target_.size());
  return {};
}

}  // namespace kavrel::printer
