/*
 * Turns an operand spelling such as `%x#1` into the value it names by probing the name tables
 * scope by scope, innermost first. The spelling is cut once into a name and an index; each probe
 * then finds the group of that name and picks the indexed member. The tables are only read here,
 * so they must be filled beforehand. The first hit returns at once, while a malformed index or a
 * walk without a hit adds one diagnostic and gives an unresolved reference.
 */
#include "semantic/lowering/values/operand_resolution.hpp"

#include <charconv>
#include <cstdint>
#include <format>

#include "semantic/lowering/values/semantic_diagnostics.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/values/text_scan.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::values {
namespace {

// The index after `#`: 0 without one; none when the text after it is not a
// decimal number that fits 64 bits.
std::optional<std::uint64_t> result_index(std::string_view text) {
  const std::size_t hash = text.find('#');
  if (hash == std::string_view::npos) {
    return 0;
  }
  const std::string_view digits = trim(text.substr(hash + 1));
  std::uint64_t index = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  // The empty test must precede front(). The end test refuses trailing text: in `%x#1y` from_chars
  // reads 1 but stops at `y`.
  if (digits.empty() || !is_ascii_digit(digits.front()) || error != std::errc() ||
      end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return index;
}

// An index past the group counts as not found, so `%x#2` skips a group of two and the search goes
// on outwards. The pointer leads into the table's storage and holds until the table changes.
const ValueReference* member(std::optional<std::span<const ValueReference>> group,
                             std::uint64_t index) {
  return group && index < group->size() ? &(*group)[index] : nullptr;
}

}  // namespace

ValueReference resolve_value(std::string_view text, source::TextRange range,
                             std::optional<RegionId> scope, std::optional<BlockId> block,
                             const ResultNames& result_names, const ArgumentNames& argument_names,
                             const RegionParents& region_parents,
                             const RegionParentBlocks& region_parent_blocks, Document& document,
                             const RegionArgumentNames* region_arguments) {
  const std::string_view name = first_identifier(text, '%').value_or("");
  const auto index = result_index(text);
  if (!index) {
    // Reading `%x#y` or an index past 64 bits as `#0` would bind another
    // value than the one written.
    return ValueReference::unresolved(
        push_diagnostic(document, SemanticDiagnosticKind::UnresolvedReference, range,
                        std::format("malformed SSA value reference `{}`", trim(text))));
  }
  // The hash depends on the name alone, so one computation serves all three tables and every scope
  // of the walk.
  const std::uint64_t name_hash = ResultNames::hash_of_name(name);
  if (block) {
    if (const ValueReference* found =
            member(argument_names.find(*block, name, name_hash), *index)) {
      return *found;
    }
  }
  std::optional<RegionId> region = scope;
  while (true) {
    // The empty region is the top level and has results of its own, so this probe comes before the
    // break. For region 5 inside region 2, the results of 5, of 2 and of the top level are tried
    // in that order.
    if (const ValueReference* found = member(result_names.find(region, name, name_hash), *index)) {
      return *found;
    }
    if (!region) {
      break;
    }
    // A block argument is visible in the blocks its block dominates, which
    // may be any other block of the region.
    if (region_arguments != nullptr) {
      if (const ValueReference* found =
              member(region_arguments->find(*region, name, name_hash), *index)) {
        return *found;
      }
    }
    if (const BlockId* parent_block = region_parent_blocks.find(*region)) {
      if (const ValueReference* found =
              member(argument_names.find(*parent_block, name, name_hash), *index)) {
        return *found;
      }
    }
    // A region without a recorded parent is treated as one at the top, so the walk still tries the
    // top-level results and then ends.
    const std::optional<RegionId>* parent = region_parents.find(*region);
    region = parent == nullptr ? std::nullopt : *parent;
  }
  // The index is shown only when written, so a plain `%x` is not reported as `%x#0`.
  const bool has_index = text.find('#') != std::string_view::npos;
  const std::string shown =
      has_index ? std::format("%{}#{}", name, *index) : std::format("%{}", name);
  return ValueReference::unresolved(
      push_diagnostic(document, SemanticDiagnosticKind::UnresolvedReference, range,
                      std::format("unresolved SSA value `{}`", shown)));
}

}  // namespace kavrel::semantic::values
