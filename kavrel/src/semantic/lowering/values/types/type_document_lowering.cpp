// Lowering a type spelling into a document: composite types are taken
// apart here so that each piece is lowered, and reported, by itself.

#include <format>
#include <string>
#include <utility>

#include "semantic/lowering/values/attributes/attribute_lowering.hpp"
#include "semantic/lowering/values/lowering_scope.hpp"
#include "semantic/lowering/values/spelling_interning.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/lowering/values/types/memref_layout_lowering.hpp"
#include "semantic/lowering/values/types/type_lowering.hpp"
#include "semantic/lowering/values/types/type_spelling.hpp"
#include "semantic/values/symbol_path.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::values::types {
namespace {

using Kind = SemanticDiagnosticKind;

// Composite types are lowered by recursion, one level per nested type: the
// frames on that path (the entry, the list of a tuple or function) keep only
// what they must, and every other form is read in a frame of its own that
// is gone before the next level starts.
struct TypeLowering {
  // Held by reference, so the scope must outlive this object. The entry function keeps both within
  // one call.
  const LoweringScope& scope;

  // The type `t` (trimmed) spells, on the current level.
  TypeValue read(std::string_view t) const;

  // Nested pieces return to the public entry, which trims them and takes a new nesting level. This
  // closes the recursion: read picks a form, the form calls type for its pieces, and type leads
  // back to read.
  TypeValue type(std::string_view spelling) const {
    return lower_type_value_with_stack(spelling, scope.range, scope.type_aliases,
                                       scope.attribute_aliases, scope.state, scope.document);
  }

  // A piece that cannot be read stays in the list as an invalid value, so the number and order of
  // elements follow the text. A blank list gives no elements.
  std::vector<TypeValue> types(std::string_view list) const {
    std::vector<TypeValue> values;
    for (const std::string_view piece : split_types(list)) {
      values.push_back(type(piece));
    }
    return values;
  }

  [[gnu::noinline]] TypeValue invalid(Kind kind, std::string message) const {
    return TypeValue::Invalid{scope.report(kind, std::move(message))};
  }

  // Braced initialisation evaluates from left to right, so problems in the inputs are reported
  // before those in the results.
  [[gnu::noinline]] TypeValue function(std::string_view inputs, std::string_view results) const {
    return TypeValue::Function{types(inputs), types(results)};
  }

  [[gnu::noinline]] TypeValue tuple(std::string_view inner) const {
    return TypeValue::Tuple{types(inner)};
  }

  // A spelling without a composite prefix: what resolution makes of it;
  // when it refuses, the composite type that the spelling still is with
  // blanks before its `<`, or resolution's message.
  [[gnu::noinline]] TypeValue resolved_first(std::string_view t) const;
  // A spelling with the prefix of a shaped type: that type, or what
  // resolution makes of a spelling shape_parts cannot take apart.
  [[gnu::noinline]] TypeValue shaped_or_resolved(std::string_view t) const;
  TypeValue invalid_resolution(std::string message) const {
    return TypeValue::Invalid{scope.report_resolution(Kind::Type, std::move(message), false)};
  }

  // The name stays entered while its definition is lowered, so aliases nested in it are expanded
  // with this one on record. Enter and exit must stay paired: a refused enter returns early,
  // without an exit.
  [[gnu::noinline]] TypeValue alias(std::string_view name,
                                    const AliasDefinition& definition) const {
    if (auto entered = scope.state.enter(name, "type", definition.value.size()); !entered) {
      return invalid(scope.state.limit_exceeded() ? Kind::ResourceLimit : Kind::Type,
                     std::move(entered.error()));
    }
    // The result is the value of the definition itself, so callers that test its kind, such as
    // complex, see through the alias.
    TypeValue value = type(definition.value);
    scope.state.exit(name);
    return value;
  }

  [[gnu::noinline]] TypeValue complex(std::string_view inner) const {
    TypeValue element = type(inner);
    // The test is on the lowered value, not the spelling: an alias of `f32` passes, while
    // `complex<tuple<i32>>` is refused because its element is a tuple.
    if (element.kind() != TypeValue::Kind::Integer && element.kind() != TypeValue::Kind::Float) {
      return invalid(Kind::Type, "invalid element type for complex");
    }
    return TypeValue::Complex{std::move(element)};
  }

  TypeValue shaped(const ShapeParts& shape) const;
  std::vector<ShapedDimension> dimensions(const ShapeParts& shape) const;
  AttributeValue attribute(std::string_view spelling) const {
    return attributes::lower_attribute_value_with_depth(spelling, scope.range, scope.type_aliases,
                                                        scope.attribute_aliases, scope.state,
                                                        scope.document, 0);
  }
  Box<AttributeValue> memory_space(std::string_view text) const;
};

std::vector<ShapedDimension> TypeLowering::dimensions(const ShapeParts& shape) const {
  std::vector<ShapedDimension> dimensions;
  // The last piece is the element type and not a dimension: `4x?xf32` has three pieces and two
  // dimensions. The list must hold at least one piece.
  dimensions.reserve(shape.pieces.size() - 1);
  for (std::size_t i = 0; i + 1 < shape.pieces.size(); ++i) {
    auto dimension = read_dimension(shape.keyword, shape.pieces[i]);
    if (dimension) {
      dimensions.push_back(*dimension);
      continue;
    }
    // An unreadable dimension keeps its position and carries its own diagnostic, so the rank still
    // matches the text and the later dimensions are read as well.
    ShapedDimension unreadable;
    // A piece in brackets still counts as scalable when its size is unreadable, so the flags of
    // the vector agree with what was written.
    unreadable.scalable = shape.keyword == "vector" && shape.pieces[i].starts_with('[');
    unreadable.diagnostic = scope.report(Kind::Type, std::move(dimension.error()));
    dimensions.push_back(unreadable);
  }
  return dimensions;
}

// Lowers in the order of the text: dimensions, element type, then the parts after the commas.
// Diagnostics therefore come out in that order too.
TypeValue TypeLowering::shaped(const ShapeParts& shape) const {
  std::vector<ShapedDimension> shape_dimensions = dimensions(shape);
  TypeValue element = type(shape.pieces.back());
  // Only the first piece decides this: `tensor<*xf32>` is unranked. The `*` still passes through
  // dimensions like any other leading piece.
  const bool unranked = shape.pieces.front() == "*";
  switch (shape.kind) {
    case TypeValue::Kind::Tensor: {
      TypeValue::Tensor tensor{std::move(shape_dimensions), std::move(element), nullptr, unranked};
      // The first part is the shape itself, so an encoding exists only from two parts on, as in
      // `tensor<4xf32, #enc>`.
      if (shape.parts.size() > 1) {
        tensor.encoding = attribute(shape.parts[1]);
      }
      return tensor;
    }
    case TypeValue::Kind::Vector: {
      std::vector<bool> scalable;
      scalable.reserve(shape_dimensions.size());
      // The flags must be copied before the dimensions are moved into the vector below. Flag `i`
      // belongs to dimension `i`.
      for (const ShapedDimension& dimension : shape_dimensions) {
        scalable.push_back(dimension.scalable);
      }
      return TypeValue::Vector{std::move(shape_dimensions), std::move(element),
                               std::move(scalable)};
    }
    default: {
      TypeValue::MemRef memref{std::move(shape_dimensions), std::move(element), nullptr, nullptr,
                               unranked};
      // Position decides the meaning. In `memref<4xf32, strided<[1]>, 1>` the second part is the
      // layout and the third the memory space. A part that is not written leaves its field null.
      if (shape.parts.size() > 1) {
        memref.layout = lower_memref_layout(shape.parts[1], scope);
      }
      if (shape.parts.size() > 2) {
        memref.memory_space = memory_space(shape.parts[2]);
      }
      return memref;
    }
  }
}

Box<AttributeValue> TypeLowering::memory_space(std::string_view text) const {
  const std::string_view space = trim(text);
  const auto rejected = [&] {
    return AttributeValue(AttributeValue::Invalid{scope.report(
        Kind::Type,
        std::format("memref memory space `{}` has type kind, expected attribute", space))});
  };
  // A `!` spelling is refused before it is lowered, which gives one diagnostic about its kind and
  // none about the type itself. The later test catches a `#` alias that turns out to hold a type.
  if (space.starts_with('!')) {
    return rejected();
  }
  AttributeValue value = attribute(space);
  if (value.kind() == AttributeValue::Kind::Type) {
    return rejected();
  }
  return value;
}

// The value of a piece spelled like an earlier clean top-level spelling.
const TypeValue* known_piece(std::string_view t, const AliasExpansionState& state,
                             const Document& document) {
  // Looks up nested pieces only, within a bounded range of levels and outside alias expansion.
  // Without caches each piece is lowered afresh.
  if (state.caches == nullptr || state.level() < 2 || state.level() > MAX_PIECE_LEVEL ||
      !state.expands_nothing()) {
    return nullptr;
  }
  const auto id = state.caches->types.find(SpellingCache<TypeId>::hash_of(t), t);
  // The pointer refers to a value held by the document, and read copies it at once, before any
  // further lowering can change the type table.
  return id ? document.type_value(*id) : nullptr;
}

TypeValue TypeLowering::resolved_first(std::string_view t) const {
  // Resolution stops at its first problem and reports nothing itself. If the spelling proves to be
  // composite below, its message is dropped and the pieces are lowered separately, so `tuple <i32,
  // bad>` keeps its good element and reports the bad one.
  auto value = resolve_type_in_level(t, scope.type_aliases, scope.attribute_aliases, scope.state);
  if (value) {
    return std::move(*value);
  }
  if (const auto inner = keyword_inner(t, "complex")) {
    return complex(*inner);
  }
  if (const auto inner = keyword_inner(t, "tuple")) {
    return tuple(*inner);
  }
  if (const auto shape = shape_parts(t)) {
    return shaped(*shape);
  }
  return invalid_resolution(std::move(value.error()));
}

TypeValue TypeLowering::shaped_or_resolved(std::string_view t) const {
  // Takes the opposite order to resolved_first: the spelling already has a shaped prefix, so it is
  // taken apart at once and each piece gets its own report. Resolution serves only when that
  // fails.
  if (const auto shape = shape_parts(t)) {
    return shaped(*shape);
  }
  auto value = resolve_type_in_level(t, scope.type_aliases, scope.attribute_aliases, scope.state);
  if (value) {
    return std::move(*value);
  }
  return invalid_resolution(std::move(value.error()));
}

// The order of the tests matters: a known piece saves all further work, a defined alias is
// replaced before its form is examined, and the composite forms come last.
TypeValue TypeLowering::read(std::string_view t) const {
  if (const TypeValue* known = known_piece(t, scope.state, scope.document)) {
    return *known;
  }
  // An alias whose value is its own name goes on to resolution, which
  // reports the cycle.
  if (const AliasDefinition* definition = t.starts_with('!') ? scope.type_aliases.find(t) : nullptr;
      definition != nullptr && trim(definition->value) != t) {
    // A `!` name that is not in the table does not come here but goes on to the tests below, as a
    // dialect type such as `!dialect.name<...>` does.
    return alias(t, *definition);
  }
  // Must come before the prefix tests: `tuple<i32> -> i1` begins like a tuple but is a function
  // type.
  if (const auto arrow = split_arrow(t)) {
    return function(arrow->first, arrow->second);
  }
  if (!has_composite_prefix(t)) {
    return resolved_first(t);
  }
  if (const auto inner = keyword_inner(t, "complex")) {
    return complex(*inner);
  }
  if (const auto inner = keyword_inner(t, "tuple")) {
    return tuple(*inner);
  }
  return shaped_or_resolved(t);
}

}  // namespace

// Entry for whole spellings and nested pieces alike, so each nested type passes the depth check of
// one_level_down. The trimming here is what read relies on.
TypeValue lower_type_value_with_stack(std::string_view spelling, source::TextRange range,
                                      const AliasTable& type_aliases,
                                      const AliasTable& attribute_aliases,
                                      AliasExpansionState& state, Document& document) {
  const LoweringScope scope{range, type_aliases, attribute_aliases, state, document};
  return one_level_down<TypeValue>(
      scope, [&]() -> TypeValue { return TypeLowering{scope}.read(trim(spelling)); });
}

TypeId intern_type(std::string_view spelling, source::TextRange range,
                   const AliasTable& type_aliases, const AliasTable& attribute_aliases,
                   std::uint32_t stamp, Document& document, LoweringCaches* caches) {
  // The first callback lowers the spelling with the state it is handed, and the second stores the
  // finished value. Without caches the type cache is null too, and `caches->types` is never
  // touched.
  return intern_spelling<TypeId>(
      spelling, range, stamp, document, caches, caches != nullptr ? &caches->types : nullptr,
      [&](AliasExpansionState& state) {
        return lower_type_value_with_stack(spelling, range, type_aliases, attribute_aliases, state,
                                           document);
      },
      [&](TypeValue value, std::string_view stored) {
        return document.intern_type(std::move(value), stored, stamp);
      });
}

}  // namespace kavrel::semantic::values::types
