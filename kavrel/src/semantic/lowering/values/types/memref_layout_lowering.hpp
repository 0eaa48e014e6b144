#pragma once
// The document reading of a memref layout, for the shaped types.

#include <string_view>

#include "semantic/lowering/values/lowering_scope.hpp"
#include "semantic/values/attributes.hpp"

namespace kavrel::semantic::values::types {

// `affine_map<...>` and aliases of affine maps as maps of the document,
// `strided<...>` as text with its alias references lowered, anything else
// as an attribute; an unusable layout is MemRefLayout::Invalid.
MemRefLayout lower_memref_layout(std::string_view text, const LoweringScope& scope);

}  // namespace kavrel::semantic::values::types
