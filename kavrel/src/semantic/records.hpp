#pragma once
// The records of a document's arenas and pools. Records refer to one
// another by handle or by a range into a pool, never by address, so a
// document can be moved, copied for editing and checked.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dialect/operation_shape.hpp"
#include "semantic/document_reference.hpp"
#include "semantic/handles.hpp"
#include "semantic/indices.hpp"
#include "semantic/list_pool.hpp"
#include "semantic/values/shared_bytes.hpp"
#include "source/source.hpp"

namespace kavrel::semantic {

class Document;

// One entry of an attribute or property list: the name (an index into the
// string table) and the value's handle.
struct NamedEntry {
  StringIndex name;
  AttributeId attribute;
  friend constexpr bool operator==(const NamedEntry&, const NamedEntry&) = default;
};
static_assert(sizeof(NamedEntry) == 32, "one attribute entry is 32 bytes");

// A name that edits set or removed among an operation's attributes (or
// properties), and whether the operation carried an entry of that name
// before the first of them, with the value it carried (`held`): an entry
// that holds that value again after the edits is unchanged.
struct EditedAttribute {
  StringIndex name;
  bool carried = false;
  AttributeId held{};
  friend constexpr bool operator==(const EditedAttribute&, const EditedAttribute&) = default;
};

// One branch target with its arguments.
struct Successor {
  // What `target` holds when `unresolved` is present is up to the maker.
  BlockId target;
  // The diagnostic of a label that best-effort lowering could not resolve.
  std::optional<DiagnosticId> unresolved;
  OwnedRange<ValueReference> arguments;
  friend constexpr bool operator==(const Successor&, const Successor&) = default;
};
static_assert(sizeof(Successor) <= 80, "a successor record is at most 80 bytes");

// The property of MLIR's generic form that counts the operands of each
// group: a branch's own operands, then each successor's arguments.
inline constexpr std::string_view OPERAND_SEGMENT_SIZES = "operandSegmentSizes";

// One operation slot of the arena.
struct Operation {
  // The full operation name (`func.func`).
  StringIndex name;
  // The attribute that holds the call target, when the registry declares
  // one for this operation.
  std::optional<StringIndex> callee_attribute;
  // The block that holds the operation; none for a root operation.
  std::optional<BlockId> parent;
  // The operation's own handle.
  OperationId id;
  std::optional<LocationId> location;
  // The function type (operand types) -> (result types) recorded for it.
  TypeId function_type;
  // The source text of an operation kept as unparsed custom text.
  std::optional<SharedBytes> unparsed_text;
  ListRange<ValueReference> operands;
  // The result types in result order; the results themselves are
  // OperationResult values.
  ListRange<TypeId> results;
  ListRange<NamedEntry> attributes;
  ListRange<NamedEntry> properties;
  ListRange<Successor> successors;
  ListRange<RegionId> regions;
  // The operation's range in the source it was lowered from; 0..0 for one
  // inserted by an edit.
  source::TextRange source_range;
  // Written with an empty property dictionary (`<{}>`): MLIR keeps an
  // empty dictionary apart from none and prints it back.
  bool empty_properties_written = false;
  // The operation of the registry's successor or conditional-branch
  // program: its generic form writes the successor arguments after its
  // operands, as MLIR does, counted by OPERAND_SEGMENT_SIZES when there
  // are several successors.
  bool successor_operands = false;
  // The shape of the registry that read the operation's custom form, which
  // tells where that form reads an attribute dictionary its text does not
  // write; none for a generic form, a form read otherwise (a format, an
  // assembly program) and an operation an edit made.
  std::optional<dialect::OperationShape> custom_shape;
};
static_assert(sizeof(Operation) <= 208, "an operation record is at most 208 bytes");

// Whether the operation's generic form writes an empty property dictionary
// (`<{}>`): one was written and holds no property now. Once a property is
// set, the dictionary prints with it like any other, and reads back without
// the mark.
inline bool writes_empty_properties(const Operation& record) {
  return record.empty_properties_written && record.properties.length == 0;
}

struct Block {
  RegionId parent;
  // The argument types in order; the arguments are BlockArgument values.
  ListRange<TypeId> arguments;
  ListRange<OperationId> operations;
  // The label as written after `^`; none for an unlabelled entry block.
  std::optional<StringIndex> label;
  // One name per argument, as written after `%` (the empty string when
  // none could be read).
  std::vector<StringIndex> argument_names;
  // The location written after each argument (`%a: i32 loc("x":1:2)`), one
  // entry per argument; empty when no argument of the block has one, as
  // nearly no block has, so that such a block costs no allocation.
  std::vector<std::optional<LocationId>> argument_locations;
};
static_assert(sizeof(Block) <= 96, "a block record is at most 96 bytes");

struct Region {
  OperationId parent;
  OwnedRange<BlockId> block_range;

  // The region's blocks in order; none when the range names another
  // document or ends beyond the block-id pool.
  std::optional<std::span<const BlockId>> blocks(const Document& document) const;
};
static_assert(sizeof(Region) <= 48, "a region record is at most 48 bytes");

// An operation and the range of its syntax node, kept under hybrid
// retention.
struct OperationSyntax {
  OperationId operation;
  source::TextRange range;
  friend constexpr bool operator==(const OperationSyntax&, const OperationSyntax&) = default;
};

}  // namespace kavrel::semantic
