/*
 * Stores and looks up failures that the clause scanners and custom-form attempts have met, so that
 * the same work is not repeated. Scans are keyed by a packed integer, attempts by a hashed struct.
 * In both maps the first result recorded for a key stays.
 */
#include "parser/custom/clause_memo.hpp"

#include <functional>
#include <memory>

#include "parser/grammar/parser.hpp"

namespace kavrel::parser::custom {

std::optional<std::uint64_t> ClauseMemo::key(const Visit& visit) {
  // Depth has only the key's top 16 bits; a larger one would spill out and match another depth's
  // entry.
  if (visit.state.delimiter_depth >= 0xFFFF) {
    return std::nullopt;
  }
  // Position takes bits 0-31, flags 32-39, scanner 40-47 and depth 48-63. Position 7, flags 1,
  // scanner 0 and depth 2 give 0x0002000100000007.
  return std::uint64_t{visit.position} | (std::uint64_t{visit.state.flags} << 32) |
         (std::uint64_t{visit.state.scanner} << 40) |
         (std::uint64_t{visit.state.delimiter_depth} << 48);
}

std::optional<std::uint32_t> ClauseMemo::known_failure(const Visit& visit) const {
  auto slot = key(visit);
  if (!slot) {
    return std::nullopt;
  }
  auto found = failures_.find(*slot);
  if (found == failures_.end()) {
    return std::nullopt;
  }
  return found->second;
}

void ClauseMemo::record_failure(const std::vector<Visit>& visits, std::uint32_t stop) {
  for (const Visit& visit : visits) {
    if (auto slot = key(visit)) {
      failures_.try_emplace(*slot, stop);
    }
  }
}

std::size_t ClauseMemo::AttemptHash::operator()(const Attempt& attempt) const {
  std::size_t hash = std::hash<const void*>{}(attempt.entry);
  // The shift keeps depths below 65536 clear of the position bits. Equal hashes do no harm, since
  // the map still compares whole attempts.
  hash ^= std::hash<std::uint64_t>{}((std::uint64_t{attempt.position} << 16) ^
                                     attempt.delimiter_depth) +
          0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
  return hash;
}

std::optional<std::uint32_t> ClauseMemo::failed_attempt(const Attempt& attempt) const {
  auto found = failed_attempts_.find(attempt);
  if (found == failed_attempts_.end()) {
    return std::nullopt;
  }
  return found->second;
}

void ClauseMemo::record_failed_attempt(const Attempt& attempt, std::uint32_t farthest) {
  failed_attempts_.try_emplace(attempt, farthest);
}

}  // namespace kavrel::parser::custom

namespace kavrel::parser::grammar {

custom::ClauseMemo& Parser::clause_memo() {
  // The memo is created on first use, so a parser that never asks for it allocates none.
  if (!clause_memo_) {
    clause_memo_ = std::make_shared<custom::ClauseMemo>();
  }
  return *clause_memo_;
}

}  // namespace kavrel::parser::grammar
