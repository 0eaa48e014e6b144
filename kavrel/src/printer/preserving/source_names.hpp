#pragma once
// The names that a retained source gives values and blocks, for text that is
// spliced back into that source: around a replaced operation the source
// keeps defining and using its own names (`%x`, `%0#1`, `^loop`), so the
// replacement must use them too.
//
// - A result is named after the result group that the source writes for it
//   (`%a:2` names `%a#0` and `%a#1`; `%b` names `%b`), read from its
//   operation's syntax node.
// - A block argument is named `%` and the argument name its block record
//   keeps; a block `^` and its label.
// - A value or block without such a name (a result beyond the written
//   groups, an unnamed argument, an unlabelled block) gets a fresh name,
//   `%vN` or `^bbN`, that no name of the source and no other fresh name
//   uses; the same value keeps the same fresh name within one request.
//
// Names are looked up only for what is printed: each costs a binary search
// for its operation's node, never a pass over the document. The set of
// source names that fresh names avoid is gathered only when a fresh name is
// first needed.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "printer/value_names.hpp"
#include "semantic/document.hpp"

namespace kavrel::printer {

class SourceNames final : public ValueNames {
 public:
  // `document` must outlive the names and stay unchanged. Without a
  // retained tree every value and block gets a fresh name.
  explicit SourceNames(const semantic::Document& document);

  PrintStatus value(TextSink& sink, const semantic::ValueId& value) override;
  PrintStatus block(TextSink& sink, const semantic::BlockId& block) override;
  PrintStatus results(TextSink& sink, const semantic::OperationId& operation,
                      std::uint32_t count) override;

  // The values and blocks that got a fresh name so far. The source around
  // a replacement never writes these names, so each must be defined by
  // replacement text too.
  const std::unordered_map<semantic::ValueId, std::uint64_t>& fresh_values() const {
    return fresh_values_;
  }
  const std::unordered_map<semantic::BlockId, std::uint64_t>& fresh_blocks() const {
    return fresh_blocks_;
  }

 private:
  // One result group as the source writes it: the name without `%` (empty
  // when none could be read) and how many results it names.
  struct Group {
    std::string name;
    std::uint64_t size = 1;
  };
  // The numbers N of fresh names `%vN` (or `^bbN`): counted up from one past
  // the largest N that a source name of that form uses. Only when that N is
  // too large to count on from are the numbers in use kept, and fresh ones
  // taken from the gaps between them.
  struct FreshNumbers {
    std::uint64_t next = 0;
    std::optional<std::unordered_set<std::uint64_t>> taken;

    std::uint64_t take() {
      while (taken && taken->contains(next)) {
        ++next;
      }
      return next++;
    }
  };

  // The result groups written for the operation, in order; empty when it
  // has no retained syntax.
  const std::vector<Group>& groups(const semantic::OperationId& operation);
  std::optional<std::uint32_t> result_count(const semantic::OperationId& operation) const;

  PrintStatus fresh_value(TextSink& sink, const semantic::ValueId& value);
  // The fresh number of `key` in `numbered`, taken from `numbers` the first
  // time the key is asked for.
  template <typename Key>
  std::uint64_t fresh_number(std::unordered_map<Key, std::uint64_t>& numbered,
                             FreshNumbers& numbers, const Key& key);
  // Reads the source's names once, on the first fresh name.
  void find_fresh_numbers();
  // Calls `note(name, is_block)` for every name the source writes, defined
  // or used, and every label and argument name the block records keep.
  template <typename Note>
  void each_source_name(Note&& note) const;

  const semantic::Document& document_;
  std::unordered_map<std::uint32_t, std::vector<Group>> groups_;
  std::unordered_map<semantic::ValueId, std::uint64_t> fresh_values_;
  std::unordered_map<semantic::BlockId, std::uint64_t> fresh_blocks_;
  // Found on the first fresh name.
  bool fresh_numbers_found_ = false;
  FreshNumbers fresh_value_numbers_;
  FreshNumbers fresh_block_numbers_;
};

}  // namespace kavrel::printer
