#pragma once
// The guard that one top-level value spelling carries through all of its
// nested readings: the aliases being expanded (against cycles and chains
// past the limit), the alias text expanded (against aliases that name
// aliases several times over) and the nesting level of the value being
// read (against spellings nested deeper than a value may be).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "semantic/document_reference.hpp"
#include "semantic/lowering/values/lowering_caches.hpp"
#include "semantic/values/value_depth.hpp"
#include "support/stack_budget.hpp"

namespace kavrel::semantic::values {

// What every reader reports when a spelling nests deeper than a value may:
// a value with parts read on level MAX_VALUE_DEPTH is refused, so that every
// value built, its leaves included, fits values::MAX_VALUE_DEPTH.
inline constexpr std::string_view VALUE_TOO_DEEP_MESSAGE = "value nests deeper than 256 levels";
// What they report when the reading thread's stack has no room for the
// next level, however far the value is from MAX_VALUE_DEPTH.
inline constexpr std::string_view VALUE_STACK_EXHAUSTED_MESSAGE =
    "value nests too deep for the thread's stack";

// Whether `message` is one of the two nesting refusals above.
inline bool is_nesting_refusal(std::string_view message) {
  return message == VALUE_TOO_DEEP_MESSAGE || message == VALUE_STACK_EXHAUSTED_MESSAGE;
}

class AliasExpansionState {
 public:
  // At most `limit` aliases may be in expansion at once; `level` is the
  // nesting level the readings start at (0 for a top-level spelling). Made
  // on the thread that reads, at the start of a reading.
  explicit AliasExpansionState(std::uint64_t limit, std::size_t level = 0)
      : limit_(limit), level_(level) {}

  // Marks `name` (with its sigil), whose value text has `value_bytes`
  // bytes, as in expansion; the refusal message when it already is
  // ("cyclic {kind} alias `{name}`"), when `limit` names are ("alias
  // expansion depth exceeds limit of {limit}") or when the expansion
  // budget has less than `value_bytes` left ("alias expansion size exceeds
  // limit of {bytes} bytes"). The budget is the lowering's (`caches`) when
  // there is one, else the state's own.
  std::expected<void, std::string> enter(std::string_view name, std::string_view kind_word,
                                         std::size_t value_bytes);
  // `name` is no longer in expansion.
  void exit(std::string_view name);

  std::uint64_t limit() const { return limit_; }
  // Set by the first refusal for depth or size; never cleared.
  bool limit_exceeded() const { return limit_exceeded_; }

  // One more level of value nesting; false, and nothing entered, when the
  // reading would lie more than one level below MAX_VALUE_DEPTH (the one
  // level below is for the parts of a leaf's spelling), or the thread's
  // stack has no room for another level.
  bool enter_level();
  // The message of the last refusal of enter_level: VALUE_TOO_DEEP_MESSAGE
  // or, when the stack refused, VALUE_STACK_EXHAUSTED_MESSAGE.
  std::string_view refusal_message() const {
    return stack_refused_ ? VALUE_STACK_EXHAUSTED_MESSAGE : VALUE_TOO_DEEP_MESSAGE;
  }
  void leave_level() { --level_; }
  std::size_t level() const { return level_; }
  // Set by the first refusal for nesting; never cleared.
  bool nesting_exceeded() const { return nesting_exceeded_; }
  // The deepest level entered so far.
  std::size_t deepest_level() const { return deepest_level_; }
  // Whether no alias is in expansion.
  bool expands_nothing() const { return active_.empty(); }

  // The diagnostic that reported the nesting refusal in a document, which
  // later refusals of the same spelling refer to as well.
  std::optional<DiagnosticId> nesting_diagnostic;
  // The lowering's memory of clean spellings, when it keeps one.
  LoweringCaches* caches = nullptr;

 private:
  // Every expansion also enters a nesting level, so fewer than
  // MAX_VALUE_DEPTH names are ever in expansion: a short list, searched
  // without hashing or allocating per step.
  std::vector<std::string> active_;
  AliasExpansionBudget own_budget_;
  std::uint64_t limit_;
  bool limit_exceeded_ = false;
  std::size_t level_;
  std::size_t deepest_level_ = 0;
  bool nesting_exceeded_ = false;
  bool stack_refused_ = false;
  support::StackBudget stack_;
};

// Whether a value built on the current level of `state` may be kept: on the
// last level only a leaf may (the readings of its spelling may go one level
// further, but a value with parts would be too deep).
template <typename Value>
bool fits_level(const AliasExpansionState& state, const Value& value) {
  return state.level() < MAX_VALUE_DEPTH || nesting_depth(value) <= 1;
}

// One level of value nesting for the time of a scope.
class NestingLevel {
 public:
  explicit NestingLevel(AliasExpansionState& state)
      : state_(state), entered_(state.enter_level()) {}
  ~NestingLevel() {
    if (entered_) {
      state_.leave_level();
    }
  }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;

  bool entered() const { return entered_; }

 private:
  AliasExpansionState& state_;
  bool entered_;
};

}  // namespace kavrel::semantic::values
