#pragma once
// Where printed text goes. The printer writes many small pieces (a "x", a
// ", ", a type name), so a write that fits the sink's free buffer space is an
// inline copy; only a full buffer calls into the sink kind's own code, which
// grows a string, or passes the buffered bytes on to a byte sink that may
// refuse them (a file).

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "printer/print_error.hpp"
#include "support/hot_inline.hpp"

namespace kavrel::printer {

class TextSink {
 public:
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;
  virtual ~TextSink() = default;

  // Appends `text`; fails only when the destination refused bytes.
  [[nodiscard]] KAVREL_HOT_INLINE PrintStatus write(std::string_view text) {
    const std::size_t size = text.size();
    if (size <= static_cast<std::size_t>(limit_ - cursor_)) {
      if (size != 0) {
        std::memcpy(cursor_, text.data(), size);
        cursor_ += size;
      }
      return {};
    }
    return overflow(text);
  }

  // The number in decimal, written straight into the free space when it
  // has room for the longest number.
  [[nodiscard]] KAVREL_HOT_INLINE PrintStatus write_decimal(std::uint64_t value) {
    if (static_cast<std::size_t>(limit_ - cursor_) >= MAX_DECIMAL_DIGITS) {
      cursor_ = std::to_chars(cursor_, limit_, value).ptr;
      return {};
    }
    return write_decimal_slowly(value);
  }

  [[nodiscard]] KAVREL_HOT_INLINE PrintStatus put(char c) {
    if (cursor_ != limit_) {
      *cursor_++ = c;
      return {};
    }
    return overflow(std::string_view(&c, 1));
  }

 protected:
  // The digits of the largest 64-bit number.
  static constexpr std::size_t MAX_DECIMAL_DIGITS = 20;

  TextSink() = default;

  // The free space that writes fill: [cursor, limit).
  void set_buffer(char* cursor, char* limit) {
    cursor_ = cursor;
    limit_ = limit;
  }
  char* cursor() const { return cursor_; }

  // Called with text that does not fit the free space: makes room and
  // takes the text, or fails.
  virtual PrintStatus overflow(std::string_view text) = 0;

 private:
  PrintStatus write_decimal_slowly(std::uint64_t value);

  char* cursor_ = nullptr;
  char* limit_ = nullptr;
};

// Appends to a std::string. While the sink is open the string is longer
// than the text written (the tail is spare room); finish(), or dropping the
// sink, cuts it to the written text. Never fails.
class StringSink final : public TextSink {
 public:
  // Writes go after the string's current contents.
  explicit StringSink(std::string& target);
  ~StringSink() override;

  // Cuts the string to the text written so far; later writes append again.
  void finish();
  // The bytes in the string once finished: earlier contents and the text
  // written.
  std::size_t size() const;

 private:
  PrintStatus overflow(std::string_view text) override;

  std::string& target_;
};

}  // namespace kavrel::printer
