#pragma once
// The pairing of the operations, regions and blocks of two documents that
// structural comparison compares: built by walking both documents in
// parallel, position by position, from their root lists. Values are not
// paired themselves: a value is its defining operation and result index,
// or its block and argument index, looked up through these pairs.
//
// The pairs are kept in flat arrays indexed by the first document's arena
// positions, so building and looking up allocate nothing per entity. The
// walks use work lists of their own, so documents nested as deeply as
// memory allows are compared without recursion. compare() builds and
// compares in one walk, reading each operation record once.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "printer/compare/value_comparison.hpp"
#include "semantic/document.hpp"

namespace kavrel::printer::compare {

class Correspondence {
 public:
  // The pairs of `first` and `second`, starting from their root lists; none
  // when the documents differ in shape: the numbers of roots, or of an
  // operation's regions, a region's blocks, or a block's arguments or
  // operations, or a handle on the way that is not current in its document.
  static std::optional<Correspondence> build(const semantic::Document& first,
                                             const semantic::Document& second);

  // Records `a` with `b` and everything nested in them, position by
  // position; false on a shape mismatch, or when `a` (or a region or block
  // in it) was recorded before with another partner. Entities met again
  // with their partner are not descended into again.
  [[nodiscard]] bool map_operation(const semantic::OperationId& a, const semantic::OperationId& b,
                                   const semantic::Document& first,
                                   const semantic::Document& second);

  // Whether `first` and `second` are equal, as build() followed by
  // equal_documents() answers it, in one walk over both documents: each
  // pair is compared as it is recorded, and a pair whose operands or
  // successors name entities not met yet is compared again after the walk.
  // `stack_refused`, when given, tells whether a "false" came from a value
  // the thread's stack had no room to compare.
  [[nodiscard]] static bool compare(const semantic::Document& first,
                                    const semantic::Document& second,
                                    bool* stack_refused = nullptr);

  // Whether the documents the correspondence was built from are equal: it
  // must reach every live operation of `first` and each of their regions
  // and blocks exactly once, and every pair it holds (so every operation
  // and block reached from the roots) must compare equal.
  [[nodiscard]] bool equal_documents(const semantic::Document& first,
                                     const semantic::Document& second) const;

  // Whether `a` equals `b`: name, function type, result types, operands,
  // attributes, properties, location and successors, then the argument
  // types and locations and the operations of the blocks of their regions,
  // pairwise up to the shorter list. Value names, labels, source ranges,
  // unparsed text and the callee attribute's name are not compared.
  [[nodiscard]] bool equal_operation(const semantic::OperationId& a, const semantic::OperationId& b,
                                     const semantic::Document& first,
                                     const semantic::Document& second) const;

  // Operand or successor-argument lists: both absent, or as many references,
  // each naming the partner of the other's operation (with the same result
  // index) or block (with the same argument index). An unresolved
  // reference, or a value whose operation or block has no partner, differs.
  [[nodiscard]] bool equal_values(std::optional<std::span<const semantic::ValueReference>> a,
                                  std::optional<std::span<const semantic::ValueReference>> b,
                                  const semantic::Document& first,
                                  const semantic::Document& second) const;

  // The partners of entities of the first document; none for one without.
  std::optional<semantic::OperationId> operation_partner(const semantic::OperationId& a,
                                                         const semantic::Document& first,
                                                         const semantic::Document& second) const;
  std::optional<semantic::RegionId> region_partner(const semantic::RegionId& a,
                                                   const semantic::Document& first,
                                                   const semantic::Document& second) const;
  std::optional<semantic::BlockId> block_partner(const semantic::BlockId& a,
                                                 const semantic::Document& first,
                                                 const semantic::Document& second) const;

  // How many pairs of each kind are recorded.
  std::uint64_t operation_count() const { return operation_count_; }
  std::uint64_t region_count() const { return region_count_; }
  std::uint64_t block_count() const { return block_count_; }

 private:
  static constexpr std::uint32_t NO_PARTNER = 0xFFFFFFFF;

  struct OperationPair {
    semantic::OperationId a;
    semantic::OperationId b;
  };

  // How two parts compare given the pairs recorded so far: Pending when
  // they name an entity that has no partner yet while a walk still records.
  enum class Match : std::uint8_t { Equal, Differs, Pending };

  Correspondence(const semantic::Document& first);

  bool map_roots(const semantic::Document& first, const semantic::Document& second);
  bool map_pair(const OperationPair& pair, const semantic::Document& first,
                const semantic::Document& second);
  bool map_region(const semantic::RegionId& a, const semantic::RegionId& b,
                  const semantic::Document& first, const semantic::Document& second);
  bool map_block(const semantic::BlockId& a, const semantic::BlockId& b,
                 const semantic::Document& first, const semantic::Document& second);

  // Every live operation of `first` and each of their regions and blocks
  // recorded once.
  bool counts_agree(const semantic::Document& first) const;
  // Differs once the pairs are complete, else Pending.
  Match unmatched() const { return complete_ ? Match::Differs : Match::Pending; }

  // equal_operation over the work list `work`, with one value comparison.
  // compare() once the walk's state is set up.
  bool compare_walked(ValueComparison& values, const semantic::Document& first,
                      const semantic::Document& second);
  bool equal_nested(std::vector<OperationPair>& work, ValueComparison& values,
                    const semantic::Document& first, const semantic::Document& second) const;
  // The parts of two operation records besides their regions; a null
  // record (an operation that is not live) has none of them.
  Match match_parts(const semantic::Operation* x, const semantic::Operation* y,
                    ValueComparison& values, const semantic::Document& first,
                    const semantic::Document& second) const;
  Match match_successors(std::optional<std::span<const semantic::Successor>> a,
                         std::optional<std::span<const semantic::Successor>> b,
                         const semantic::Document& first, const semantic::Document& second) const;
  Match match_values(std::optional<std::span<const semantic::ValueReference>> a,
                     std::optional<std::span<const semantic::ValueReference>> b,
                     const semantic::Document& first, const semantic::Document& second) const;
  bool equal_regions(const OperationPair& pair, std::vector<OperationPair>& work,
                     ValueComparison& values, const semantic::Document& first,
                     const semantic::Document& second) const;
  Match match_value(const semantic::ValueReference& a, const semantic::ValueReference& b,
                    const semantic::Document& first, const semantic::Document& second) const;

  // By arena position of the first document: the arena position of the
  // partner in the second document, or NO_PARTNER.
  std::vector<std::uint32_t> operations_;
  std::vector<std::uint32_t> regions_;
  std::vector<std::uint32_t> blocks_;
  std::uint64_t operation_count_ = 0;
  std::uint64_t region_count_ = 0;
  std::uint64_t block_count_ = 0;
  // The regions listed by the recorded operations and the blocks listed by
  // those regions, counted with repeats: equal to the recorded counts
  // exactly when nothing is listed twice.
  std::uint64_t listed_regions_ = 0;
  std::uint64_t listed_blocks_ = 0;
  // Operations still to pair: the rest of two lists of one length.
  struct PendingList {
    const semantic::OperationId* a = nullptr;
    const semantic::OperationId* b = nullptr;
    std::size_t left = 0;
  };
  // The work list of map_operation, one entry per level of nesting, kept
  // for reuse.
  std::vector<PendingList> lists_;
  // Set while compare() walks: each new pair is compared with it, and the
  // pairs that came out Pending are kept for after the walk.
  ValueComparison* comparing_ = nullptr;
  std::vector<OperationPair> pending_;
  // Whether the walk is over, so that an entity without a partner has none.
  bool complete_ = false;
};

}  // namespace kavrel::printer::compare
