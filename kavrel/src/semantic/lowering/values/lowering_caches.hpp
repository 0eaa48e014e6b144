#pragma once
// What one lowering remembers across spellings: the spellings that lowered
// without a diagnostic, with the handle of their interned value, and the
// affine texts that did, with their map or set; and what it has left to
// spend on alias expansion. Readings of a piece of a
// larger spelling (the inputs of a function type, an alias's affine map)
// take the value from here when the piece is spelled like an earlier clean
// spelling and nothing about the reading around it can change its value.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "parser/parse_limits.hpp"
#include "semantic/document_reference.hpp"
#include "semantic/lowering/values/alias_expansion_budget.hpp"
#include "semantic/lowering/values/spelling_cache.hpp"
#include "semantic/values/value_depth.hpp"

namespace kavrel::semantic::values {

// The map or set an affine text lowered to.
struct AffineReference {
  U128 owner;
  std::uint32_t index = 0;
  bool is_set = false;
};

// A top-level spelling is remembered only when its reading stayed within
// this nesting level, and a piece is taken from the caches only when it is
// read at MAX_PIECE_LEVEL or above: the piece's reading then stays within
// the value depth exactly as the top-level one did. Both readings start
// with no alias in expansion, under the same alias tables and limit.
inline constexpr std::size_t MAX_PIECE_LEVEL = 8;
inline constexpr std::size_t MAX_CACHED_LEVEL = MAX_VALUE_DEPTH - MAX_PIECE_LEVEL;

struct LoweringCaches {
  SpellingCache<TypeId> types;
  SpellingCache<AttributeId> attributes;
  SpellingCache<AffineReference> affine;
  // Shared by every reading of the lowering; the lowering driver sizes it
  // by its input.
  AliasExpansionBudget alias_expansion;
  // The finding of each limit of alias expansion reached, by its cause (an
  // alias too deep to enter, or the spent budget): a chain of aliases
  // reaches its limit from every spelling that uses it, and reports it once.
  std::unordered_map<std::string, DiagnosticId> limit_findings;
  // The limits the parser read the lowered file with: an element payload
  // past one of them has the parser's finding, and its reading stops there.
  std::optional<parser::GrammarLimits> parser_limits;
};

}  // namespace kavrel::semantic::values
