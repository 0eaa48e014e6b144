#pragma once
// Whether two semantic documents describe the same program: the same
// operations in the same nesting, with the same names, types, attributes,
// properties, locations, operands, successors and block arguments (their
// types and locations), and the same file metadata (the resources that
// attributes name). How the documents were written or stored does not
// count: handle indices and generations, value names and numbering, block
// labels, source positions, comments and layout. Numbers and strings
// compare by their spellings.

#include <cstdint>
#include <string_view>

#include "semantic/document.hpp"

namespace kavrel::printer::compare {

// How two documents compare: equal, different, or not known because a value
// of theirs nests deeper than the comparing thread's stack can compare.
enum class StructuralComparison : std::uint8_t { Equal, Different, StackExhausted };

// What the Python module raises for StackExhausted.
inline constexpr std::string_view COMPARE_STACK_EXHAUSTED_MESSAGE =
    "value nests too deep to compare on the thread's stack";

// Different when either document is not semantically complete or fails
// structural validation; otherwise as the comparison finds. Only reads
// both; callers hold both documents' read locks for the call.
StructuralComparison compare_structure(const semantic::Document& first,
                                       const semantic::Document& second);

// Whether compare_structure answers Equal.
bool structurally_eq(const semantic::Document& first, const semantic::Document& second);

}  // namespace kavrel::printer::compare
