// Building the correspondence: one walk over both documents from their root
// lists, recording each pair of operations, regions and blocks as it meets
// them. The walk keeps the operation pairs still to visit on a work list;
// which pair it takes next does not change the answer, since each pair's
// descent depends on that pair alone.

#include "printer/compare/correspondence.hpp"

#include <algorithm>
#include <cstddef>

#include "printer/compare/metadata_comparison.hpp"
#include "printer/compare/pairwise.hpp"

namespace kavrel::printer::compare {

using semantic::BlockId;
using semantic::Document;
using semantic::OperationId;
using semantic::RegionId;

namespace {

// The slot of a first-document position, or null beyond the array (a
// document other than the one the correspondence was made for).
std::uint32_t* slot(std::vector<std::uint32_t>& partners, std::size_t position) {
  // The pointer is good for reading and writing because the partner arrays keep the size the
  // constructor gave them.
  return position < partners.size() ? &partners[position] : nullptr;
}

}  // namespace

// The arrays cover whole arenas, live or not, so an arena index serves directly as the position.
// The second document needs no array, as lookups go from first to second only.
Correspondence::Correspondence(const Document& first)
    : operations_(first.operations.size(), NO_PARTNER),
      regions_(first.regions.size(), NO_PARTNER),
      blocks_(first.blocks.size(), NO_PARTNER) {}

// comparing_ stays null here, so the walk checks shape alone and no pair is put on pending_.
std::optional<Correspondence> Correspondence::build(const Document& first, const Document& second) {
  Correspondence correspondence(first);
  if (!correspondence.map_roots(first, second)) {
    return std::nullopt;
  }
  correspondence.complete_ = true;
  return correspondence;
}

// `values` outlives the walk that uses it through comparing_, and the correspondence is dropped on
// return, so a walk that stops halfway leaves nothing behind.
bool Correspondence::compare(const Document& first, const Document& second, bool* stack_refused) {
  Correspondence correspondence(first);
  ValueComparison values(first, second);
  correspondence.comparing_ = &values;
  const bool equal = correspondence.compare_walked(values, first, second);
  // Written on both outcomes when given: an equal result stores false, even if `values` had
  // reported a refusal.
  if (stack_refused != nullptr) {
    *stack_refused = !equal && values.stack_refused();
  }
  return equal;
}

bool Correspondence::compare_walked(ValueComparison& values, const Document& first,
                                    const Document& second) {
  Correspondence& correspondence = *this;
  if (!correspondence.map_roots(first, second)) {
    return false;
  }
  // From here on unmatched() answers Differs instead of Pending. This must come before the loop
  // over pending_, where a reference still without a partner has to count as a difference.
  correspondence.comparing_ = nullptr;
  correspondence.complete_ = true;
  // The count and metadata checks come before the pending pairs, so a failure here saves comparing
  // those a second time.
  if (!correspondence.counts_agree(first) || !equal_file_metadata(first, second)) {
    return false;
  }
  for (const OperationPair& pair : correspondence.pending_) {
    if (correspondence.match_parts(first.operation(pair.a), second.operation(pair.b), values, first,
                                   second) != Match::Equal) {
      return false;
    }
  }
  return true;
}

bool Correspondence::map_roots(const Document& first, const Document& second) {
  return pairwise(first.root_operations(), second.root_operations(),
                  [&](const OperationId& a, const OperationId& b) {
                    return map_operation(a, b, first, second);
                  });
}

// The walk sees only what the roots reach, so a live operation outside it shows up as a lower
// count. Sharing shows up too: if two operations list the same region of 2 blocks, listed_regions_
// is 2 against region_count_ 1, and listed_blocks_ is 4 against block_count_ 2.
bool Correspondence::counts_agree(const Document& first) const {
  // The slots Document::live_operations() yields, counted without walking it.
  const std::size_t slots = std::min(
      {first.operations.size(), first.operation_live.size(), first.operation_generations.size()});
  const auto live = static_cast<std::uint64_t>(
      std::count(first.operation_live.begin(),
                 first.operation_live.begin() + static_cast<std::ptrdiff_t>(slots), 1));
  return operation_count_ == live && region_count_ == listed_regions_ &&
         block_count_ == listed_blocks_;
}

// Depth first without recursion over nested operations: map_pair handles one pair, and map_block
// puts the operations of each new block on lists_ for this loop. If an operation has blocks of 2
// and then 3 operations, the 3 of the later block are visited first, then the 2, then the rest of
// the list the operation came from.
bool Correspondence::map_operation(const OperationId& a, const OperationId& b,
                                   const Document& first, const Document& second) {
  lists_.clear();
  // The starting pair is treated as a list of one, read through the caller's references, so `a`
  // and `b` must outlive the call.
  lists_.push_back({&a, &b, 1});
  while (!lists_.empty()) {
    PendingList& top = lists_.back();
    if (top.left == 0) {
      lists_.pop_back();
      continue;
    }
    // The handles stay where they are (in a pool, or the caller's) while
    // map_pair adds lists, which may move `top`.
    const OperationPair pair{*top.a++, *top.b++};
    // Counted down before map_pair runs, because `top` may dangle afterwards.
    --top.left;
    // Pairs and counts recorded up to the mismatch stay recorded; only the work list is cleared.
    if (!map_pair(pair, first, second)) {
      lists_.clear();
      return false;
    }
  }
  return true;
}

// Records one pair, compares it if compare() is running, then descends into its regions. The
// partner is stored before match_parts is called, so a lookup of this same operation during the
// comparison already finds it.
bool Correspondence::map_pair(const OperationPair& pair, const Document& first,
                              const Document& second) {
  const semantic::Operation* x = first.operation(pair.a);
  const semantic::Operation* y = second.operation(pair.b);
  std::uint32_t* partner = slot(operations_, pair.a.index.index());
  if (x == nullptr || y == nullptr || partner == nullptr) {
    return false;
  }
  // A second meeting is accepted only with the same partner, and returns before the counts, so
  // each operation is counted once.
  if (*partner != NO_PARTNER) {
    return *partner == pair.b.index.value();
  }
  *partner = pair.b.index.value();
  ++operation_count_;
  if (comparing_ != nullptr) {
    const Match match = match_parts(x, y, *comparing_, first, second);
    if (match == Match::Differs) {
      return false;
    }
    // A pending pair is still descended into: the entity it waits for may be met further on, even
    // inside its own regions.
    if (match == Match::Pending) {
      pending_.push_back(pair);
    }
  }
  const auto a = first.region_id_pool.list(x->regions);
  const auto b = second.region_id_pool.list(y->regions);
  if (!a || !b || a->size() != b->size()) {
    return false;
  }
  // Added once per recorded operation, whether or not the regions turn out to be recorded already.
  listed_regions_ += a->size();
  for (std::size_t i = 0; i < a->size(); ++i) {
    if (!map_region((*a)[i], (*b)[i], first, second)) {
      return false;
    }
  }
  return true;
}

bool Correspondence::map_region(const RegionId& a, const RegionId& b, const Document& first,
                                const Document& second) {
  const semantic::Region* x = first.region(a);
  const semantic::Region* y = second.region(b);
  std::uint32_t* partner = slot(regions_, a.index.index());
  if (x == nullptr || y == nullptr || partner == nullptr) {
    return false;
  }
  // Both block lists must lie in their own documents' pools.
  const auto ka = x->blocks(first);
  const auto kb = y->blocks(second);
  if (!ka || !kb) {
    return false;
  }
  // Added before the check for an earlier partner, so a region listed twice adds its blocks twice
  // and counts_agree can notice.
  listed_blocks_ += ka->size();
  if (*partner != NO_PARTNER) {
    return *partner == b.index.value();
  }
  *partner = b.index.value();
  ++region_count_;
  // Tested after the region is recorded; the mismatch still fails the whole walk.
  if (ka->size() != kb->size()) {
    return false;
  }
  for (std::size_t i = 0; i < ka->size(); ++i) {
    if (!map_block((*ka)[i], (*kb)[i], first, second)) {
      return false;
    }
  }
  return true;
}

// Checks and records a block but does not visit its operations. The call chain therefore stops
// here, and deeper nesting lengthens lists_ instead of the thread's stack.
bool Correspondence::map_block(const BlockId& a, const BlockId& b, const Document& first,
                               const Document& second) {
  const semantic::Block* x = first.block(a);
  const semantic::Block* y = second.block(b);
  std::uint32_t* partner = slot(blocks_, a.index.index());
  if (x == nullptr || y == nullptr || partner == nullptr) {
    return false;
  }
  if (*partner != NO_PARTNER) {
    return *partner == b.index.value();
  }
  *partner = b.index.value();
  ++block_count_;
  const auto arguments_a = first.type_id_pool.list(x->arguments);
  const auto arguments_b = second.type_id_pool.list(y->arguments);
  const auto operations_a = first.operation_id_pool.list(x->operations);
  const auto operations_b = second.operation_id_pool.list(y->operations);
  // Argument types and locations give a plain yes or no with no pending outcome, so they are
  // settled at once and blocks need no second comparison.
  if (!arguments_a || !arguments_b || !operations_a || !operations_b ||
      arguments_a->size() != arguments_b->size() || operations_a->size() != operations_b->size() ||
      (comparing_ != nullptr && !(comparing_->type_lists(arguments_a, arguments_b) &&
                                  comparing_->argument_locations(*x, *y, arguments_a->size())))) {
    return false;
  }
  if (!operations_a->empty()) {
    // One length serves both lists because the sizes were found equal above. The pointers lead
    // into the operation pools, which must not change during the walk.
    lists_.push_back({operations_a->data(), operations_b->data(), operations_a->size()});
  }
  return true;
}

std::optional<OperationId> Correspondence::operation_partner(const OperationId& a,
                                                             const Document& first,
                                                             const Document& second) const {
  const std::size_t position = a.index.index();
  const std::uint32_t partner = position < operations_.size() ? operations_[position] : NO_PARTNER;
  // Only current handles were recorded: the generation tells a handle of
  // the recorded operation from an older one of the same slot.
  if (partner == NO_PARTNER || a.owner != first.identity_value ||
      position >= first.operation_generations.size() ||
      first.operation_generations[position] != a.generation ||
      partner >= second.operation_generations.size()) {
    return std::nullopt;
  }
  // The arrays hold bare positions, so the handle is rebuilt with the generation the slot has now
  // in the second document; the bound on `partner` above covers this read.
  return OperationId{second.identity_value, semantic::OperationIndex(partner),
                     second.operation_generations[partner]};
}

std::optional<RegionId> Correspondence::region_partner(const RegionId& a, const Document& first,
                                                       const Document& second) const {
  // Region handles are built from owner and index alone, so unlike operations there is no
  // generation to check.
  const std::uint32_t partner =
      a.index.index() < regions_.size() ? regions_[a.index.index()] : NO_PARTNER;
  if (partner == NO_PARTNER || a.owner != first.identity_value) {
    return std::nullopt;
  }
  return RegionId{second.identity_value, semantic::RegionIndex(partner)};
}

std::optional<BlockId> Correspondence::block_partner(const BlockId& a, const Document& first,
                                                     const Document& second) const {
  // An index beyond the array reads as having no partner, as does a block the walk never recorded.
  const std::uint32_t partner =
      a.index.index() < blocks_.size() ? blocks_[a.index.index()] : NO_PARTNER;
  if (partner == NO_PARTNER || a.owner != first.identity_value) {
    return std::nullopt;
  }
  return BlockId{second.identity_value, semantic::BlockIndex(partner)};
}

}  // namespace kavrel::printer::compare
