// The string sink, the byte-array sink and the adapter in front of a byte
// sink that can refuse writes.

#include "printer/text_sink.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "printer/io_adapter.hpp"

namespace kavrel::printer {
namespace {

// Pieces of every size around the buffers' edges, as the printer writes
// them: one byte, short words, and a text longer than any buffer.
std::vector<std::string> pieces() {
  std::vector<std::string> out;
  for (std::size_t size : {1u, 2u, 7u, 15u, 16u, 255u, 256u, 8191u, 8192u, 8193u, 40000u}) {
    out.push_back(std::string(size, static_cast<char>('a' + size % 26)));
    out.push_back(",");
  }
  return out;
}

TEST(StringSinkTest, AppendsAfterTheContentsAndCutsTheSpareRoom) {
  std::string target = "before:";
  std::string expected = target;
  {
    StringSink sink(target);
    for (const std::string& piece : pieces()) {
      ASSERT_TRUE(sink.write(piece));
      expected += piece;
    }
    ASSERT_TRUE(sink.put('!'));
    ASSERT_TRUE(sink.write(""));
    expected += '!';
    EXPECT_EQ(sink.size(), expected.size());
  }
  EXPECT_EQ(target, expected);
}

TEST(StringSinkTest, DecimalsFromTheFirstByteOn) {
  std::string target;
  {
    StringSink sink(target);
    for (std::uint64_t value = 1; value != 0 && value < 10000000000000000000ull; value *= 10) {
      ASSERT_TRUE(sink.write_decimal(value - 1));
      ASSERT_TRUE(sink.put(' '));
    }
  }
  EXPECT_EQ(target,
            "0 9 99 999 9999 99999 999999 9999999 99999999 999999999 9999999999 99999999999 "
            "999999999999 9999999999999 99999999999999 999999999999999 9999999999999999 "
            "99999999999999999 999999999999999999 ");
}

TEST(StringSinkTest, FinishThenWriteAgain) {
  std::string target;
  StringSink sink(target);
  ASSERT_TRUE(sink.write("abc"));
  sink.finish();
  EXPECT_EQ(target, "abc");
  ASSERT_TRUE(sink.put('d'));
  sink.finish();
  EXPECT_EQ(target, "abcd");
}

TEST(StringSinkTest, NothingWrittenLeavesTheStringAsItWas) {
  std::string target(100, 'x');
  target.reserve(1000);
  {
    StringSink sink(target);
  }
  EXPECT_EQ(target, std::string(100, 'x'));
}

TEST(IoAdapterTest, ByteArrayReceivesTheSameBytes) {
  std::vector<std::uint8_t> bytes = {'>'};
  std::string expected = ">";
  {
    ByteArraySink sink(bytes);
    IoAdapter adapter(sink);
    for (const std::string& piece : pieces()) {
      ASSERT_TRUE(adapter.write(piece));
      expected += piece;
    }
    ASSERT_TRUE(adapter.put('.'));
    expected += '.';
    ASSERT_TRUE(adapter.flush());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
    ASSERT_TRUE(adapter.write("tail"));
    expected += "tail";
  }
  // The adapter hands on what it still holds when it is dropped.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

// A number lands whole whether or not the free space holds the longest
// one.
TEST(IoAdapterTest, DecimalsAcrossTheBufferEdge) {
  for (std::size_t fill = IoAdapter::BUFFER_BYTES - 22; fill <= IoAdapter::BUFFER_BYTES; ++fill) {
    SCOPED_TRACE(fill);
    std::vector<std::uint8_t> bytes;
    {
      ByteArraySink sink(bytes);
      IoAdapter adapter(sink);
      ASSERT_TRUE(adapter.write(std::string(fill, '.')));
      ASSERT_TRUE(adapter.write_decimal(18446744073709551615ull));
      ASSERT_TRUE(adapter.write_decimal(7));
    }
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              std::string(fill, '.') + "184467440737095516157");
  }
}

// Takes `accept` writes, then refuses each with the next error of a list.
class RefusingSink final : public ByteSink {
 public:
  RefusingSink(int accept, std::vector<std::error_code> errors)
      : accept_(accept), errors_(std::move(errors)) {}
  std::expected<void, std::error_code> write_bytes(std::span<const std::uint8_t> bytes) override {
    if (accept_ > 0) {
      --accept_;
      written.append(bytes.begin(), bytes.end());
      return {};
    }
    const std::error_code error = errors_.at(refused_++ % errors_.size());
    return std::unexpected(error);
  }
  std::string written;

 private:
  int accept_;
  std::vector<std::error_code> errors_;
  std::size_t refused_ = 0;
};

TEST(IoAdapterTest, ARefusedWriteFailsAndKeepsItsError) {
  const std::error_code no_space(ENOSPC, std::generic_category());
  const std::error_code io(EIO, std::generic_category());
  RefusingSink sink(2, {no_space, io});
  IoAdapter adapter(sink);
  EXPECT_FALSE(adapter.error().has_value());
  const std::string block(IoAdapter::BUFFER_BYTES, 'b');
  ASSERT_TRUE(adapter.write("first"));
  // The buffered text goes on first, then the piece too long to buffer.
  ASSERT_TRUE(adapter.write(block));
  EXPECT_EQ(sink.written, "first" + block);
  // The next hand-over is refused: a piece longer than the buffer.
  EXPECT_FALSE(adapter.write(block + "b"));
  ASSERT_TRUE(adapter.error().has_value());
  EXPECT_EQ(*adapter.error(), no_space);
  // A later refusal replaces the stored error.
  ASSERT_TRUE(adapter.write("x"));
  EXPECT_FALSE(adapter.flush());
  EXPECT_EQ(*adapter.error(), io);
  // Refused bytes are not offered again.
  EXPECT_TRUE(adapter.flush());
}

TEST(IoAdapterTest, FlushOfNothingTouchesNoSink) {
  RefusingSink sink(0, {std::error_code(EIO, std::generic_category())});
  IoAdapter adapter(sink);
  EXPECT_TRUE(adapter.flush());
  EXPECT_FALSE(adapter.error().has_value());
}

}  // namespace
}  // namespace kavrel::printer
