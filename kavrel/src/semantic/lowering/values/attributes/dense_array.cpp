// `array<T: e1, e2, ...>`: the element type and elements of a dense array.

#include <algorithm>
#include <format>
#include <string>

#include "semantic/lowering/values/attributes/attribute_lowering.hpp"
#include "semantic/lowering/values/attributes/number_forms.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"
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

std::optional<AttributeValue> dense_element(std::string_view type, std::string_view piece) {
  if (type == "i1") {
    if (piece == "true" || piece == "false") {
      return AttributeValue::Boolean{piece == "true"};
    }
    return std::nullopt;
  }
  if (dense_integer_element(type)) {
    if (dense_integer_literal_is_valid(type, piece)) {
      return AttributeValue::Integer{compact(piece)};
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
    return AttributeValue::Float{compact(piece)};
  }
  return std::nullopt;
}

}  // namespace

std::expected<DenseArrayElements, std::string> parse_dense_array(std::string_view text) {
  const std::string body = without_line_comments(text);
  const std::size_t colon = body.find(':');
  const std::string_view type = trim(std::string_view(body).substr(0, colon));
  if (!is_element_type(type)) {
    return std::unexpected(std::format("unsupported dense array element type `{}`", type));
  }
  DenseArrayElements result{std::string(type), {}};
  if (colon == std::string::npos) {
    return result;
  }
  const std::string_view list = std::string_view(body).substr(colon + 1);
  if (trim(list).empty() || trim_end(list).ends_with(',')) {
    return std::unexpected("malformed dense array payload");
  }
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string_view piece = trim(list.substr(start, comma - start));
    auto element = dense_element(type, piece);
    if (!element) {
      return std::unexpected(
          std::format("dense array element `{}` does not match `{}`", piece, type));
    }
    result.elements.push_back(std::move(*element));
    start = comma + 1;
  }
  return result;
}

}  // namespace kavrel::semantic::values::attributes
