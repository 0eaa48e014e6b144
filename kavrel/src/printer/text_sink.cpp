#include "printer/text_sink.hpp"

#include <algorithm>

namespace kavrel::printer {

namespace {

// The first spare room of a string sink: enough for a short value without
// a second growth.
constexpr std::size_t FIRST_ROOM = 256;

// Makes `target` `size` bytes long without filling the new bytes, which
// the sink writes before anybody reads them.
void resize_for_writing(std::string& target, std::size_t size) {
  target.resize_and_overwrite(size, [](char*, std::size_t length) { return length; });
}

}  // namespace

PrintStatus TextSink::write_decimal_slowly(std::uint64_t value) {
  char digits[MAX_DECIMAL_DIGITS];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return write(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

StringSink::StringSink(std::string& target) : target_(target) {
  const std::size_t used = target_.size();
  // Take the capacity the string already has (at least its short-string
  // room) as the first free space.
  resize_for_writing(target_, target_.capacity());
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
  // Doubling keeps the growth amortised.
  const std::size_t needed = used + text.size();
  resize_for_writing(target_, std::max({needed, target_.size() * 2, FIRST_ROOM}));
  char* cursor = target_.data() + used;
  std::memcpy(cursor, text.data(), text.size());
  set_buffer(cursor + text.size(), target_.data() + target_.size());
  return {};
}

}  // namespace kavrel::printer
