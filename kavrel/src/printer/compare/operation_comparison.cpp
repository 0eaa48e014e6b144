// Comparing the operations that a correspondence pairs: each pair's own
// parts (name, types, operands, entries, location, successors), then the
// blocks of their regions (argument types and locations), from a work list
// rather than by recursion.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "dialect/builtin_descriptors.hpp"
#include "printer/compare/correspondence.hpp"
#include "printer/compare/metadata_comparison.hpp"
#include "support/checked.hpp"

namespace kavrel::printer::compare {

using semantic::Document;
using semantic::OperationId;
using semantic::ValueReference;

namespace {

// The record of a live arena slot; null for any other slot.
const semantic::Operation* live_record(const Document& document, std::size_t slot) {
  if (slot >= document.operations.size() || slot >= document.operation_live.size() ||
      document.operation_live[slot] != 1) {
    return nullptr;
  }
  return &document.operations[slot];
}

// A list of an operation's record as the document's accessors answer it:
// none for an operation that is not live or a range beyond the pool. The
// record is looked up once per operation instead of once per part.
template <typename T>
std::optional<std::span<const T>> list(const semantic::Operation* record,
                                       const semantic::ListPool<T>& pool,
                                       semantic::ListRange<T> semantic::Operation::* field) {
  if (record == nullptr) {
    return std::nullopt;
  }
  return pool.list(record->*field);
}

// The argument types of two paired blocks, and the location of each
// argument.
bool equal_block_arguments(ValueComparison& values, const Document& first,
                           const semantic::BlockId& a, const Document& second,
                           const semantic::BlockId& b) {
  const auto types_a = first.block_argument_types(a);
  if (!values.type_lists(types_a, second.block_argument_types(b))) {
    return false;
  }
  const semantic::Block* x = first.block(a);
  const semantic::Block* y = second.block(b);
  return !types_a || x == nullptr || y == nullptr ||
         values.argument_locations(*x, *y, types_a->size());
}

// An operation's entries, with the inherent attributes of its program in
// one list whichever of the two lists holds them, sorted by name.
struct SplitEntries {
  std::vector<std::pair<std::string_view, semantic::AttributeId>> inherent;
  std::vector<semantic::NamedEntry> attributes;
  std::vector<semantic::NamedEntry> properties;
};

// An inherent attribute stated in both lists counts with the property's
// value, which is what MLIR reads (a generic form's `<{...}>` wins over its
// dictionary). None when a name does not resolve or one list states an
// inherent attribute twice, which leaves the stored lists to be compared
// as they are.
std::optional<SplitEntries> split_entries(std::span<const std::string_view> inherent,
                                          const Document& document,
                                          std::span<const semantic::NamedEntry> attributes,
                                          std::span<const semantic::NamedEntry> properties) {
  using Named = std::pair<std::string_view, semantic::AttributeId>;
  SplitEntries split;
  std::size_t stated_by_properties = 0;
  const auto held_as_property = [&](std::string_view name) {
    const auto first = split.inherent.begin();
    return std::any_of(first, first + static_cast<std::ptrdiff_t>(stated_by_properties),
                       [&](const Named& named) { return named.first == name; });
  };
  for (const auto& [entries, own] :
       {std::pair(properties, &split.properties), std::pair(attributes, &split.attributes)}) {
    for (const semantic::NamedEntry& entry : entries) {
      const auto name = document.string(entry.name);
      if (!name) {
        return std::nullopt;
      }
      if (std::ranges::find(inherent, *name) == inherent.end()) {
        own->push_back(entry);
      } else if (!held_as_property(*name)) {
        split.inherent.emplace_back(*name, entry.attribute);
      }
    }
    if (own == &split.properties) {
      stated_by_properties = split.inherent.size();
    }
  }
  std::ranges::sort(split.inherent, {}, &Named::first);
  if (std::ranges::adjacent_find(split.inherent, {}, &Named::first) != split.inherent.end()) {
    return std::nullopt;
  }
  return split;
}

// The attributes and properties of two operations of one name. MLIR keeps
// the inherent attributes of a module or function (`sym_name`,
// `function_type`, ...) as properties and reads them from either
// dictionary of the generic form; the custom form reads them into
// attributes. So for these two operations they count as one set, compared
// by name whichever list holds them (the property where both do); every
// other entry stays in its list and in its order.
bool equal_entries(const semantic::Operation* x, const semantic::Operation* y,
                   ValueComparison& values, const Document& first, const Document& second) {
  using semantic::Operation;
  const auto x_attributes = list(x, first.named_entry_pool, &Operation::attributes);
  const auto y_attributes = list(y, second.named_entry_pool, &Operation::attributes);
  const auto x_properties = list(x, first.named_entry_pool, &Operation::properties);
  const auto y_properties = list(y, second.named_entry_pool, &Operation::properties);
  if (values.entries(x_attributes, y_attributes) && values.entries(x_properties, y_properties)) {
    return true;
  }
  const auto name = x == nullptr ? std::nullopt : first.string(x->name);
  const auto program = name ? dialect::program_with_inherent_attributes(*name) : std::nullopt;
  if (!program || !x_attributes || !y_attributes || !x_properties || !y_properties) {
    return false;
  }
  const auto inherent = dialect::inherent_attribute_names(*program);
  const auto a = split_entries(inherent, first, *x_attributes, *x_properties);
  const auto b = split_entries(inherent, second, *y_attributes, *y_properties);
  return a && b && values.entries(a->attributes, b->attributes) &&
         values.entries(a->properties, b->properties) &&
         std::ranges::equal(a->inherent, b->inherent, [&](const auto& p, const auto& q) {
           return p.first == q.first && values.attribute_ids(p.second, q.second);
         });
}

}  // namespace

bool Correspondence::equal_documents(const Document& first, const Document& second) const {
  // Every live operation, and each of its regions and their blocks, must
  // have been reached from the roots, and none of them twice.
  if (!counts_agree(first) || !equal_file_metadata(first, second)) {
    return false;
  }
  // The build paired every list with one of the same length, position by
  // position, so a walk from the roots would meet exactly the recorded
  // pairs: they are compared in arena order instead, without the walk.
  ValueComparison values(first, second);
  for (std::size_t slot = 0; slot < operations_.size(); ++slot) {
    if (operations_[slot] == NO_PARTNER) {
      continue;
    }
    const semantic::Operation* x = live_record(first, slot);
    const semantic::Operation* y = live_record(second, operations_[slot]);
    if (x == nullptr || y == nullptr || match_parts(x, y, values, first, second) != Match::Equal) {
      return false;
    }
  }
  for (std::size_t slot = 0; slot < blocks_.size(); ++slot) {
    if (blocks_[slot] == NO_PARTNER) {
      continue;
    }
    const semantic::BlockId a{first.identity_value,
                              semantic::BlockIndex(support::checked_u32(slot))};
    const semantic::BlockId b{second.identity_value, semantic::BlockIndex(blocks_[slot])};
    if (!equal_block_arguments(values, first, a, second, b)) {
      return false;
    }
  }
  return true;
}

bool Correspondence::equal_operation(const OperationId& a, const OperationId& b,
                                     const Document& first, const Document& second) const {
  ValueComparison values(first, second);
  std::vector<OperationPair> work{{a, b}};
  return equal_nested(work, values, first, second);
}

bool Correspondence::equal_nested(std::vector<OperationPair>& work, ValueComparison& values,
                                  const Document& first, const Document& second) const {
  while (!work.empty()) {
    const OperationPair pair = work.back();
    work.pop_back();
    if (match_parts(first.operation(pair.a), second.operation(pair.b), values, first, second) !=
            Match::Equal ||
        !equal_regions(pair, work, values, first, second)) {
      return false;
    }
  }
  return true;
}

Correspondence::Match Correspondence::match_parts(const semantic::Operation* x,
                                                  const semantic::Operation* y,
                                                  ValueComparison& values, const Document& first,
                                                  const Document& second) const {
  using semantic::Operation;
  const auto name = [](const Operation* record) {
    return record == nullptr ? std::nullopt : std::optional(record->name);
  };
  const auto function_type = [](const Operation* record) {
    return record == nullptr ? std::nullopt : std::optional(record->function_type);
  };
  const auto location = [](const Operation* record) {
    return record == nullptr ? LocationReference() : LocationReference(record->location);
  };
  const auto empty_properties = [](const Operation* record) {
    return record != nullptr && semantic::writes_empty_properties(*record);
  };
  // Where the generic form writes successor arguments is part of what the
  // document prints.
  const auto successor_operands = [](const Operation* record) {
    return record != nullptr && record->successor_operands;
  };
  if (!values.names(name(x), name(y)) || !values.type_ids(function_type(x), function_type(y)) ||
      !values.type_lists(list(x, first.type_id_pool, &Operation::results),
                         list(y, second.type_id_pool, &Operation::results))) {
    return Match::Differs;
  }
  const Match operands =
      match_values(list(x, first.value_reference_pool, &Operation::operands),
                   list(y, second.value_reference_pool, &Operation::operands), first, second);
  if (operands == Match::Differs || !equal_entries(x, y, values, first, second) ||
      empty_properties(x) != empty_properties(y) ||
      successor_operands(x) != successor_operands(y) ||
      !values.location_references(location(x), location(y))) {
    return Match::Differs;
  }
  const Match successors =
      match_successors(list(x, first.successor_pool, &Operation::successors),
                       list(y, second.successor_pool, &Operation::successors), first, second);
  if (successors == Match::Differs) {
    return Match::Differs;
  }
  return operands == Match::Equal ? successors : Match::Pending;
}

Correspondence::Match Correspondence::match_successors(
    std::optional<std::span<const semantic::Successor>> listed_a,
    std::optional<std::span<const semantic::Successor>> listed_b, const Document& first,
    const Document& second) const {
  // An absent list counts as empty.
  const auto a = listed_a.value_or(std::span<const semantic::Successor>{});
  const auto b = listed_b.value_or(std::span<const semantic::Successor>{});
  if (a.size() != b.size()) {
    return Match::Differs;
  }
  Match result = Match::Equal;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto target = block_partner(a[i].target, first, second);
    Match match = !target ? unmatched() : *target == b[i].target ? Match::Equal : Match::Differs;
    if (match != Match::Differs) {
      const Match arguments = match_values(first.successor_arguments(a[i]),
                                           second.successor_arguments(b[i]), first, second);
      match = arguments == Match::Equal ? match : arguments;
    }
    if (match == Match::Differs) {
      return Match::Differs;
    }
    if (match == Match::Pending) {
      result = Match::Pending;
    }
  }
  return result;
}

bool Correspondence::equal_regions(const OperationPair& pair, std::vector<OperationPair>& work,
                                   ValueComparison& values, const Document& first,
                                   const Document& second) const {
  const auto a = first.operation_regions(pair.a).value_or(std::span<const semantic::RegionId>{});
  const auto b = second.operation_regions(pair.b).value_or(std::span<const semantic::RegionId>{});
  for (std::size_t r = 0; r < std::min(a.size(), b.size()); ++r) {
    const semantic::Region* x = first.region(a[r]);
    const semantic::Region* y = second.region(b[r]);
    const auto blocks_a = x == nullptr ? std::nullopt : x->blocks(first);
    const auto blocks_b = y == nullptr ? std::nullopt : y->blocks(second);
    if (!blocks_a || !blocks_b) {
      continue;
    }
    for (std::size_t k = 0; k < std::min(blocks_a->size(), blocks_b->size()); ++k) {
      const semantic::BlockId& ka = (*blocks_a)[k];
      const semantic::BlockId& kb = (*blocks_b)[k];
      if (!equal_block_arguments(values, first, ka, second, kb)) {
        return false;
      }
      const auto operations_a = first.block_operations(ka);
      const auto operations_b = second.block_operations(kb);
      if (!operations_a || !operations_b) {
        continue;
      }
      for (std::size_t i = std::min(operations_a->size(), operations_b->size()); i-- > 0;) {
        work.push_back({(*operations_a)[i], (*operations_b)[i]});
      }
    }
  }
  return true;
}

bool Correspondence::equal_values(std::optional<std::span<const ValueReference>> a,
                                  std::optional<std::span<const ValueReference>> b,
                                  const Document& first, const Document& second) const {
  return match_values(a, b, first, second) == Match::Equal;
}

Correspondence::Match Correspondence::match_values(std::optional<std::span<const ValueReference>> a,
                                                   std::optional<std::span<const ValueReference>> b,
                                                   const Document& first,
                                                   const Document& second) const {
  if (!a || !b) {
    return !a && !b ? Match::Equal : Match::Differs;
  }
  if (a->size() != b->size()) {
    return Match::Differs;
  }
  Match result = Match::Equal;
  for (std::size_t i = 0; i < a->size(); ++i) {
    const Match match = match_value((*a)[i], (*b)[i], first, second);
    if (match == Match::Differs) {
      return Match::Differs;
    }
    if (match == Match::Pending) {
      result = Match::Pending;
    }
  }
  return result;
}

Correspondence::Match Correspondence::match_value(const ValueReference& a, const ValueReference& b,
                                                  const Document& first,
                                                  const Document& second) const {
  if (a.kind() != b.kind()) {
    return Match::Differs;
  }
  if (const auto x = a.operation_result()) {
    const auto y = b.operation_result();
    const auto partner = operation_partner(x->operation, first, second);
    if (!partner) {
      return unmatched();
    }
    return *partner == y->operation && x->result == y->result ? Match::Equal : Match::Differs;
  }
  if (const auto x = a.block_argument()) {
    const auto y = b.block_argument();
    const auto partner = block_partner(x->block, first, second);
    if (!partner) {
      return unmatched();
    }
    return *partner == y->block && x->argument == y->argument ? Match::Equal : Match::Differs;
  }
  // Unresolved references never match.
  return Match::Differs;
}

}  // namespace kavrel::printer::compare
