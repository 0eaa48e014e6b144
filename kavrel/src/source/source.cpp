/*
 * Holds input bytes in one shared buffer with an extra 0 byte at its end. The create() overloads
 * lead to the one taking a vector, which checks the length and appends that byte; the accessors
 * subtract it again. Copies of a Source share the buffer and the line table, which is built on
 * first request.
 */
#include "source/source.hpp"

#include <algorithm>
#include <format>
#include <mutex>

namespace kavrel::source {

struct Source::Shared {
  // The input followed by one 0 byte that is not part of it: scanners stop
  // on that byte instead of checking the length at every step.
  std::vector<std::uint8_t> bytes;
  // Mutable because each Source reaches this object through a pointer to const, yet the line table
  // is filled in later.
  mutable std::once_flag line_starts_once;
  mutable std::vector<std::uint32_t> line_starts;
};

std::string to_string(const TextRange& range) {
  return std::format("{}..{}", range.start, range.end);
}

std::string to_string(const SourceError& error) {
  return std::format("source length {} exceeds the 4 GiB limit", error.too_large.len);
}

std::string debug_string(const SourceError& error) {
  return std::format("TooLarge {{ len: {} }}", error.too_large.len);
}

std::expected<void, SourceError> check_source_length(std::uint64_t len) {
  // The limit itself is allowed: 4294967295 bytes pass, 4294967296 do not.
  if (len > MAX_SOURCE_BYTES) {
    return std::unexpected(SourceError{{len}});
  }
  return {};
}

Source::Source(std::shared_ptr<const Shared> shared) : shared_(std::move(shared)) {}

std::expected<Source, SourceError> Source::create(std::vector<std::uint8_t>&& bytes) {
  // Checked before the move, so a refused vector is left with its caller untouched.
  if (auto ok = check_source_length(bytes.size()); !ok) {
    return std::unexpected(ok.error());
  }
  auto shared = std::make_shared<Shared>();
  shared->bytes = std::move(bytes);
  shared->bytes.push_back(0);
  return Source(std::move(shared));
}

std::expected<Source, SourceError> Source::create(std::span<const std::uint8_t> bytes) {
  // Refuses an oversized input before any memory is spent on copying it.
  if (auto ok = check_source_length(bytes.size()); !ok) {
    return std::unexpected(ok.error());
  }
  std::vector<std::uint8_t> copy;
  // Room for the closing 0 byte, so that appending it does not reallocate and copy the input
  // again.
  copy.reserve(bytes.size() + 1);
  copy.assign(bytes.begin(), bytes.end());
  return create(std::move(copy));
}

std::expected<Source, SourceError> Source::create(std::string_view bytes) {
  return create(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::span<const std::uint8_t> Source::bytes() const {
  // The subtraction cannot wrap: create() always appends the 0 byte, so even an empty input stores
  // one byte.
  return {shared_->bytes.data(), shared_->bytes.size() - 1};
}

std::string_view Source::text() const {
  return {reinterpret_cast<const char*>(shared_->bytes.data()), shared_->bytes.size() - 1};
}

std::uint32_t Source::length() const {
  return static_cast<std::uint32_t>(shared_->bytes.size() - 1);
}

std::string_view Source::slice(TextRange range) const {
  // A range that runs past the end is not clipped: 2..5 in a 4-byte source gives an empty view,
  // just as the valid range 2..2 does.
  if (range.start > range.end || range.end > length()) {
    return {};
  }
  return text().substr(range.start, range.end - range.start);
}

const std::vector<std::uint32_t>& Source::line_starts() const {
  const Shared& s = *shared_;
  // Threads that ask at the same time, even through different copies, wait here until one of them
  // has filled the table.
  std::call_once(s.line_starts_once, [&s] {
    s.line_starts.push_back(0);
    const auto begin = s.bytes.begin();
    const auto end = s.bytes.end() - 1;  // the terminating 0 is no input
    for (auto it = std::find(begin, end, '\n'); it != end; it = std::find(it + 1, end, '\n')) {
      // For "a\nb\n" the newlines at 1 and 3 give the starts 0, 2 and 4, the last equal to the
      // length. The length limit keeps the sum within 32 bits.
      s.line_starts.push_back(static_cast<std::uint32_t>(it - begin + 1));
    }
  });
  return s.line_starts;
}

}  // namespace kavrel::source
