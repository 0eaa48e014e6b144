/*
 * Recognises types and their pieces from the text alone, without alias tables or expansion state.
 * keyword_inner strips a keyword and its brackets, shape_parts cuts what is left into parts and
 * pieces, and read_dimension then reads one piece at a time. The views handed back point into the
 * caller's spelling, which must outlive them. opens_keyword and has_composite_prefix look only at
 * the start of a spelling, so a true answer does not mean that the rest is well formed.
 */
#include "semantic/lowering/values/types/type_spelling.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <expected>
#include <format>

#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/values/text_scan.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::values::types {
namespace {

// Names are compared whole and with case. The array size has to grow with the list, or a further
// name does not compile.
constexpr std::array<std::string_view, 18> FLOAT_NAMES{
    "f16",      "f32",      "f64",       "f80",        "bf16",       "tf32",
    "f128",     "f8E4M3",   "f8E5M2",    "f8E3M4",     "f8E4M3FN",   "f4E2M1FN",
    "f6E2M3FN", "f6E3M2FN", "f8E8M0FNU", "f8E5M2FNUZ", "f8E4M3FNUZ", "f8E4M3B11FNUZ",
};

// Empty text counts as no number, which keeps a bare `i` from being read as an integer type.
bool all_digits(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (const char c : text) {
    if (!is_ascii_digit(c)) {
      return false;
    }
  }
  return true;
}

// The width of `prefix` followed by digits that fit 32 bits.
std::optional<std::uint32_t> integer_width(std::string_view spelling, std::string_view prefix) {
  if (!spelling.starts_with(prefix)) {
    return std::nullopt;
  }
  const std::string_view digits = spelling.substr(prefix.size());
  if (!all_digits(digits)) {
    return std::nullopt;
  }
  std::uint32_t width = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), width);
  // from_chars reports a value out of range: `i4294967295` is the widest integer accepted, and
  // `i4294967296` yields none.
  if (error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return width;
}

// An unsigned 64-bit decimal with an optional leading `+`.
std::optional<std::uint64_t> read_size(std::string_view text) {
  // Only one sign is dropped: `+4` reads as 4, while `++4` fails the digit test.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  if (!all_digits(text)) {
    return std::nullopt;
  }
  std::uint64_t size = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return size;
}

}  // namespace

std::optional<TypeValue> scalar_type(std::string_view spelling) {
  if (spelling.empty()) {
    return std::nullopt;
  }
  if (spelling == "index") {
    return TypeValue::Index{};
  }
  // The order of the three prefixes does not matter, since `si8` and `ui8` do not begin with `i`
  // and what follows a prefix must be all digits.
  if (const auto width = integer_width(spelling, "i")) {
    return TypeValue::Integer{*width, Signedness::Signless};
  }
  if (const auto width = integer_width(spelling, "si")) {
    return TypeValue::Integer{*width, Signedness::Signed};
  }
  if (const auto width = integer_width(spelling, "ui")) {
    return TypeValue::Integer{*width, Signedness::Unsigned};
  }
  for (const std::string_view name : FLOAT_NAMES) {
    if (spelling == name) {
      return TypeValue::Float{std::string(name)};
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> keyword_inner(std::string_view spelling, std::string_view keyword) {
  if (!spelling.starts_with(keyword)) {
    return std::nullopt;
  }
  const std::string_view rest = trim(spelling.substr(keyword.size()));
  // Whatever follows the keyword must open with `<` after blanks, so `tuple <i32>` yields `i32`
  // but `tuples<i32>` yields none. The size test makes `<` and `>` two separate bytes, which the
  // subtraction below needs.
  if (rest.size() < 2 || !rest.starts_with('<') || !rest.ends_with('>')) {
    return std::nullopt;
  }
  return rest.substr(1, rest.size() - 2);
}

namespace {

// MLIR reads `*` only as the whole shape of an unranked tensor or memref
// (`*xf32`): not with dimensions before or after it, and never in a vector.
bool misplaced_star(const ShapeParts& shape) {
  // The last piece is the element type.
  for (std::size_t i = 0; i + 1 < shape.pieces.size(); ++i) {
    // Two pieces with `*` first means that only the element type follows it.
    if (shape.pieces[i] == "*" &&
        (i != 0 || shape.pieces.size() != 2 || shape.kind == TypeValue::Kind::Vector)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<ShapeParts> shape_parts(std::string_view spelling) {
  static constexpr std::array<std::pair<std::string_view, TypeValue::Kind>, 3> KEYWORDS{{
      {"tensor", TypeValue::Kind::Tensor},
      {"vector", TypeValue::Kind::Vector},
      {"memref", TypeValue::Kind::MemRef},
  }};
  for (const auto& [keyword, kind] : KEYWORDS) {
    if (const auto inner = keyword_inner(spelling, keyword)) {
      ShapeParts shape{kind, keyword, split_top_level_commas(*inner), {}};
      // Only the first comma part is cut at `x`; the later ones stay whole for the caller to read.
      // front() needs the comma split to give at least one part.
      shape.pieces = split_top_level_x(shape.parts.front());
      if (misplaced_star(shape)) {
        return std::nullopt;
      }
      return shape;
    }
  }
  return std::nullopt;
}

std::expected<ShapedDimension, std::string> read_dimension(std::string_view keyword,
                                                           std::string_view text) {
  ShapedDimension dimension;
  // Decided from the text as written, before the brackets are stripped below: a vector's `[4]`
  // becomes size 4 with `scalable` set.
  dimension.scalable = keyword == "vector" && text.starts_with('[');
  // Returns with no size set; for `*`, the caller records separately that the shape is unranked.
  if (text == "*" || text == "?") {
    return dimension;
  }
  std::string_view size_text = text;
  while (!size_text.empty() && (size_text.front() == '[' || size_text.front() == ']')) {
    size_text.remove_prefix(1);
  }
  while (!size_text.empty() && (size_text.back() == '[' || size_text.back() == ']')) {
    size_text.remove_suffix(1);
  }
  dimension.size = read_size(size_text);
  if (!dimension.size) {
    // Quotes the piece with its brackets, not the stripped text.
    return std::unexpected(std::format("invalid {} dimension `{}`", keyword, text));
  }
  return dimension;
}

bool opens_keyword(std::string_view spelling, std::string_view keyword) {
  return spelling.starts_with(keyword) &&
         trim_start(spelling.substr(keyword.size())).starts_with('<');
}

// A keyword added to resolve_type_in_level needs its first letter handled here too, or its
// spellings get false.
bool has_composite_prefix(std::string_view spelling) {
  if (spelling.empty()) {
    return false;
  }
  // One byte tells most spellings apart before any keyword is compared.
  switch (spelling.front()) {
    case 'c':
      return opens_keyword(spelling, "complex");
    case 't':
      return opens_keyword(spelling, "tuple") || opens_keyword(spelling, "tensor");
    case 'v':
      return opens_keyword(spelling, "vector");
    case 'm':
      return opens_keyword(spelling, "memref");
    default:
      return false;
  }
}

}  // namespace kavrel::semantic::values::types
