// The cuts of location spellings: the call-site split, and the index that
// must cut every piece exactly as scanning the piece alone does.

#include "semantic/lowering/values/locations/location_cuts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "semantic/lowering/values/spelling_scan.hpp"

namespace kavrel::semantic::values::locations {
namespace {

using Parts = std::optional<std::pair<std::string_view, std::string_view>>;

TEST(SplitCallSiteTest, CutsAtTheTopLevelKeyword) {
  struct Case {
    std::string_view text;
    Parts parts;
  } cases[] = {
      {"\"f\" at \"g\"", std::pair{"\"f\"", "\"g\""}},
      // A callee that is a call site keeps its own `at`.
      {"callsite(\"a\" at \"b\") at \"c\"", std::pair{"callsite(\"a\" at \"b\")", "\"c\""}},
      {"\"c\" at callsite(\"a\" at \"b\")", std::pair{"\"c\"", "callsite(\"a\" at \"b\")"}},
      {"\"n\"(\"a at b\") at \"c\"", std::pair{"\"n\"(\"a at b\")", "\"c\""}},
      // Strings are passed over, brackets and escaped quotes in them too.
      {"\"a at b\" at \"c\"", std::pair{"\"a at b\"", "\"c\""}},
      {"\"f(\" at \"g\"", std::pair{"\"f(\"", "\"g\""}},
      {"\"a\\\" at b\" at \"c\"", std::pair{"\"a\\\" at b\"", "\"c\""}},
      // Any white space around the keyword, or none beside a quote, a
      // bracket or the column of a file location.
      {"\"a\"at\"b\"", std::pair{"\"a\"", "\"b\""}},
      {"\"a\"\tat\n\"b\"", std::pair{"\"a\"", "\"b\""}},
      {"callsite(\"a\" at \"b\")at\"c\"", std::pair{"callsite(\"a\" at \"b\")", "\"c\""}},
      {"\"a\":1:2at \"b\"", std::pair{"\"a\":1:2", "\"b\""}},
      {"unknown at #l", std::pair{"unknown", "#l"}},
      // Not part of a longer word, and only at the top level.
      {"\"a\" atcallsite(\"b\" at \"c\")", std::nullopt},
      {"unknownat unknown", std::nullopt},
      {"\"a\" flat \"b\"", std::nullopt},
      {"(\"a\" at \"b\")", std::nullopt},
      {"(a at b", std::nullopt},
      {"\"a at b\"", std::nullopt},
      {"\"f\"", std::nullopt},
      {"\"f\" at", std::pair{"\"f\"", ""}},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_call_site(c.text), c.parts);
  }
}

// `text` followed by enough blanks that its cuts are indexed at their first
// use, and the piece [start, start + length) of it.
struct Padded {
  std::string text;
  std::string_view piece(std::size_t start, std::size_t length) const {
    return std::string_view(text).substr(start, length);
  }
};

Padded padded(std::string_view text) { return {std::string(text) + std::string(5000, ' ')}; }

// Where each piece lies in `base`: equal texts cut at other places differ.
using Places = std::vector<std::pair<std::ptrdiff_t, std::size_t>>;

Places places(const std::vector<std::string_view>& pieces, std::string_view base) {
  Places found;
  for (const std::string_view piece : pieces) {
    found.emplace_back(piece.data() - base.data(), piece.size());
  }
  return found;
}

Places places(const Parts& parts, std::string_view base) {
  return parts ? places({parts->first, parts->second}, base) : Places{};
}

// The index and the scanners cut `piece` of `cuts`' text `base` alike.
void expect_same_cuts(LocationCuts& cuts, std::string_view base, std::string_view piece) {
  EXPECT_EQ(places(cuts.commas(piece), base), places(split_top_level_commas(piece), base));
  const Parts parts = cuts.call_site(piece);
  const Parts scanned = split_call_site(piece);
  EXPECT_EQ(parts.has_value(), scanned.has_value());
  EXPECT_EQ(places(parts, base), places(scanned, base));
}

TEST(LocationCutsTest, TheIndexCutsAsTheScanners) {
  struct Case {
    std::string_view text;
    std::size_t start;
    std::size_t length;
  } cases[] = {
      {"fused[\"a\", fused[\"b\", \"c\"], \"d\"]", 6, 26},
      {"fused[\"a\", fused[\"b\", \"c\"], \"d\"]", 17, 8},
      {"callsite(callsite(\"a\" at \"b\") at \"c\")", 9, 28},
      {"callsite(callsite(\"a\" at \"b\") at \"c\")", 18, 10},
      // A stray closer: the depth goes below the piece's and comes back.
      {"[a ] , [ , b at c]", 1, 16},
      {"[x, y at z)", 1, 9},
      // An arrow and comparisons open and close nothing.
      {"[(d0) -> (d0), d0 >= 1, d0 <= 2]", 1, 30},
      // Their neighbours lie outside the piece: the piece is scanned.
      {"[->, a]", 2, 4},
      {"[a, <=]", 1, 4},
      {"[a, >=]", 1, 4},
      {"[]", 1, 0},
      {"[ at ]", 1, 4},
      // Strings hold no cuts, whatever brackets they hold.
      {"fused[\"a, b\", \"c]\", callsite(\"x at (\" at \"y\")]", 6, 39},
      {"callsite(\"a\\\" at [\" at callsite(\"b\"at\"c\"))", 9, 32},
      // A keyword at the piece's ends, where the text has a word around it.
      {"xat at", 1, 5},
      {"at ata", 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Padded text = padded(c.text);
    const std::string_view piece = text.piece(c.start, c.length);
    LocationCuts cuts(text.text);
    expect_same_cuts(cuts, text.text, piece);
  }
}

// A short text is scanned first and indexed once its scans pass twice its
// length; every cut agrees with the scanners before and after.
TEST(LocationCutsTest, AShortTextIsIndexedAfterItsScans) {
  const std::string text = "fused[fused[fused[fused[\"a\", \"b\"], \"c\"], \"d\"], \"e\"]";
  LocationCuts cuts(text);
  for (std::size_t level = 1; level <= 4; ++level) {
    SCOPED_TRACE(level);
    const std::string_view inner = std::string_view(text).substr(6 * level);
    const auto close = matching_delimiter(inner, '[', ']');
    ASSERT_TRUE(close.has_value());
    expect_same_cuts(cuts, text, inner.substr(0, *close));
  }
}

// Random texts of brackets, commas, blanks, digits and the bytes of `at`,
// `->`, `<=` and `>=`, cut at random pieces.
TEST(LocationCutsTest, RandomPiecesAreCutAsTheScannersCutThem) {
  constexpr std::string_view ALPHABET = "()[]{}<>,, a tt-=x1";
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    std::string text(std::uniform_int_distribution<std::size_t>(1, 80)(random), ' ');
    for (char& c : text) {
      c = ALPHABET[std::uniform_int_distribution<std::size_t>(0, ALPHABET.size() - 1)(random)];
    }
    const Padded padded_text = padded(text);
    LocationCuts cuts(padded_text.text);
    for (int cut = 0; cut < 20; ++cut) {
      const std::size_t start = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
      const std::size_t length =
          std::uniform_int_distribution<std::size_t>(0, text.size() - start)(random);
      const std::string_view piece = padded_text.piece(start, length);
      SCOPED_TRACE(std::string(piece) + " in " + text);
      expect_same_cuts(cuts, padded_text.text, piece);
      if (::testing::Test::HasFailure()) {
        return;
      }
    }
  }
}

// A piece that is not part of the text is scanned.
TEST(LocationCutsTest, AForeignPieceIsScanned) {
  const std::string text = "fused[a, b]" + std::string(5000, ' ');
  const std::string other = "c, [d, e], f at g";
  LocationCuts cuts(text);
  EXPECT_EQ(cuts.commas(other), (std::vector<std::string_view>{"c", "[d, e]", "f at g"}));
  EXPECT_EQ(cuts.call_site(other), (Parts{std::pair{"c, [d, e], f", "g"}}));
}

}  // namespace
}  // namespace kavrel::semantic::values::locations
