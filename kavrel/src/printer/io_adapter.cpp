#include "printer/io_adapter.hpp"

#include <cstring>
#include <memory>

namespace kavrel::printer {

std::expected<void, std::error_code> ByteArraySink::write_bytes(
    std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return {};
  }
  // Grown and then copied into with memcpy: the library's range insert
  // copies the bytes one at a time.
  const std::size_t used = target_.size();
  target_.resize(used + bytes.size());
  std::memcpy(target_.data() + used, bytes.data(), bytes.size());
  return {};
}

IoAdapter::IoAdapter(ByteSink& sink)
    : sink_(sink), buffer_(std::make_unique_for_overwrite<char[]>(BUFFER_BYTES)) {
  set_buffer(buffer_.get(), buffer_.get() + BUFFER_BYTES);
}

IoAdapter::~IoAdapter() { (void)flush(); }

PrintStatus IoAdapter::flush() {
  const std::string_view pending(buffer_.get(), static_cast<std::size_t>(cursor() - buffer_.get()));
  // The buffer is empty again whether or not the bytes were taken: refused
  // bytes are not offered a second time.
  set_buffer(buffer_.get(), buffer_.get() + BUFFER_BYTES);
  return hand_on(pending);
}

PrintStatus IoAdapter::overflow(std::string_view text) {
  if (auto flushed = flush(); !flushed) {
    return flushed;
  }
  if (text.size() >= BUFFER_BYTES) {
    return hand_on(text);
  }
  std::memcpy(buffer_.get(), text.data(), text.size());
  set_buffer(buffer_.get() + text.size(), buffer_.get() + BUFFER_BYTES);
  return {};
}

PrintStatus IoAdapter::hand_on(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  const auto written =
      sink_.write_bytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!written) {
    error_ = written.error();
    return std::unexpected(FormatFailure{});
  }
  return {};
}

}  // namespace kavrel::printer
