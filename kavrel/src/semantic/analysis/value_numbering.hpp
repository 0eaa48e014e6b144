#pragma once
// The numbers behind the canonical spellings `%v<N>` and `^bb<N>`, for one
// revision of a document. Results come first: the live operations in arena
// order, each operation's results in order. Block arguments follow: the
// live operations again in arena order, their regions, the regions' blocks
// and the blocks' arguments in order. Blocks are numbered from 0 in that
// same walk, over the whole document.
//
// Computed once per revision, so that spelling every value of a document
// costs time linear in its size.

#include <cstdint>
#include <optional>
#include <vector>

namespace kavrel::semantic {

class Document;

struct ValueNumbering {
  static constexpr std::uint64_t NONE = ~std::uint64_t{0};

  // By operation slot: the number of the slot's first result; NONE for a
  // dead slot, and for every slot from the first live one whose result
  // list lies outside its pool (the count cannot go past it).
  std::vector<std::uint64_t> first_result;
  // By block index: the block's number where the walk first meets it;
  // NONE for a block not met before the walk met a broken link.
  std::vector<std::uint64_t> block_number;
  // By block index: the number of the block's first argument, counted
  // from the first argument (add `result_count`); NONE for a block not met
  // before the walk met a broken link or an argument list outside its pool.
  std::vector<std::uint64_t> first_argument;
  // The number of results; none when some live operation's result list
  // lies outside its pool, which leaves every argument without a number.
  std::optional<std::uint64_t> result_count;
  std::uint64_t revision = 0;
};

// The numbering of `document` as it stands; takes no lock.
ValueNumbering build_value_numbering(const Document& document);

}  // namespace kavrel::semantic
