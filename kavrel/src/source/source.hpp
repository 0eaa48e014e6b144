#pragma once
// Shared immutable input bytes and the byte ranges every later stage uses.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::source {

// A half-open byte range [start, end) into a Source.
struct TextRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  friend bool operator==(const TextRange&, const TextRange&) = default;
  std::uint32_t length() const { return end - start; }
};

// "3..7"
std::string to_string(const TextRange& range);

// The one way making a Source can fail: an input of 2^32 bytes or more.
struct SourceError {
  struct TooLarge {
    std::uint64_t len = 0;
  };
  TooLarge too_large;
};

// "source length {} exceeds the 4 GiB limit"
std::string to_string(const SourceError& error);
// The record form: "TooLarge { len: 4294967296 }".
std::string debug_string(const SourceError& error);

// Largest input a Source holds: every offset and end offset fits in 32 bits.
inline constexpr std::uint64_t MAX_SOURCE_BYTES = 0xFFFFFFFFull;

// Checks a length against the 4 GiB bound without needing the bytes.
std::expected<void, SourceError> check_source_length(std::uint64_t len);

// An immutable, reference-counted copy of input bytes. Copies share the
// buffer and the lazily computed line starts.
class Source {
 public:
  static std::expected<Source, SourceError> create(std::span<const std::uint8_t> bytes);
  static std::expected<Source, SourceError> create(std::string_view bytes);
  static std::expected<Source, SourceError> create(std::vector<std::uint8_t>&& bytes);

  // The input bytes. One 0 byte always follows them in memory (at
  // bytes().data()[length()]), so a scanner may stop on it without a bounds
  // check; it is not part of the input.
  std::span<const std::uint8_t> bytes() const;
  std::string_view text() const;
  std::uint32_t length() const;
  // Text of a range; empty when the range lies outside the source.
  std::string_view slice(TextRange range) const;

  // Offsets at which lines begin: 0, then one past every 0x0A. Computed once.
  const std::vector<std::uint32_t>& line_starts() const;
  // How many Source values share the buffer, this one included.
  std::size_t holders() const { return static_cast<std::size_t>(shared_.use_count()); }

 private:
  struct Shared;
  explicit Source(std::shared_ptr<const Shared> shared);
  std::shared_ptr<const Shared> shared_;
};

}  // namespace kavrel::source

template <>
struct std::hash<kavrel::source::TextRange> {
  std::size_t operator()(const kavrel::source::TextRange& r) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{r.start} << 32) | r.end);
  }
};
