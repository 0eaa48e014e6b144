#pragma once
// The 32-bit index types of a semantic document, one per arena or table, so
// that a block index cannot be passed where a type index is expected.

#include "support/strong_index.hpp"

namespace kavrel::semantic {

using OperationIndex = support::StrongIndex<struct OperationIndexTag>;
using BlockIndex = support::StrongIndex<struct BlockIndexTag>;
using RegionIndex = support::StrongIndex<struct RegionIndexTag>;
using TypeIndex = support::StrongIndex<struct TypeIndexTag>;
using AttributeIndex = support::StrongIndex<struct AttributeIndexTag>;
using LocationIndex = support::StrongIndex<struct LocationIndexTag>;
using StringIndex = support::StrongIndex<struct StringIndexTag>;
using DiagnosticIndex = support::StrongIndex<struct DiagnosticIndexTag>;
using AffineExprIndex = support::StrongIndex<struct AffineExprIndexTag>;
using AffineMapIndex = support::StrongIndex<struct AffineMapIndexTag>;
using IntegerSetIndex = support::StrongIndex<struct IntegerSetIndexTag>;

}  // namespace kavrel::semantic
