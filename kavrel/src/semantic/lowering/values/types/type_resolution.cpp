// Reading a type spelling without a document: the first problem ends the
// reading with its message.

#include <format>
#include <string>
#include <utility>

#include "semantic/lowering/values/attributes/attribute_lowering.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/lowering/values/types/type_lowering.hpp"
#include "semantic/lowering/values/types/type_spelling.hpp"
#include "semantic/values/symbol_path.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::values::types {
namespace {

using Result = std::expected<TypeValue, std::string>;

// Turns a type spelling into a TypeValue by recursive descent. resolve_type takes a nesting level,
// resolve_type_in_level picks the form of the spelling, and the Resolver methods build the
// compound forms, going back through resolve_type for their inner types. The two alias tables and
// the expansion state are passed down by reference, so nesting and alias expansion are tracked
// across the whole reading and not per piece. An error from an inner type is moved up unchanged,
// and so names the innermost piece that failed.
struct Resolver {
  const AliasTable& type_aliases;
  const AliasTable& attribute_aliases;
  AliasExpansionState& state;

  // Goes through resolve_type, not resolve_type_in_level, so that an inner type takes a nesting
  // level of its own.
  Result type(std::string_view spelling) const {
    return resolve_type(spelling, type_aliases, attribute_aliases, state);
  }

  // The first piece that fails ends the list, and the values read before it are dropped.
  std::expected<std::vector<TypeValue>, std::string> types(std::string_view list) const {
    std::vector<TypeValue> values;
    for (const std::string_view piece : split_types(list)) {
      Result value = type(piece);
      if (!value) {
        return std::unexpected(std::move(value.error()));
      }
      values.push_back(std::move(*value));
    }
    return values;
  }

  Result alias(std::string_view name) const {
    // Asked before the type table, so a name with a twin under `#` is reported as the wrong kind
    // and not as unresolved.
    if (attribute_aliases.find_twin('#', name) != nullptr) {
      return std::unexpected(std::format("alias `{}` has attribute kind, expected type", name));
    }
    const AliasDefinition* definition = type_aliases.find(name);
    if (definition == nullptr) {
      return std::unexpected(std::format("unresolved type alias `{}`", name));
    }
    // A refused entry returns without exit(). Once entered, the name must be exited whether or not
    // its value resolves, so no return may come between here and exit().
    if (auto entered = state.enter(name, "type", definition->value.size()); !entered) {
      return std::unexpected(std::move(entered.error()));
    }
    Result value = type(definition->value);
    state.exit(name);
    return value;
  }

  Result function(std::string_view inputs, std::string_view results) const {
    auto input_values = types(inputs);
    if (!input_values) {
      return std::unexpected(std::move(input_values.error()));
    }
    auto result_values = types(results);
    if (!result_values) {
      return std::unexpected(std::move(result_values.error()));
    }
    return TypeValue::Function{std::move(*input_values), std::move(*result_values)};
  }

  Result complex(std::string_view inner) const {
    Result element = type(inner);
    if (!element) {
      return element;
    }
    // Checks the resolved element and not its text, so an alias of `f32` passes just as `f32`
    // does, while `index` is refused.
    if (element->kind() != TypeValue::Kind::Integer && element->kind() != TypeValue::Kind::Float) {
      return std::unexpected("invalid element type for complex");
    }
    return TypeValue::Complex{std::move(*element)};
  }

  Result shaped(const ShapeParts& shape) const;
  std::expected<Box<AttributeValue>, std::string> memory_space(std::string_view text) const;
};

Result Resolver::shaped(const ShapeParts& shape) const {
  std::vector<ShapedDimension> dimensions;
  // The last piece is the element type, so `tensor<4x?xf32>` has three pieces and two dimensions.
  // The subtraction needs at least one piece, or it would wrap.
  dimensions.reserve(shape.pieces.size() - 1);
  for (std::size_t i = 0; i + 1 < shape.pieces.size(); ++i) {
    auto dimension = read_dimension(shape.keyword, shape.pieces[i]);
    if (!dimension) {
      return std::unexpected(std::move(dimension.error()));
    }
    dimensions.push_back(*dimension);
  }
  Result element = type(shape.pieces.back());
  if (!element) {
    return element;
  }
  // The `*` has gone through read_dimension like any other piece, so `tensor<*xf32>` carries one
  // dimension entry without a size. This flag is what tells it from `tensor<?xf32>`.
  const bool unranked = shape.pieces.front() == "*";
  switch (shape.kind) {
    case TypeValue::Kind::Tensor: {
      TypeValue::Tensor tensor{std::move(dimensions), std::move(*element), nullptr, unranked};
      if (shape.parts.size() > 1) {
        auto encoding =
            attributes::resolve_attribute(shape.parts[1], type_aliases, attribute_aliases, state);
        if (!encoding) {
          return std::unexpected(std::move(encoding.error()));
        }
        tensor.encoding = std::move(*encoding);
      }
      return tensor;
    }
    case TypeValue::Kind::Vector: {
      std::vector<bool> scalable;
      scalable.reserve(dimensions.size());
      // Copied out before `dimensions` is moved into the result: `vector<[4]x2xf32>` gives true,
      // false.
      for (const ShapedDimension& dimension : dimensions) {
        scalable.push_back(dimension.scalable);
      }
      return TypeValue::Vector{std::move(dimensions), std::move(*element), std::move(scalable)};
    }
    // Stands for MemRef, the only other kind that shape_parts produces.
    default: {
      TypeValue::MemRef memref{std::move(dimensions), std::move(*element), nullptr, nullptr,
                               unranked};
      if (shape.parts.size() > 1) {
        auto layout = resolve_memref_layout(shape.parts[1], type_aliases, attribute_aliases, state);
        if (!layout) {
          return std::unexpected(std::move(layout.error()));
        }
        memref.layout = std::move(*layout);
      }
      if (shape.parts.size() > 2) {
        auto space = memory_space(shape.parts[2]);
        if (!space) {
          return std::unexpected(std::move(space.error()));
        }
        memref.memory_space = std::move(*space);
      }
      return memref;
    }
  }
}

std::expected<Box<AttributeValue>, std::string> Resolver::memory_space(
    std::string_view text) const {
  const std::string_view space = trim(text);
  const auto wrong_kind = [&] {
    return std::format("memref memory space `{}` has type kind, expected attribute", space);
  };
  // Text that opens with `!` is refused before it is resolved, so even an unknown type alias gets
  // the wrong-kind message here.
  if (space.starts_with('!')) {
    return std::unexpected(wrong_kind());
  }
  auto value = attributes::resolve_attribute(space, type_aliases, attribute_aliases, state);
  if (!value) {
    return std::unexpected(std::move(value.error()));
  }
  // Catches text that does not open with `!` but still resolves to a type.
  if (value->kind() == AttributeValue::Kind::Type) {
    return std::unexpected(wrong_kind());
  }
  return Box<AttributeValue>(std::move(*value));
}

// Keeps the whole spelling as opaque bytes; the text inside the brackets is only matched, not
// interpreted. A spelling without `<` is taken as it is.
Result dialect_type(std::string_view spelling) {
  if (const std::size_t open = spelling.find('<'); open != std::string_view::npos) {
    const auto close = matching_delimiter(spelling.substr(open + 1), '<', '>');
    if (!close) {
      return std::unexpected(std::format("malformed opaque type `{}`", spelling));
    }
    // `close` counts from the byte after `<`. For `!a.b<c>`, `open` is 4 and `close` is 1, so the
    // remainder starts at 4 + 2 + 1 = 7, the end of the text.
    if (!trim(spelling.substr(open + 2 + *close)).empty()) {
      return std::unexpected(std::format("trailing garbage after opaque type `{}`", spelling));
    }
  }
  return TypeValue::Opaque{SharedBytes(spelling)};
}

}  // namespace

Result resolve_type(std::string_view spelling, const AliasTable& type_aliases,
                    const AliasTable& attribute_aliases, AliasExpansionState& state) {
  // Lives until the return, so inner types nest inside this level and the depth check below still
  // sees it.
  const NestingLevel level(state);
  if (!level.entered()) {
    return std::unexpected(std::string(state.refusal_message()));
  }
  auto value = resolve_type_in_level(spelling, type_aliases, attribute_aliases, state);
  // The finished value is measured as well as the nesting of the reading, and one that is too deep
  // is dropped for the fixed message.
  if (value && !fits_level(state, *value)) {
    return std::unexpected(std::string(VALUE_TOO_DEEP_MESSAGE));
  }
  return value;
}

// Neither takes a level nor checks the depth of its own result, which is left to the caller; inner
// types get both through Resolver::type.
Result resolve_type_in_level(std::string_view spelling, const AliasTable& type_aliases,
                             const AliasTable& attribute_aliases, AliasExpansionState& state) {
  const Resolver resolver{type_aliases, attribute_aliases, state};
  const std::string_view t = trim(spelling);
  // A `!` name without `.` or `<` is an alias. `!d.t` and `!d<x>` pass the tests below and end in
  // dialect_type.
  if (t.starts_with('!') && t.find_first_of(".<") == std::string_view::npos) {
    return resolver.alias(t);
  }
  if (auto scalar = scalar_type(t)) {
    return std::move(*scalar);
  }
  if (const auto arrow = split_arrow(t)) {
    return resolver.function(arrow->first, arrow->second);
  }
  if (const auto inner = keyword_inner(t, "complex")) {
    return resolver.complex(*inner);
  }
  if (const auto inner = keyword_inner(t, "tuple")) {
    auto elements = resolver.types(*inner);
    if (!elements) {
      return std::unexpected(std::move(elements.error()));
    }
    return TypeValue::Tuple{std::move(*elements)};
  }
  if (const auto shape = shape_parts(t)) {
    return resolver.shaped(*shape);
  }
  // Also reached by shapes that shape_parts refuses, such as `vector<*xf32>`, which therefore get
  // this general message.
  if (!t.starts_with('!')) {
    return std::unexpected(std::format("unsupported or malformed type `{}`", t));
  }
  return dialect_type(t);
}

}  // namespace kavrel::semantic::values::types
