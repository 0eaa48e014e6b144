// The cuts of one location spelling, found by scanning the piece or from
// one index of the whole text.

#include "semantic/lowering/values/locations/location_cuts.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>

#include "semantic/lowering/values/nesting_scan.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/values/text_scan.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::values::locations {
namespace {

constexpr std::size_t KEYWORD_SIZE = 2;

// The index keeps offsets and depths in 32 bits; longer texts are scanned.
constexpr std::size_t INDEXED_BYTES_LIMIT = std::numeric_limits<std::int32_t>::max();
// A text this long is indexed at its first cut: the index costs about one
// scan, and scanning first would cost a second pass of a nested text.
constexpr std::size_t INDEXED_AT_ONCE_BYTES = 4096;

// The bytes the index looks at: commas, the `a` of `at` and the bytes that
// may open or close a level.
constexpr std::array<bool, 256> INDEXED_BYTES = [] {
  std::array<bool, 256> table{};
  for (const char c : std::string_view(",a()[]{}<>")) {
    table[static_cast<unsigned char>(c)] = true;
  }
  return table;
}();

// The bytes of a bare word or a number, which a keyword may not touch.
bool is_word_byte(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '$' || c == '.' || c == '-';
}

}  // namespace

bool call_site_keyword_at(std::string_view text, std::size_t i) {
  if (text.size() - i < KEYWORD_SIZE || text[i] != 'a' || text[i + 1] != 't') {
    return false;
  }
  // A number ends before a letter (`1:2at`); a word does not.
  const bool after_word = i > 0 && is_word_byte(text[i - 1]) && !is_ascii_digit(text[i - 1]);
  const bool before_word = i + KEYWORD_SIZE < text.size() && is_word_byte(text[i + KEYWORD_SIZE]);
  return !after_word && !before_word;
}

std::optional<std::pair<std::string_view, std::string_view>> split_call_site(
    std::string_view text) {
  std::ptrdiff_t depth = 0;
  LiteralTracker literals;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (literals.skips(text, i)) {
      continue;
    }
    if (depth == 0 && call_site_keyword_at(text, i)) {
      return std::pair{trim(text.substr(0, i)), trim(text.substr(i + KEYWORD_SIZE))};
    }
    depth += depth_step(text, i);
  }
  return std::nullopt;
}

std::vector<std::string_view> LocationCuts::commas(std::string_view piece) {
  const std::optional<Span> span = indexed(piece);
  if (!span) {
    return split_top_level_commas(piece);
  }
  std::vector<std::string_view> pieces;
  std::size_t start = span->start;
  for (auto mark = first_mark(commas_, span->depth, span->start);
       mark != commas_.end() && mark->depth == span->depth && mark->offset < span->end; ++mark) {
    pieces.push_back(trim(text_.substr(start, mark->offset - start)));
    start = mark->offset + 1;
  }
  pieces.push_back(trim(text_.substr(start, span->end - start)));
  return pieces;
}

std::optional<std::pair<std::string_view, std::string_view>> LocationCuts::call_site(
    std::string_view piece) {
  const std::optional<Span> span = indexed(piece);
  if (!span) {
    return split_call_site(piece);
  }
  const auto mark = first_mark(keywords_, span->depth, span->start);
  if (mark == keywords_.end() || mark->depth != span->depth ||
      mark->offset + KEYWORD_SIZE > span->end) {
    return std::nullopt;
  }
  const std::size_t at = mark->offset - span->start;
  return std::pair{trim(piece.substr(0, at)), trim(piece.substr(at + KEYWORD_SIZE))};
}

std::optional<LocationCuts::Span> LocationCuts::indexed(std::string_view piece) {
  const std::less<const char*> before;
  if (before(piece.data(), text_.data()) ||
      before(text_.data() + text_.size(), piece.data() + piece.size())) {
    return std::nullopt;
  }
  const auto start = static_cast<std::size_t>(piece.data() - text_.data());
  const std::size_t end = start + piece.size();
  if (!answers_for(start, end)) {
    return std::nullopt;
  }
  if (!indexed_) {
    scanned_ += piece.size();
    if (text_.size() < INDEXED_AT_ONCE_BYTES && scanned_ <= 2 * text_.size()) {
      return std::nullopt;
    }
    build_index();
  }
  return Span{start, end, depth_before(start)};
}

bool LocationCuts::answers_for(std::size_t start, std::size_t end) const {
  if (text_.size() > INDEXED_BYTES_LIMIT || start == end) {
    return false;
  }
  // The `>` of an arrow and the `<` or `>` of `<=` and `>=` open and close
  // nothing; a piece scanned alone does not see the neighbour that tells so
  // at its ends, and the index must count as the scan does.
  const bool arrow_at_start = start > 0 && text_[start] == '>' && text_[start - 1] == '-';
  const char last = text_[end - 1];
  const bool comparison_at_end =
      end < text_.size() && text_[end] == '=' && (last == '<' || last == '>');
  // Nor does it see the word that an `at` at its ends may belong to.
  const std::string_view piece = text_.substr(start, end - start);
  const bool word_at_ends = piece.size() >= KEYWORD_SIZE &&
                            (call_site_keyword_at(piece, 0) != call_site_keyword_at(text_, start) ||
                             call_site_keyword_at(piece, piece.size() - KEYWORD_SIZE) !=
                                 call_site_keyword_at(text_, end - KEYWORD_SIZE));
  return !arrow_at_start && !comparison_at_end && !word_at_ends;
}

void LocationCuts::build_index() {
  indexed_ = true;
  std::int32_t depth = 0;
  LiteralTracker literals;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    if (literals.skips(text_, i) || !INDEXED_BYTES[static_cast<unsigned char>(text_[i])]) {
      continue;
    }
    const auto offset = static_cast<std::uint32_t>(i);
    if (text_[i] == ',') {
      commas_.push_back({depth, offset});
    } else if (call_site_keyword_at(text_, i)) {
      keywords_.push_back({depth, offset});
    }
    const int step = depth_step(text_, i);
    if (step != 0) {
      (step > 0 ? openers_ : closers_).push_back(offset);
      depth += step;
    }
  }
  const auto shallower = [](const Mark& a, const Mark& b) { return a.depth < b.depth; };
  std::ranges::stable_sort(commas_, shallower);
  std::ranges::stable_sort(keywords_, shallower);
}

std::int32_t LocationCuts::depth_before(std::size_t offset) const {
  const auto opened = std::ranges::lower_bound(openers_, offset) - openers_.begin();
  const auto closed = std::ranges::lower_bound(closers_, offset) - closers_.begin();
  return static_cast<std::int32_t>(opened - closed);
}

std::vector<LocationCuts::Mark>::const_iterator LocationCuts::first_mark(
    const std::vector<Mark>& marks, std::int32_t depth, std::size_t offset) {
  return std::ranges::lower_bound(marks, std::pair<std::int32_t, std::size_t>{depth, offset},
                                  std::less{}, [](const Mark& mark) {
                                    return std::pair<std::int32_t, std::size_t>{mark.depth,
                                                                                mark.offset};
                                  });
}

}  // namespace kavrel::semantic::values::locations
