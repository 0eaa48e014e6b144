/*
 * Checks the buffer that holds source input, and the byte ranges that point into it. A source is
 * created from text, owned bytes or borrowed bytes, then read back as bytes, text, slices and line
 * starts. Copies share one buffer and one line table, which threads may request at the same time.
 * The length limit is tested through a separate function, without building a source.
 */
#include "source/source.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

namespace kavrel::source {
namespace {

Source make(std::string_view text) {
  auto made = Source::create(text);
  EXPECT_TRUE(made.has_value());
  return std::move(*made);
}

TEST(Source, LineStarts) {
  struct Case {
    std::string_view name;
    std::string_view text;
    // Byte offsets at which lines begin. Offset 0 is present even for empty input, and each line
    // feed adds the offset after it. So "a\nb\n" gives 0, 2 and 4, where 4 equals the length and
    // starts an empty last line. A carriage return adds nothing by itself.
    std::vector<std::uint32_t> starts;
  };
  const Case cases[] = {
      {.name = "empty", .text = "", .starts = {0}},
      {.name = "no line break", .text = "abc", .starts = {0}},
      {.name = "trailing line feed", .text = "a\nb\n", .starts = {0, 2, 4}},
      {.name = "crlf counts once", .text = "a\r\nb", .starts = {0, 3}},
      {.name = "lone carriage return", .text = "a\rb", .starts = {0}},
      {.name = "only line feeds", .text = "\n\n", .starts = {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Source source = make(c.text);
    EXPECT_EQ(source.line_starts(), c.starts);
  }
}

TEST(Source, BytesAndLength) {
  // The explicit length is needed because a view built from the bare literal would stop at the
  // zero byte.
  const Source source = make(std::string_view("a\0b", 3));
  EXPECT_EQ(source.length(), 3u);
  EXPECT_EQ(source.text(), std::string_view("a\0b", 3));
  ASSERT_EQ(source.bytes().size(), 3u);
  EXPECT_EQ(source.bytes()[1], 0);
  // Ranges are half-open: {1, 3} covers bytes 1 and 2.
  EXPECT_EQ(source.slice({1, 3}), std::string_view("\0b", 2));
  EXPECT_EQ(source.slice({2, 4}), "");  // past the end
  EXPECT_EQ(source.slice({2, 1}), "");  // reversed
}

TEST(Source, AZeroByteFollowsTheInput) {
  std::vector<std::uint8_t> full(64, 'x');
  full.shrink_to_fit();  // no spare capacity: the terminator must still be added
  const std::uint8_t borrowed[] = {'a', 'b'};
  const Source sources[] = {make(""), make("abc"), *Source::create(std::move(full)),
                            *Source::create(std::span<const std::uint8_t>(borrowed))};
  for (const Source& source : sources) {
    // Reads one past the reported size through the raw pointer. The terminator is there but is not
    // counted in the size or the length.
    EXPECT_EQ(source.bytes().data()[source.length()], 0);
    EXPECT_EQ(source.bytes().size(), source.length());
    EXPECT_EQ(source.text().size(), source.length());
  }
  // Index 2 is the source made from the vector without spare capacity, so the order of the array
  // matters here.
  EXPECT_EQ(sources[2].length(), 64u);
}

TEST(Source, CreateFromOwnedAndBorrowedBytes) {
  std::vector<std::uint8_t> owned = {'x', '\n', 'y'};
  const std::uint8_t borrowed[] = {'x', '\n', 'y'};
  auto from_owned = Source::create(std::move(owned));
  auto from_borrowed = Source::create(std::span<const std::uint8_t>(borrowed));
  ASSERT_TRUE(from_owned.has_value());
  ASSERT_TRUE(from_borrowed.has_value());
  EXPECT_EQ(from_owned->text(), "x\ny");
  EXPECT_EQ(from_borrowed->text(), "x\ny");
}

TEST(Source, CopiesShareTheBufferAndTheLineStarts) {
  const Source first = make("a\nb");
  const Source copy = first;  // NOLINT(performance-unnecessary-copy-initialization)
  // Comparing addresses, not contents, is what proves the sharing.
  EXPECT_EQ(first.bytes().data(), copy.bytes().data());
  EXPECT_EQ(&first.line_starts(), &copy.line_starts());

  // Equal text alone does not lead to sharing; a separately created source has its own buffer and
  // table.
  const Source independent = make("a\nb");
  EXPECT_NE(independent.bytes().data(), first.bytes().data());
  EXPECT_NE(&independent.line_starts(), &first.line_starts());
}

TEST(SourceConcurrency, LineStartsAreComputedOnceAcrossThreads) {
  std::string text;
  // 10000 lines of 5 bytes make 50000 bytes and 10001 line starts, the last of them at 50000.
  for (int i = 0; i < 10000; ++i) {
    text += "line\n";
  }
  const Source source = make(text);
  std::vector<const std::vector<std::uint32_t>*> seen(8);
  {
    // The threads join when this vector is destroyed, so the slots are all written before they are
    // read below. Each thread writes its own slot and needs no lock.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      threads.emplace_back([&, i] { seen[i] = &source.line_starts(); });
    }
  }
  for (const auto* starts : seen) {
    EXPECT_EQ(starts, seen.front());
  }
  ASSERT_EQ(seen.front()->size(), 10001u);
  EXPECT_EQ(seen.front()->back(), text.size());
}

TEST(Source, LengthLimit) {
  EXPECT_TRUE(check_source_length(0).has_value());
  // The largest length that fits in 32 bits is still accepted; one more is refused. Passing just
  // the number avoids allocating 4 GiB.
  EXPECT_TRUE(check_source_length(4294967295ull).has_value());
  const auto refused = check_source_length(4294967296ull);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().too_large.len, 4294967296ull);
  EXPECT_EQ(to_string(refused.error()), "source length 4294967296 exceeds the 4 GiB limit");
  EXPECT_EQ(debug_string(refused.error()), "TooLarge { len: 4294967296 }");
}

TEST(TextRange, DisplayEqualityAndHash) {
  struct Case {
    TextRange range;
    std::string_view text;
  };
  const Case cases[] = {
      {.range = {3, 7}, .text = "3..7"},
      {.range = {5, 5}, .text = "5..5"},
      {.range = {0, 4294967295u}, .text = "0..4294967295"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_string(c.range), c.text);
  }
  EXPECT_EQ((TextRange{1, 2}), (TextRange{1, 2}));
  // A reversed range keeps its ends as given and is not reordered on construction.
  EXPECT_NE((TextRange{1, 2}), (TextRange{2, 1}));
  // The repeated {1, 2} collapses, so three entries leave two.
  const std::unordered_set<TextRange> set = {{1, 2}, {2, 1}, {1, 2}};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ((TextRange{3, 7}).length(), 4u);
}

}  // namespace
}  // namespace kavrel::source
