#include "printer/preserving/generic_text_check.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "printer/preserving/custom_form_implications.hpp"
#include "printer/preserving/syntax_lookup.hpp"
#include "semantic/records.hpp"
#include "semantic/verify/operation_reading.hpp"

namespace kavrel::printer {

namespace {

using Kind = PreservingReplacement::Kind;
using Reason = PreserveError::UnwritableOperation::Reason;

std::size_t occurrences(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = text.find(semantic::PLACEHOLDER_TYPE_SPELLING);
       at != std::string_view::npos;
       at = text.find(semantic::PLACEHOLDER_TYPE_SPELLING, at + 1)) {
    ++count;
  }
  return count;
}

std::unexpected<PreserveError> unwritable(const semantic::Document& document,
                                          const semantic::OperationId& operation,
                                          Reason reason) {
  const auto name = document.operation_name(operation);
  const auto range = document.operation_syntax_range(operation);
  const std::string_view source = document.retained_source->text();
  const std::size_t start = range ? std::min<std::size_t>(range->start, source.size()) : 0;
  const auto line = static_cast<std::uint32_t>(1 + std::ranges::count(source.substr(0, start), '\n'));
  return std::unexpected(PreserveError{
      PreserveError::UnwritableOperation{std::string(name.value_or("")), line, reason}});
}

// The operations of a region in order.
std::vector<semantic::OperationId> operations_of(const semantic::Document& document,
                                                 const semantic::RegionId& id) {
  std::vector<semantic::OperationId> operations;
  const semantic::Region* region = document.region(id);
  const auto blocks = region == nullptr ? std::nullopt : region->blocks(document);
  for (const semantic::BlockId& block : blocks.value_or(std::span<const semantic::BlockId>())) {
    if (const auto listed = document.block_operations(block)) {
      operations.insert(operations.end(), listed->begin(), listed->end());
    }
  }
  return operations;
}

// Whether the operation was written in a custom form.
bool written_custom(const semantic::Document& document, const semantic::OperationId& operation) {
  const auto range = document.operation_syntax_range(operation);
  const auto node = range ? find_operation_node(*document.syntax_tree, *range) : std::nullopt;
  return node &&
         document.syntax_tree->node(*node).kind == representation::SyntaxKind::DialectOperation;
}

// Whether the operation holds, by name, an attribute or property.
bool holds_entry(const semantic::Document& document, const semantic::Operation& record,
                 std::string_view name) {
  for (const auto list : {record.attributes, record.properties}) {
    const auto entries = document.named_entry_pool.list(list);
    for (const semantic::NamedEntry& entry : entries.value_or(std::span<const semantic::NamedEntry>())) {
      if (document.string(entry.name) == name) {
        return true;
      }
    }
  }
  return false;
}

// Whether the operation holds, by name, an attribute or property whose
// value is a list where a dense array is implied.
bool holds_list(const semantic::Document& document, const semantic::Operation& record,
                std::string_view name) {
  for (const auto list : {record.attributes, record.properties}) {
    const auto entries = document.named_entry_pool.list(list);
    for (const semantic::NamedEntry& entry : entries.value_or(std::span<const semantic::NamedEntry>())) {
      const semantic::AttributeValue* value = document.attribute_value(entry.attribute);
      if (document.string(entry.name) == name && value != nullptr &&
          value->kind() == semantic::AttributeValueForms::Kind::Array) {
        return true;
      }
    }
  }
  return false;
}

// Whether there are as many regions as the custom form implies, and each
// has a block that ends with the terminator it implies. A region without
// blocks is one the custom form wrote empty (`scf.for ... {\n}`), where
// upstream makes the block and its terminator.
bool holds_regions(const semantic::Document& document, const semantic::Operation& record,
                   const CustomFormImplications& implied) {
  const auto regions = document.region_id_pool.list(record.regions);
  const std::size_t count = regions ? regions->size() : 0;
  if (implied.regions != 0 && count != implied.regions) {
    return false;
  }
  if (implied.terminator.empty() || !regions) {
    return true;
  }
  for (const semantic::RegionId& region : *regions) {
    const semantic::Region* held = document.region(region);
    const auto blocks = held == nullptr ? std::nullopt : held->blocks(document);
    if (!blocks || blocks->empty()) {
      return false;
    }
    const auto last = document.block_operations(blocks->back());
    if (!last || last->empty() || document.operation_name(last->back()) != implied.terminator) {
      return false;
    }
  }
  return true;
}

// What the generic form of an operation written in its custom form would
// leave out: none when it writes everything the custom form implies.
std::optional<Reason> left_out(const semantic::Document& document,
                               const semantic::Operation& record,
                               const CustomFormImplications& implied) {
  if (!holds_regions(document, record, implied)) {
    return Reason::ImpliedStructure;
  }
  const auto regions = document.region_id_pool.list(record.regions);
  if (implied.reordered_regions && regions && regions->size() > 1) {
    return Reason::ImpliedAttributes;
  }
  for (const std::string_view attribute : implied.attributes) {
    // Without operands, upstream takes every segment to be empty, as the
    // custom form implies.
    if (attribute == semantic::OPERAND_SEGMENT_SIZES && record.operands.length == 0) {
      continue;
    }
    if (!holds_entry(document, record, attribute)) {
      return Reason::ImpliedAttributes;
    }
  }
  for (const std::string_view attribute : implied.dense_arrays) {
    if (holds_list(document, record, attribute)) {
      return Reason::ImpliedAttributes;
    }
  }
  return std::nullopt;
}

// The first of the operations, or of those nested in them when `nested`,
// whose generic form leaves out what its custom form implies, and what it
// leaves out.
std::optional<std::pair<semantic::OperationId, Reason>> leaving_out(
    const semantic::Document& document, std::vector<semantic::OperationId> operations,
    bool nested) {
  // Each operation is taken once: a valid document nests none in itself,
  // and the bound keeps a broken one from looping.
  for (std::size_t taken = 0; !operations.empty() && taken <= document.operations.size();
       ++taken) {
    const semantic::OperationId id = operations.back();
    operations.pop_back();
    const semantic::Operation* record = document.operation(id);
    const auto name = record == nullptr ? std::nullopt : document.string(record->name);
    if (record == nullptr || !name) {
      continue;
    }
    const auto implied = custom_form_implications(*name);
    if (implied && written_custom(document, id)) {
      if (const auto reason = left_out(document, *record, *implied)) {
        return std::pair{id, *reason};
      }
    }
    const auto regions = nested ? document.region_id_pool.list(record->regions) : std::nullopt;
    for (const semantic::RegionId& region : regions.value_or(std::span<const semantic::RegionId>())) {
      const auto inner = operations_of(document, region);
      operations.insert(operations.end(), inner.rbegin(), inner.rend());
    }
  }
  return std::nullopt;
}

// The operations whose generic form the replacement writes, and whether
// it writes those nested in them too (their regions are not kept as text).
std::optional<std::pair<std::vector<semantic::OperationId>, bool>> written_generic(
    const semantic::Document& document, const PreservingReplacement& replacement) {
  if (const auto* block = std::get_if<semantic::BlockId>(&replacement.target)) {
    const auto listed = document.block_operations(*block);
    if (!listed) {
      return std::nullopt;
    }
    return std::pair{std::vector<semantic::OperationId>(listed->begin(), listed->end()), true};
  }
  const auto& operation = std::get<semantic::OperationId>(replacement.target);
  switch (replacement.kind) {
    case Kind::Operation:
      return std::pair{std::vector{operation}, true};
    case Kind::OperationHead:
    case Kind::OpeningHead:
      return std::pair{std::vector{operation}, false};
    default:
      return std::nullopt;
  }
}

bool writes_types(Kind kind) {
  switch (kind) {
    case Kind::UseName:
    case Kind::FullName:
    case Kind::AttributeDictionary:
    case Kind::AttributeInsertion:
    case Kind::Callee:
    case Kind::RemovedDictionary:
      return false;
    default:
      return true;
  }
}

// The operation a replacement names in an error: its target, or the first
// operation of a block.
std::optional<semantic::OperationId> named_operation(const semantic::Document& document,
                                                     const PreservingReplacement& replacement) {
  if (const auto* operation = std::get_if<semantic::OperationId>(&replacement.target)) {
    return *operation;
  }
  const auto listed = document.block_operations(std::get<semantic::BlockId>(replacement.target));
  return listed && !listed->empty() ? std::optional(listed->front()) : std::nullopt;
}

}  // namespace

std::expected<void, PreserveError> check_generic_text(const semantic::Document& document,
                                                      const PreservingReplacement& replacement,
                                                      std::string_view text) {
  if (!document.retained_source || document.syntax_tree == nullptr) {
    return {};
  }
  if (const auto written = written_generic(document, replacement)) {
    if (const auto offending = leaving_out(document, written->first, written->second)) {
      return unwritable(document, offending->first, offending->second);
    }
  }
  const std::string_view source = document.retained_source->text();
  const std::string_view replaced =
      replacement.end <= source.size() && replacement.start <= replacement.end
          ? source.substr(replacement.start, replacement.end - replacement.start)
          : std::string_view();
  if (writes_types(replacement.kind) && occurrences(text) > occurrences(replaced)) {
    if (const auto operation = named_operation(document, replacement)) {
      return unwritable(document, *operation, Reason::PlaceholderType);
    }
  }
  return {};
}

}  // namespace kavrel::printer
