// `sparse<indices, values> : type`: MLIR reads the indices as a tensor of
// 64-bit integers and the values as a tensor of the type's elements, gives
// a splat of either the shape the other implies, and then asks for one
// index per value, each as long as the type's rank, inside the shape.

#include <format>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "semantic/lowering/values/attributes/elements_shape.hpp"
#include "semantic/lowering/values/attributes/literal_elements.hpp"
#include "semantic/lowering/values/attributes/tensor_literal.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"

namespace kavrel::semantic::values::attributes {
namespace {

std::uint64_t product(const std::vector<std::uint64_t>& shape) {
  std::uint64_t count = 1;
  for (const std::uint64_t size : shape) {
    count *= size;
  }
  return count;
}

// `tensor<2x3xi32>` for the shape [2, 3] and the element `i32`.
std::string tensor_spelling(const std::vector<std::uint64_t>& shape, std::string_view element) {
  std::string text = "tensor<";
  for (const std::uint64_t size : shape) {
    text += std::to_string(size);
    text += 'x';
  }
  text += element;
  text += '>';
  return text;
}

struct SparseShapes {
  std::vector<std::uint64_t> type;
  std::vector<std::uint64_t> indices;
  std::vector<std::uint64_t> values;

  std::string message() const {
    return std::format(
        "expected shape ({}); inferred shape of indices literal ({}); inferred shape of values "
        "literal ({})",
        shape_text(type), shape_text(indices), shape_text(values));
  }
};

// The refusal of the values as read under their own type, a tensor of
// `count` elements unless a list gives its shape; `text` is the values'
// text.
std::optional<std::string> values_refusal(std::string_view text, const TensorLiteral& values,
                                          const TypeValue& type, std::uint64_t count,
                                          const LiteralElementType& element_type,
                                          std::string_view type_spelling) {
  const std::string_view element = element_spelling(type_spelling);
  if (values.form == TensorLiteral::Form::String) {
    const TypeValue* element_value = shaped_element(type);
    return element_value != nullptr
               ? hex_data_refusal(text, *element_value, count,
                                  tensor_spelling(std::vector<std::uint64_t>{count}, element))
               : std::nullopt;
  }
  if (element_type.complex) {
    const bool list = values.form == TensorLiteral::Form::List;
    const std::uint64_t elements = list ? product(values.shape) : count;
    if (auto refusal = complex_count_refusal(values, elements,
                                             tensor_spelling(values.shape, element), element)) {
      return refusal;
    }
  }
  return values.element_refusal;
}

// Whether every component of the index is inside its dimension.
bool is_inside(const std::uint64_t* index, const std::vector<std::uint64_t>& shape) {
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (index[i] >= shape[i]) {
      return false;
    }
  }
  return true;
}

std::string index_message(std::uint64_t number, const std::uint64_t* index, std::size_t rank,
                          std::string_view type_spelling) {
  return std::format(
      "sparse index #{} is not contained within the value shape, with index={}, and type=`{}`",
      number, shape_text(std::vector<std::uint64_t>(index, index + rank)), type_spelling);
}

// The first index outside the shape: one index per value, or one integer
// standing for every component of the only one.
std::optional<std::string> index_refusal(const TensorLiteral& indices,
                                         const std::vector<std::uint64_t>& values,
                                         const std::vector<std::uint64_t>& shape,
                                         std::uint64_t count, std::string_view type_spelling) {
  const std::size_t rank = shape.size();
  if (indices.form != TensorLiteral::Form::List) {
    const std::vector<std::uint64_t> index(rank, values.empty() ? 0 : values.front());
    return is_inside(index.data(), shape)
               ? std::nullopt
               : std::optional(index_message(0, index.data(), rank, type_spelling));
  }
  if (values.size() != count * rank) {
    return std::nullopt;
  }
  for (std::uint64_t number = 0; number < count; ++number) {
    const std::uint64_t* index = values.data() + number * rank;
    if (!is_inside(index, shape)) {
      return index_message(number, index, rank, type_spelling);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> sparse_literal_refusal(std::string_view payload, const TypeValue& type,
                                                  std::string_view type_spelling,
                                                  const parser::GrammarLimits* limits) {
  if (skip_blanks(payload, 0) == payload.size() || past_parser_payload_bytes(payload, limits)) {
    return std::nullopt;
  }
  const LiteralElementType element_type = literal_element_type(type);
  // A payload that is not read is refused for a malformed integer among
  // its values (what follows the first comma) first.
  const auto unread = [&](std::string message) {
    const std::vector<std::string_view> parts = split_top_level_commas(payload);
    const std::string_view values =
        parts.size() < 2
            ? std::string_view()
            : payload.substr(static_cast<std::size_t>(parts[1].data() - payload.data()));
    return malformed_integer_refusal(values, element_type).value_or(std::move(message));
  };
  IndexJudge index_judge;
  const auto indices = read_tensor_literal(payload, 0, false, false, &index_judge, limits);
  if (indices && indices->past_parser_limit) {
    return std::nullopt;
  }
  if (!indices) {
    return unread(indices.error());
  }
  const std::size_t comma = skip_blanks(payload, indices->end);
  if (comma >= payload.size() || payload[comma] != ',') {
    return unread("expected ','");
  }
  ValueJudges judges(element_type);
  const auto values = read_tensor_literal(payload, comma + 1, true, false,
                                          value_judge(element_type, judges), limits);
  if (values && values->past_parser_limit) {
    return std::nullopt;
  }
  if (!values) {
    return unread(values.error());
  }
  if (skip_blanks(payload, values->end) != payload.size()) {
    return unread("expected '>'");
  }
  const std::vector<ShapedDimension>* dimensions = static_dimensions(type);
  if (dimensions == nullptr) {
    return std::nullopt;
  }
  if (indices->element_refusal) {
    return indices->element_refusal;
  }
  SparseShapes shapes{dimension_sizes(*dimensions), indices->shape, values->shape};
  if (indices->form != TensorLiteral::Form::List) {
    shapes.indices = {1, shapes.type.size()};
  }
  const std::uint64_t count = shapes.indices.front();
  if (values->form != TensorLiteral::Form::List) {
    shapes.values = {count};
  }
  const std::size_t string_start = skip_blanks(payload, comma + 1);
  if (auto refusal = values_refusal(payload.substr(string_start, values->end - string_start),
                                    *values, type, count, element_type, type_spelling)) {
    return refusal;
  }
  if (shapes.values.size() != 1) {
    return std::string("expected 1-d tensor for sparse element values");
  }
  const std::size_t rank = shapes.type.size();
  const bool index_length = shapes.indices.size() == 2 ? shapes.indices[1] == rank
                                                       : shapes.indices.size() == 1 && rank == 1;
  if (!index_length || count != shapes.values.front()) {
    return shapes.message();
  }
  // MLIR stores both numbers of a complex pair among the indices, so that
  // they no longer line up with the indices they stand in; such indices
  // are not compared with the shape.
  if (indices->has_pairs) {
    return std::nullopt;
  }
  return index_refusal(*indices, index_judge.values(), shapes.type, count, type_spelling);
}

}  // namespace kavrel::semantic::values::attributes
