#pragma once
// Printing into a destination of bytes: a byte array, which always takes
// what it is given, or a file, which can refuse a write. The IoAdapter is the
// text sink in front of such a destination; it keeps the I/O error of a
// refused write, so that the request can report that error rather than the
// plain formatting failure the printer sees.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "printer/print_error.hpp"
#include "printer/text_sink.hpp"

namespace kavrel::printer {

// A destination of bytes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes all of `bytes`, or fails with the operating system's error.
  virtual std::expected<void, std::error_code> write_bytes(std::span<const std::uint8_t> bytes) = 0;
};

// Appends to a growable byte array; never refuses.
class ByteArraySink final : public ByteSink {
 public:
  explicit ByteArraySink(std::vector<std::uint8_t>& target) : target_(target) {}
  std::expected<void, std::error_code> write_bytes(std::span<const std::uint8_t> bytes) override;

 private:
  std::vector<std::uint8_t>& target_;
};

// The text sink over a byte sink. Text is collected in a buffer of
// BUFFER_BYTES and handed on when the buffer is full and at flush(); a
// refused hand-over stores the error (replacing one stored before), drops
// the refused bytes and fails the write. The buffer is on the heap: an
// adapter lives on the stack of a printing thread, whose room is for the
// nesting of the values it prints.
class IoAdapter final : public TextSink {
 public:
  static constexpr std::size_t BUFFER_BYTES = 8192;

  explicit IoAdapter(ByteSink& sink);
  // Hands on what is still buffered; an error it meets is stored, and
  // nobody reads it any more.
  ~IoAdapter() override;

  // Hands the buffered text on now.
  [[nodiscard]] PrintStatus flush();
  // The error of the last refused write; none while nothing was refused.
  const std::optional<std::error_code>& error() const { return error_; }

 private:
  PrintStatus overflow(std::string_view text) override;
  PrintStatus hand_on(std::string_view text);

  ByteSink& sink_;
  std::optional<std::error_code> error_;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace kavrel::printer
