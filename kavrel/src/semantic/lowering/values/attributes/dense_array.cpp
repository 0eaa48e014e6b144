// `array<T: e1, e2, ...>`: the element type and elements of a dense array.

#include <algorithm>
#include <expected>
#include <format>
#include <string>

#include "semantic/lowering/values/attributes/dense_array.hpp"

#include "semantic/lowering/values/attributes/attribute_lowering.hpp"
#include "semantic/lowering/values/attributes/number_forms.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/lowering/values/types/type_lowering.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::values::attributes {
namespace {

// `i1` (booleans), an integer type or a float type whose width is a whole
// number of bytes, as MLIR stores the elements.
bool is_element_type(std::string_view type) {
  return type == "i1" || dense_integer_element(type) || dense_float_element_width(type);
}

// The text with each line cut at its first `//` and stripped of a final
// carriage return.
std::string without_line_comments(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    result.append(line.substr(0, line.find("//")));
    if (end == text.size()) {
      return result;
    }
    result.push_back('\n');
    start = end + 1;
  }
}

using Packing = DenseArrayMembers::Packing;

// How members of `type` are packed: booleans for `i1`, else integers or
// floats.
Packing packing_of(std::string_view type) {
  if (type == "i1") {
    return Packing::Boolean;
  }
  return dense_integer_element(type) ? Packing::Integer : Packing::Float;
}

// The spelling of one member of `type`, or none where the piece is not one.
std::optional<std::string> member_spelling(std::string_view type, Packing packing,
                                           std::string_view piece) {
  if (packing == Packing::Boolean) {
    if (piece == "true" || piece == "false") {
      return std::string(piece);
    }
    return std::nullopt;
  }
  if (packing == Packing::Integer) {
    if (dense_integer_literal_is_valid(type, piece)) {
      return compact(piece);
    }
    return std::nullopt;
  }
  // A float element is a float literal or a bit pattern: MLIR reads no
  // decimal integer (`-1`), `inf` or `nan` as a float here.
  const bool hex = piece.size() > 2 && piece.starts_with("0x");
  const auto width = dense_float_element_width(type).value_or(0);
  const bool valid =
      hex ? is_hex_pattern_below(piece, static_cast<unsigned>(std::min<std::size_t>(width, 127)))
          : is_float_literal(piece);
  if (valid) {
    return compact(piece);
  }
  return std::nullopt;
}

// MLIR reads a `-` as a token of its own, so `- 1` is the member -1: the
// piece without the blanks after its sign.
std::string joined_sign(std::string_view piece) {
  if (piece.starts_with('-')) {
    return "-" + std::string(trim(piece.substr(1)));
  }
  return std::string(piece);
}

// The element type a type alias stands for, spelled as MLIR prints it.
std::expected<std::string, std::string> aliased_element_type(std::string_view alias,
                                                              const AliasTable& type_aliases,
                                                              const AliasTable& attribute_aliases,
                                                              AliasExpansionState& state) {
  auto type = types::resolve_type(alias, type_aliases, attribute_aliases, state);
  if (!type) {
    return std::unexpected(std::move(type.error()));
  }
  if (const auto* integer = type->get_if<TypeValue::Integer>()) {
    const std::string_view prefix = integer->signedness == Signedness::Signed     ? "si"
                                    : integer->signedness == Signedness::Unsigned ? "ui"
                                                                                  : "i";
    return std::format("{}{}", prefix, integer->width);
  }
  if (const auto* number = type->get_if<TypeValue::Float>()) {
    return number->name;
  }
  return std::unexpected(std::format("unsupported dense array element type `{}`", alias));
}

// The element list of `array<type: list>` read as members of `type`.
std::expected<DenseArrayElements, std::string> read_members(std::string type,
                                                            std::string_view list) {
  if (trim(list).empty() || trim_end(list).ends_with(',')) {
    return std::unexpected("malformed dense array payload");
  }
  // The members of a long array are most of what its reading holds: they
  // are packed into buffers of about their final size. A member's spelling
  // is its text without blanks, so its bytes are at most what is neither an
  // ASCII blank nor a comma.
  const Packing packing = packing_of(type);
  const auto members = static_cast<std::size_t>(std::ranges::count(list, ',')) + 1;
  const auto bytes = static_cast<std::size_t>(std::ranges::count_if(
      list, [](char c) { return std::string_view(", \t\n\r\f\v").find(c) == std::string_view::npos; }));
  DenseArrayMembers::Builder builder(packing, members, bytes);
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string_view piece = trim(list.substr(start, comma - start));
    const auto spelling = member_spelling(type, packing, joined_sign(piece));
    if (!spelling) {
      return std::unexpected(
          std::format("dense array element `{}` does not match `{}`", piece, type));
    }
    builder.append(*spelling);
    start = comma + 1;
  }
  return DenseArrayElements{std::move(type), std::move(builder).finish()};
}

std::expected<DenseArrayElements, std::string> read_dense_array(
    std::string_view text, const AliasTable* type_aliases, const AliasTable* attribute_aliases,
    AliasExpansionState* state) {
  // Only text with comments or carriage returns is copied to drop them.
  std::string uncommented;
  std::string_view body = text;
  if (text.find("//") != std::string_view::npos || text.find('\r') != std::string_view::npos) {
    uncommented = without_line_comments(text);
    body = uncommented;
  }
  const std::size_t colon = body.find(':');
  const std::string_view written = trim(body.substr(0, colon));
  std::string type(written);
  if (written.starts_with('!') && state != nullptr) {
    auto aliased = aliased_element_type(written, *type_aliases, *attribute_aliases, *state);
    if (!aliased) {
      return std::unexpected(std::move(aliased.error()));
    }
    type = std::move(*aliased);
  }
  if (!is_element_type(type)) {
    return std::unexpected(std::format("unsupported dense array element type `{}`", type));
  }
  if (colon == std::string_view::npos) {
    return DenseArrayElements{std::move(type), {}};
  }
  return read_members(std::move(type), body.substr(colon + 1));
}

}  // namespace

std::expected<DenseArrayElements, std::string> parse_dense_array(std::string_view text) {
  return read_dense_array(text, nullptr, nullptr, nullptr);
}

std::expected<DenseArrayElements, std::string> parse_dense_array(
    std::string_view text, const AliasTable& type_aliases, const AliasTable& attribute_aliases,
    AliasExpansionState& state) {
  return read_dense_array(text, &type_aliases, &attribute_aliases, &state);
}

bool dense_array_past_parser_limit(std::string_view inner, const AliasExpansionState& state) {
  // The parser measures each element and the closer from the end of `<`:
  // the array has its finding exactly when the closer starts past the limit.
  return state.caches != nullptr && state.caches->parser_limits &&
         inner.size() > state.caches->parser_limits->max_payload_bytes;
}

}  // namespace kavrel::semantic::values::attributes
