#pragma once
// Which operations of a file the dialect registry lowers itself, and how:
// for each operation node, the first of the registry's alternatives,
// shapes, formats and built-in descriptors that names it decides, and its
// lowering turns the operation's text into type and attribute spellings.
// Reads only the syntax tree, the source and the registry.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dialect/registry.hpp"
#include "representation/syntax_views.hpp"
#include "semantic/lowering/registered/declarative_lowering.hpp"
#include "semantic/lowering/values/alias_table.hpp"
#include "semantic/lowering/values/source_text.hpp"
#include "source/source.hpp"

namespace kavrel::semantic::lowering {

// The custom lowering of one operation.
struct MatchedLowering {
  // What `shape` holds when a format, a built-in assembly program or a
  // native hook produced the lowering.
  static constexpr std::uint8_t NO_SHAPE = 255;

  // The name to store: as written for alternatives, shapes and formats; the
  // descriptor's own name for built-in programs (`module` becomes
  // `builtin.module`, `return` and `call` become `func.return` and `func.call`).
  std::string name;
  DeclarativeLowering lowering;
  // The dialect::OperationShape that produced the lowering, or NO_SHAPE.
  std::uint8_t shape = NO_SHAPE;

  friend bool operator==(const MatchedLowering&, const MatchedLowering&) = default;
};

// Whether the lowering read a function: its signature holds the
// dictionaries of its arguments and results beside its own, and it has one
// region, without blocks for a declaration.
bool reads_function_signature(const dialect::DialectRegistry& registry,
                              const MatchedLowering& matched);

// One entry per operation, at the operation's index in `operations` (the
// file's operation nodes in preorder, as FileSyntax::operations gives
// them); absent where the registry gives no lowering or its lowering does
// not fit the text. Generic-form operations are never matched. The text is
// read without its comments (values::SourceText). The file's type aliases,
// which tell whether a constant's type is an integer or float type, are
// read from the tree when a constant needs them.
std::vector<std::optional<MatchedLowering>> match_registered_operations(
    std::span<const parser::syntax::OperationSyntax> operations, const source::Source& source,
    const dialect::DialectRegistry& registry);

// The same with the source text and the file's alias tables as the caller
// already built them.
std::vector<std::optional<MatchedLowering>> match_registered_operations(
    std::span<const parser::syntax::OperationSyntax> operations, const values::SourceText& text,
    const dialect::DialectRegistry& registry, const values::AliasTable& type_aliases,
    const values::AliasTable& attribute_aliases);

}  // namespace kavrel::semantic::lowering
