#pragma once
// What the clause scanners learn during one parse run: the token positions
// from which a scan is known to fail. A scan's course from a position where
// its private closer stack is empty depends only on that position, the
// scanner's own flags and the parser's delimiter depth, so a later scan that
// reaches such a position fails the same way without reading the tokens
// again. This keeps a run of operations whose clauses never close linear.
// It also remembers, for each opening delimiter, where the nesting count of
// a type-trailer look-ahead returns to it, so unclosed groups are counted
// through once; and which whole custom-form attempts failed, so that the
// recovery of an operation whose failed attempt held a region does not try
// every nested operation again (which would double the work per level of
// nesting).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "lexer/token.hpp"

namespace kavrel::parser::custom {

class ClauseMemo {
 public:
  // A scanner state at one position: the scanner, its flags there and the
  // parser's delimiter depth.
  struct State {
    std::uint8_t scanner = 0;
    std::uint8_t flags = 0;
    std::size_t delimiter_depth = 0;
  };
  struct Visit {
    std::uint32_t position = 0;
    State state;
  };

  // Where a scan from the visit's position and state is known to stop,
  // failing.
  std::optional<std::uint32_t> known_failure(const Visit& visit) const;
  // Records that scans from each of the visits fail at `stop`.
  void record_failure(const std::vector<Visit>& visits, std::uint32_t stop);

  // The index of the token that brings the count of open delimiters back
  // to where it was before the opener at `open` (any closer closes any
  // opener), or the token count when that never happens. `kinds` gives the
  // kind of the token at an index.
  template <typename Kinds>
  std::uint32_t counted_match(std::uint32_t open, std::uint32_t token_count, Kinds kinds);

  // A custom-form attempt: the registry entry tried, where its operation
  // name stands and the parser's delimiter depth there.
  struct Attempt {
    const void* entry = nullptr;
    std::uint32_t position = 0;
    std::size_t delimiter_depth = 0;

    friend bool operator==(const Attempt&, const Attempt&) = default;
  };
  // The farthest failure position of an attempt known to fail.
  std::optional<std::uint32_t> failed_attempt(const Attempt& attempt) const;
  void record_failed_attempt(const Attempt& attempt, std::uint32_t farthest);

 private:
  // Depths that do not fit the key are not remembered.
  static std::optional<std::uint64_t> key(const Visit& visit);

  std::unordered_map<std::uint64_t, std::uint32_t> failures_;
  std::unordered_map<std::uint32_t, std::uint32_t> counted_matches_;
  struct AttemptHash {
    std::size_t operator()(const Attempt& attempt) const;
  };
  std::unordered_map<Attempt, std::uint32_t, AttemptHash> failed_attempts_;
};

template <typename Kinds>
std::uint32_t ClauseMemo::counted_match(std::uint32_t open, std::uint32_t token_count,
                                        Kinds kinds) {
  if (auto found = counted_matches_.find(open); found != counted_matches_.end()) {
    return found->second;
  }
  std::vector<std::uint32_t> pending{open};
  std::uint32_t index = open + 1;
  while (index < token_count && !pending.empty()) {
    switch (kinds(index)) {
      case lexer::TokenKind::LParen:
      case lexer::TokenKind::LBrace:
      case lexer::TokenKind::LBracket:
      case lexer::TokenKind::Less:
        if (auto inner = counted_matches_.find(index); inner != counted_matches_.end()) {
          // A group counted before: jump over it, or stop when it never
          // closed, since then neither does any group around it.
          index = inner->second < token_count ? inner->second + 1 : token_count;
          continue;
        }
        pending.push_back(index);
        break;
      case lexer::TokenKind::RParen:
      case lexer::TokenKind::RBrace:
      case lexer::TokenKind::RBracket:
      case lexer::TokenKind::Greater:
        counted_matches_[pending.back()] = index;
        pending.pop_back();
        break;
      default:
        break;
    }
    ++index;
  }
  for (std::uint32_t unmatched : pending) {
    counted_matches_[unmatched] = token_count;
  }
  return counted_matches_[open];
}

}  // namespace kavrel::parser::custom
