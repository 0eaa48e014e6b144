#include "printer/io_adapter.hpp"

#include <cstring>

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

IoAdapter::IoAdapter(ByteSink& sink) : sink_(sink) {
  set_buffer(buffer_.data(), buffer_.data() + buffer_.size());
}

IoAdapter::~IoAdapter() { (void)flush(); }

PrintStatus IoAdapter::flush() {
  const std::string_view pending(buffer_.data(),
                                 static_cast<std::size_t>(cursor() - buffer_.data()));
  // The buffer is empty again whether or not the bytes were taken: refused
  // bytes are not offered a second time.
  set_buffer(buffer_.data(), buffer_.data() + buffer_.size());
  return hand_on(pending);
}

PrintStatus IoAdapter::overflow(std::string_view text) {
  if (auto flushed = flush(); !flushed) {
    return flushed;
  }
  if (text.size() >= buffer_.size()) {
    return hand_on(text);
  }
  std::memcpy(buffer_.data(), text.data(), text.size());
  set_buffer(buffer_.data() + text.size(), buffer_.data() + buffer_.size());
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
