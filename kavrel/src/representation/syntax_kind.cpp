/*
 * Gives each syntax kind a printable name by using the enumerator value as a table index. The
 * lookup does not search or allocate: it returns a view of a string literal, which stays valid for
 * the whole run. A value beyond the table yields a placeholder.
 */
#include "representation/syntax_kind.hpp"

#include <array>

namespace kavrel::representation {

namespace {

// Entries must follow the enumerator order. The array size is fixed by SYNTAX_KIND_COUNT, so a
// name left out still compiles: later names shift down by one and the last kind gets an empty
// view.
constexpr std::array<std::string_view, SYNTAX_KIND_COUNT> SYNTAX_KIND_NAMES = {
    "File",
    "AliasDefinition",
    "Operation",
    "DialectOperation",
    "ArithConstantValue",
    "UnparsedCustomOperation",
    "Region",
    "Block",
    "Result",
    "ResultGroup",
    "ResultNumber",
    "Operand",
    "OperandUse",
    "SuccessorList",
    "Successor",
    "SuccessorArguments",
    "BlockLabel",
    "BlockArgumentList",
    "BlockArgument",
    "PropertyDict",
    "AttributeDict",
    "Attribute",
    "IntegerType",
    "FloatType",
    "IndexType",
    "IntegerAttribute",
    "FloatAttribute",
    "BooleanAttribute",
    "StringAttribute",
    "TypeAttribute",
    "AttributeAlias",
    "TypeAlias",
    "SymbolReference",
    "ArrayAttribute",
    "DenseArrayAttribute",
    "DictionaryAttribute",
    "LocationAttribute",
    "UnknownLocation",
    "FileLineColLocation",
    "NameLocation",
    "CallSiteLocation",
    "FusedLocation",
    "TrailingLocation",
    "FunctionType",
    "ComplexType",
    "TupleType",
    "TensorType",
    "VectorType",
    "MemRefType",
    "ShapedDimension",
    "TensorEncoding",
    "MemRefLayout",
    "MemRefMemorySpace",
    "StridedLayout",
    "AffineMap",
    "IntegerSet",
    "AffineExpression",
    "AffineConstraint",
    "DenseElementsAttribute",
    "SparseElementsAttribute",
    "DenseResourceElementsAttribute",
    "WideNumber",
    "OpaqueAttribute",
    "OpaqueAttributeBody",
    "OpaqueType",
    "OpaqueTypeBody",
    "Error",
    "FileMetadata",
    "FormatAlternative",
};
// Ties the count to the last enumerator, here 68 + 1 = 69. The event builder refuses kinds at or
// above this count, so a kind appended after FormatAlternative needs this line updated too.
static_assert(static_cast<std::size_t>(SyntaxKind::FormatAlternative) + 1 == SYNTAX_KIND_COUNT);

}  // namespace

std::string_view syntax_kind_name(SyntaxKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  // Only a cast of foreign data yields a value past the table.
  return index < SYNTAX_KIND_NAMES.size() ? SYNTAX_KIND_NAMES[index] : "<invalid kind>";
}

}  // namespace kavrel::representation
