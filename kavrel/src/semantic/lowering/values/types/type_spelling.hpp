#pragma once
// Pieces of type spellings that both type readers recognise the same way.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "semantic/lowering/values/alias_expansion.hpp"
#include "semantic/lowering/values/alias_table.hpp"
#include "semantic/values/attributes.hpp"
#include "semantic/values/types.hpp"

namespace kavrel::semantic::values::types {

// `index`, `iN`, `siN`, `uiN` (N fits 32 bits) and the float type names.
std::optional<TypeValue> scalar_type(std::string_view spelling);

// The text between the brackets of `keyword<...>` (blanks allowed before
// the `<`); none when the spelling is not of that form.
std::optional<std::string_view> keyword_inner(std::string_view spelling, std::string_view keyword);

// A shaped spelling cut up: the comma parts inside its brackets and the
// shape pieces of the first part, the last of which is the element type.
struct ShapeParts {
  TypeValue::Kind kind = TypeValue::Kind::Tensor;
  std::string_view keyword;
  std::vector<std::string_view> parts;
  std::vector<std::string_view> pieces;
};

// The parts of `tensor<...>`, `vector<...>` or `memref<...>`; none for a
// shape whose `*` is not all of it (`tensor<*x4xf32>`, `tensor<?x*xf32>`)
// or is a vector's (`vector<*xf32>`), which is no type.
std::optional<ShapeParts> shape_parts(std::string_view spelling);

// One dimension of a shape; `scalable` only for a vector's `[N]`. The
// message "invalid {keyword} dimension `{text}`" when it is no size.
std::expected<ShapedDimension, std::string> read_dimension(std::string_view keyword,
                                                           std::string_view text);

// Whether the spelling begins with `keyword` and then `<`, white space
// allowed between them (`memref <4xf32>`, as MLIR reads it).
bool opens_keyword(std::string_view spelling, std::string_view keyword);

// Whether the spelling begins with one of the keywords whose types type
// lowering takes apart itself (`complex`, `tuple`, `tensor`, `vector`,
// `memref`) and its `<`, white space allowed between them: however the
// spelling is laid out, its pieces (a memref's affine layout above all)
// are read the same way.
bool has_composite_prefix(std::string_view spelling);

// resolve_type() for a caller that holds the nesting level of the value
// already (the document reading falling back to resolution).
std::expected<TypeValue, std::string> resolve_type_in_level(std::string_view spelling,
                                                            const AliasTable& type_aliases,
                                                            const AliasTable& attribute_aliases,
                                                            AliasExpansionState& state);

// resolve_memref_layout() for a caller that holds the nesting level of the
// layout already.
std::expected<MemRefLayout, std::string> resolve_memref_layout_in_level(
    std::string_view layout, const AliasTable& type_aliases, const AliasTable& attribute_aliases,
    AliasExpansionState& state);

}  // namespace kavrel::semantic::values::types
