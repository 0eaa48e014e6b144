#pragma once
// What the steps of one lowering share: the parsed input, the registry,
// the document under construction with its stamps, and the tables that
// span operations (aliases, name tables, the matched lowerings, and the
// per-operation and per-block scratch kept between steps).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialect/registry.hpp"
#include "representation/syntax_tree.hpp"
#include "semantic/document.hpp"
#include "semantic/hash_index.hpp"
#include "semantic/lowering/registered/registered_matching.hpp"
#include "semantic/lowering/syntax_collection.hpp"
#include "semantic/lowering/values/alias_table.hpp"
#include "semantic/lowering/values/attributes/dictionary_lowering.hpp"
#include "semantic/lowering/values/lowering_caches.hpp"
#include "semantic/lowering/values/operand_resolution.hpp"
#include "semantic/lowering/values/parse_refusals.hpp"
#include "semantic/lowering/values/source_text.hpp"
#include "source/source.hpp"

namespace kavrel::semantic::lowering {

// The generations of everything one lowering creates.
struct Stamps {
  std::uint32_t operation = 0;
  std::uint32_t type = 0;
  std::uint32_t attribute = 0;
};

// Texts grouped by owner, appended owner by owner in order.
struct GroupedTexts {
  std::vector<std::string_view> texts;
  // Owner k has texts[starts[k] .. starts[k + 1]).
  std::vector<std::uint32_t> starts{0};

  std::span<const std::string_view> of(std::uint32_t owner) const {
    return std::span<const std::string_view>(texts).subspan(starts[owner],
                                                            starts[owner + 1] - starts[owner]);
  }
  void close_group() { starts.push_back(static_cast<std::uint32_t>(texts.size())); }
};

// A value name that a result group or a block argument defines, and the
// text that defines it.
struct ValueDefinition {
  std::string_view name;
  source::TextRange range;
};

// Definitions grouped by owner, appended owner by owner in order.
struct GroupedDefinitions {
  std::vector<ValueDefinition> items;
  // Owner k has items[starts[k] .. starts[k + 1]).
  std::vector<std::uint32_t> starts{0};

  std::span<const ValueDefinition> of(std::uint32_t owner) const {
    return std::span<const ValueDefinition>(items).subspan(starts[owner],
                                                           starts[owner + 1] - starts[owner]);
  }
  void close_group() { starts.push_back(static_cast<std::uint32_t>(items.size())); }
};

// (region, label) -> the block with that label, or none once the label is
// written twice in the region.
class BlockLabels {
 public:
  // Defines the label; false when the region already had it (the label
  // then resolves to nothing).
  bool define(std::uint32_t region, std::string_view label, std::uint32_t block);
  // The block, or none for a label not defined or defined twice.
  std::optional<std::uint32_t> find(std::uint32_t region, std::string_view label) const;

 private:
  struct Entry {
    std::uint32_t region;
    std::uint32_t block;  // NO_INDEX: defined twice
    std::string label;
  };
  std::optional<std::uint32_t> position(std::uint64_t hash, std::uint32_t region,
                                        std::string_view label) const;
  std::vector<Entry> entries_;
  HashIndex index_;
};

// The arguments of one block as the block-argument step found them.
struct BlockArgumentList {
  std::vector<TypeId> types;
  std::vector<StringIndex> names;
  // (position, LocationAttribute node) of each argument written with a
  // location, lowered with the block's record; empty for nearly every
  // block.
  std::vector<std::pair<std::uint32_t, representation::NodeId>> locations;
};

struct LoweringContext {
  LoweringContext(const representation::SyntaxTree& tree_, const source::Source& source_,
                  const dialect::DialectRegistry& registry_, Document& document_, Stamps stamps_,
                  const SyntaxCollection& syntax_,
                  std::span<const parser::ParseDiagnostic> parse_diagnostics);

  const representation::SyntaxTree& tree;
  const source::Source& source;
  const dialect::DialectRegistry& registry;
  Document& document;
  Stamps stamps;
  const SyntaxCollection& syntax;
  // The source as value spellings read it: without comments, and escaped
  // where it is not UTF-8.
  values::SourceText source_text;
  // Where the parser refused groups for their nesting.
  values::ParseRefusals parse_refusals;
  // Per operation, its range as operation_range() gives it.
  std::vector<source::TextRange> operation_ranges;

  values::AliasTable type_aliases;
  values::AliasTable attribute_aliases;
  values::LoweringCaches caches;

  std::vector<std::optional<MatchedLowering>> matched;
  // The functions written without a body, by operation, in order. Each has
  // one region without blocks, as MLIR gives a declaration, numbered after
  // the written regions.
  std::vector<std::uint32_t> declarations;
  values::ResultNames result_names;
  values::ArgumentNames argument_names;
  values::RegionArgumentNames region_arguments;
  values::RegionParents region_parents;
  values::RegionParentBlocks region_parent_blocks;

  // Per operation, the result type spellings (views into the source, into
  // `matched` or of fixed texts).
  GroupedTexts result_spellings;
  // Per block.
  std::vector<BlockArgumentList> block_arguments;
  // The names bound by each operation's result groups and by each block's
  // arguments, by operation and by block; a name already refused as a
  // duplicate of its region or block is left out.
  GroupedDefinitions result_definitions;
  GroupedDefinitions argument_definitions;
  BlockLabels block_labels;
  // The registered operations, by index, whose function type still held a
  // placeholder operand type when they were lowered: a value defined later
  // in the text may give it once every operation is lowered.
  struct PendingOperandTypes {
    std::uint32_t operation = 0;
    source::TextRange written;
  };
  std::vector<PendingOperandTypes> pending_operand_types;
  // How many placeholder results unparsed operations may still be given.
  std::uint64_t placeholder_budget = 0;
  // The location table by value: equal locations share one entry.
  HashIndex location_index;
  // Lists of the operation being built, reused from one to the next.
  struct Scratch {
    std::vector<ValueReference> values;
    std::vector<TypeId> types;
    std::vector<NamedEntry> attributes;
    std::vector<NamedEntry> properties;
    std::vector<RegionId> regions;
    std::vector<Successor> successors;
    std::vector<representation::NodeId> successor_nodes;
  } scratch;

  // ---- Handles ---------------------------------------------------------------

  OperationId operation_id(std::uint32_t operation) const {
    return {document.identity_value, OperationIndex(operation), stamps.operation};
  }
  RegionId region_id(std::uint32_t region) const {
    return {document.identity_value, RegionIndex(region)};
  }
  // The region of the k-th declaration.
  RegionId declaration_region(std::uint32_t k) const {
    return region_id(static_cast<std::uint32_t>(syntax.regions.size()) + k);
  }
  BlockId block_id(std::uint32_t block) const {
    return {document.identity_value, BlockIndex(block)};
  }
  std::optional<RegionId> optional_region(std::uint32_t region) const {
    return region == NO_INDEX ? std::nullopt : std::optional<RegionId>(region_id(region));
  }
  std::optional<BlockId> optional_block(std::uint32_t block) const {
    return block == NO_INDEX ? std::nullopt : std::optional<BlockId>(block_id(block));
  }

  // ---- Source -----------------------------------------------------------------

  // The node's range, when it has tokens inside the source.
  std::optional<source::TextRange> range(representation::NodeId node) const;
  // The text of a range without its comments, escaped where it is not UTF-8.
  std::string_view text(source::TextRange range) const { return source_text.slice(range); }
  // The operation's range, or the empty range at the end of the source for
  // an operation node without tokens.
  source::TextRange operation_range(std::uint32_t operation) const;
  // The ranges of a block and a region, as range() gives them.
  std::optional<source::TextRange> block_range(std::uint32_t block) const {
    return within_source(syntax.block_ranges[block]);
  }
  std::optional<source::TextRange> region_range(std::uint32_t region) const {
    return within_source(syntax.region_ranges[region]);
  }
  std::optional<source::TextRange> within_source(std::optional<source::TextRange> found) const {
    return found && found->end <= source.length() ? found : std::nullopt;
  }

  values::attributes::DictionarySource dictionary_source() {
    return {tree,    source_text,    type_aliases, attribute_aliases, stamps.attribute,
            &caches, &parse_refusals};
  }

  // ---- Interning --------------------------------------------------------------

  TypeId intern_type(std::string_view spelling, source::TextRange range);
  std::optional<StringIndex> intern_string(std::string_view text, source::TextRange range);
  // The location spelled `loc(...)` (or `#alias`) at `range`: equal
  // locations share one entry of the location table. None when the table
  // is full (a ResourceLimit diagnostic); an unreadable spelling is an
  // invalid entry with its diagnostic.
  std::optional<LocationId> intern_location(source::TextRange range);
  // Pushes into a pool; a full pool gives a ResourceLimit diagnostic and
  // an empty range.
  template <typename T>
  ListRange<T> push(ListPool<T>& pool, std::span<const T> items, source::TextRange range) {
    auto pushed = pool.push(items);
    if (pushed) {
      return *pushed;
    }
    report_store_error(pushed.error(), range);
    return {};
  }
  void report_store_error(const StoreError& error, source::TextRange range);
};

}  // namespace kavrel::semantic::lowering
