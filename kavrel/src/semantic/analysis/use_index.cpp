// The use index and the use queries. The index is built without any lock
// held and stored under the cache lock's write side; two threads that find
// it stale may both build it, and since both read the same unchanged
// document the later store changes nothing.
//
// The build numbers the document's values, counts each value's uses, then
// places every use in one array grouped by value: two sequential passes
// over the operands, no allocation per value, so the time per operation
// stays flat as documents grow.

#include "semantic/analysis/use_index.hpp"

#include <algorithm>
#include <utility>

#include "semantic/document.hpp"

namespace kavrel::semantic {
namespace {

// Calls visit(value, site) for every resolved operand and successor
// argument of the live operations, in arena order, each operation's
// operands before its successor arguments. Lists outside their pools
// count as empty.
template <typename Visit>
void for_each_use(const Document& document, Visit&& visit) {
  for (const OperationId& user : document.live_operations()) {
    const Operation& record = document.operations[user.index.index()];
    const auto operands = document.value_reference_pool.list(record.operands);
    for (std::uint32_t i = 0; operands && i < operands->size(); ++i) {
      if (const auto value = (*operands)[i].value_id()) {
        visit(*value, UseSite::operand(user, i));
      }
    }
    const auto successors = document.successor_pool.list(record.successors);
    for (std::uint32_t s = 0; successors && s < successors->size(); ++s) {
      const auto arguments = document.successor_arguments((*successors)[s]);
      for (std::uint32_t a = 0; arguments && a < arguments->size(); ++a) {
        if (const auto value = (*arguments)[a].value_id()) {
          visit(*value, UseSite::successor_argument(user, s, a));
        }
      }
    }
  }
}

std::vector<UseSite> copy_of(std::span<const UseSite> sites) {
  return {sites.begin(), sites.end()};
}

}  // namespace

std::uint64_t UseIndex::dense_key(const ValueId& value) const {
  if (const auto* argument = std::get_if<BlockArgument>(&value)) {
    const std::size_t block = argument->block.index.index();
    if (argument->block.owner != owner_ || block >= first_argument_.size() ||
        first_argument_[block] == NONE || argument->argument >= argument_count_[block]) {
      return NONE;
    }
    return first_argument_[block] + argument->argument;
  }
  const auto& result = std::get<OperationResult>(value);
  const std::size_t slot = result.operation.index.index();
  if (result.operation.owner != owner_ || slot >= first_result_.size() ||
      first_result_[slot] == NONE || generation_[slot] != result.operation.generation ||
      result.result >= result_count_[slot]) {
    return NONE;
  }
  return first_result_[slot] + result.result;
}

std::span<const UseSite> UseIndex::uses_of(const ValueId& value) const {
  const std::uint64_t key = dense_key(value);
  if (key != NONE) {
    return std::span(sites_).subspan(offsets_[key], offsets_[key + 1] - offsets_[key]);
  }
  const std::vector<UseSite>* other = other_uses_.find(value);
  return other == nullptr ? std::span<const UseSite>{} : std::span<const UseSite>(*other);
}

std::size_t UseIndex::entry_count() const {
  std::size_t count = sites_.size();
  other_uses_.for_each(
      [&](const ValueId&, const std::vector<UseSite>& list) { count += list.size(); });
  return count;
}

std::size_t UseIndex::list_bytes() const {
  std::size_t bytes = sites_.capacity() * sizeof(UseSite);
  other_uses_.for_each([&](const ValueId&, const std::vector<UseSite>& list) {
    bytes += list.capacity() * sizeof(UseSite);
  });
  return bytes;
}

UseIndex build_use_index(const Document& document) {
  UseIndex index;
  index.revision = document.revision;
  index.owner_ = document.identity_value;
  // Keys: the results of the live operations, then the block arguments.
  // Their lists are disjoint stretches of the type-id pool in any
  // structurally valid document, so the keys never outnumber its entries;
  // lists beyond that (overlapping ranges of a broken document) go to the
  // hash map instead of growing the arrays without bound.
  const std::uint64_t key_limit = document.type_id_pool.size();
  std::uint64_t keys = 0;
  const std::size_t slots = document.operations.size();
  index.first_result_.assign(slots, UseIndex::NONE);
  index.result_count_.assign(slots, 0);
  index.generation_.assign(slots, 0);
  for (const OperationId& id : document.live_operations()) {
    const std::size_t slot = id.index.index();
    const auto results = document.type_id_pool.list(document.operations[slot].results);
    if (results && results->size() <= key_limit - keys) {
      index.first_result_[slot] = keys;
      index.result_count_[slot] = static_cast<std::uint32_t>(results->size());
      index.generation_[slot] = id.generation;
      keys += results->size();
    }
  }
  index.first_argument_.assign(document.blocks.size(), UseIndex::NONE);
  index.argument_count_.assign(document.blocks.size(), 0);
  for (std::size_t block = 0; block < document.blocks.size(); ++block) {
    const auto arguments = document.type_id_pool.list(document.blocks[block].arguments);
    if (arguments && arguments->size() <= key_limit - keys) {
      index.first_argument_[block] = keys;
      index.argument_count_[block] = static_cast<std::uint32_t>(arguments->size());
      keys += arguments->size();
    }
  }
  // Count each key's uses (at offsets_[key + 1]); uses of other values go
  // to their lists directly, already in order.
  index.offsets_.assign(static_cast<std::size_t>(keys) + 1, 0);
  for_each_use(document, [&](const ValueId& value, const UseSite& site) {
    const std::uint64_t key = index.dense_key(value);
    if (key == UseIndex::NONE) {
      index.other_uses_[value].push_back(site);
    } else {
      ++index.offsets_[key + 1];
    }
  });
  for (std::size_t k = 1; k < index.offsets_.size(); ++k) {
    index.offsets_[k] += index.offsets_[k - 1];
  }
  // Place the uses: offsets_[key] serves as the cursor of key - 1's
  // successor, then everything shifts back by one.
  index.sites_.resize(index.offsets_.back());
  for_each_use(document, [&](const ValueId& value, const UseSite& site) {
    const std::uint64_t key = index.dense_key(value);
    if (key != UseIndex::NONE) {
      index.sites_[index.offsets_[key]++] = site;
    }
  });
  std::shift_right(index.offsets_.begin(), index.offsets_.end(), 1);
  index.offsets_[0] = 0;
  return index;
}

std::vector<UseSite> Document::uses(const ValueId& value) const {
  {
    const auto read = analysis.borrow();
    const std::optional<UseIndex>& cached = read.caches().uses;
    if (cached && cached->revision == revision) {
      return copy_of(cached->uses_of(value));
    }
  }
  UseIndex built = build_use_index(*this);
  std::vector<UseSite> answer = copy_of(built.uses_of(value));
  analysis.write().caches().uses = std::move(built);
  return answer;
}

std::expected<std::vector<UseSite>, EditError> Document::checked_uses(const ValueId& value) const {
  if (auto checked = check_value(value); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return uses(value);
}

}  // namespace kavrel::semantic
