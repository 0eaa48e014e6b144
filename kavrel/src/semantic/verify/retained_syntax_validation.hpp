#pragma once
// The retained-syntax part of structural validation: the retention mode
// agrees with what the document keeps, the kept tree is sound and fits the
// kept source, every payload range is the range of a node, and the
// operation-to-syntax map pairs each operation slot, in index order, with
// the range of an operation node.

#include "semantic/document.hpp"

namespace kavrel::semantic {

// Whether all of the above hold. Reads the tree once; the scratch it needs
// lives for the call.
bool retained_syntax_consistent(const Document& document);

}  // namespace kavrel::semantic
