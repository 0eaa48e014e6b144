/*
 * Gives the syntax tree its vocabulary of node kinds as one-byte values, with a count to bound
 * them and a lookup from kind to name. A kind travels as a small integer in the event stream and
 * becomes a SyntaxKind again when the tree is built.
 */
#pragma once
// Kinds of syntax tree nodes. The numbering is fixed (the event word stores
// it in 7 bits and the Python module shows the names).

#include <cstdint>
#include <string_view>

namespace kavrel::representation {

enum class SyntaxKind : std::uint8_t {
  File, AliasDefinition, Operation, DialectOperation, ArithConstantValue,
  UnparsedCustomOperation, Region, Block, Result, ResultGroup, ResultNumber,
  Operand, OperandUse, SuccessorList, Successor, SuccessorArguments,
  BlockLabel, BlockArgumentList, BlockArgument, PropertyDict, AttributeDict,
  Attribute, IntegerType, FloatType, IndexType, IntegerAttribute,
  FloatAttribute, BooleanAttribute, StringAttribute, TypeAttribute,
  AttributeAlias, TypeAlias, SymbolReference, ArrayAttribute,
  DenseArrayAttribute, DictionaryAttribute, LocationAttribute,
  UnknownLocation, FileLineColLocation, NameLocation, CallSiteLocation,
  FusedLocation, TrailingLocation, FunctionType, ComplexType, TupleType,
  TensorType, VectorType, MemRefType, ShapedDimension, TensorEncoding,
  MemRefLayout, MemRefMemorySpace, StridedLayout, AffineMap, IntegerSet,
  AffineExpression, AffineConstraint, DenseElementsAttribute,
  SparseElementsAttribute, DenseResourceElementsAttribute, WideNumber,
  OpaqueAttribute, OpaqueAttributeBody, OpaqueType, OpaqueTypeBody, Error,
  FileMetadata, FormatAlternative,
};

// Must equal the last enumerator plus one: File is 0 and FormatAlternative is 68, hence 69. The
// tree builder rejects kind bits at or above it, so a kind added without raising it would fail
// with RepresentationLimit.
inline constexpr std::size_t SYNTAX_KIND_COUNT = 69;

std::string_view syntax_kind_name(SyntaxKind kind);

}  // namespace kavrel::representation
