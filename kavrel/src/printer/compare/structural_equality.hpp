#pragma once
// Whether two semantic documents describe the same program: the same
// operations in the same nesting, with the same names, types, attributes,
// properties, locations, operands, successors and block arguments (their
// types and locations), and the same file metadata (the resources that
// attributes name). How the documents were written or stored does not
// count: handle indices and generations, value names and numbering, block
// labels, source positions, comments and layout. Numbers and strings
// compare by their spellings.

#include "semantic/document.hpp"

namespace kavrel::printer::compare {

// False when either document is not semantically complete or fails
// structural validation, and when the documents differ. Only reads both;
// callers hold both documents' read locks for the call.
bool structurally_eq(const semantic::Document& first, const semantic::Document& second);

}  // namespace kavrel::printer::compare
