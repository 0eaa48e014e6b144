#pragma once
// The keyword clauses that some operations of the presets write beside their
// operands (`arith.addi %a, %b overflow<nsw> : i32`, `llvm.or disjoint %a, %b
// : i32`, `arith.truncf %x to_nearest_away : f64 to f32`, the name string of
// `stablehlo.composite`, the value of `ub.poison <#ub.poison> : i32`), and
// the entry each one stands for in the generic form. The table is keyed by
// operation name: the binary, unary and variadic shapes read the clauses of
// the operation they parse, and lowering turns them into properties or
// attributes.

#include <cstdint>
#include <span>
#include <string_view>

namespace kavrel::dialect {

// Where a clause stands: right after the name, before the first operand;
// after the last operand, before the attribute dictionary; or after the
// attribute dictionary, before the colon of the type trailer.
enum class ClausePlace : std::uint8_t { BeforeOperands, AfterOperands, AfterDictionary };

// How a clause is written and what its property holds.
enum class ClauseForm : std::uint8_t {
  // `keyword` alone; the property is a unit attribute.
  Unit,
  // `keyword<flag, ...>`; the property is the dialect attribute
  // `#prefix.keyword<flag, ...>` with the flags as the dialect prints them:
  // each once, in the order of `words`, a word that stands for several
  // (`fast`) in their place, `none` only alone.
  DialectFlags,
  // `keyword<flag, ...>`; the property is the union of the flags' codes as
  // an `i32` integer.
  FlagCodes,
  // One word of `words` with no keyword; the property is its code as an
  // `i32` integer.
  EnumerationCode,
  // A string literal with no keyword; the entry holds the string.
  StringValue,
  // `<` attribute `>` with no keyword; the entry holds the attribute.
  BracketedAttribute,
};

// Where the clause's entry goes: among the properties, as the generic form
// writes it, or among the attributes, beside the attribute dictionary's
// entries of the same form.
enum class ClauseTarget : std::uint8_t { Property, Attribute };

// A flag or enumeration word and its code.
struct ClauseWord {
  std::string_view word{};
  std::uint32_t code = 0;
};

struct KeywordClause {
  ClausePlace place = ClausePlace::AfterOperands;
  ClauseForm form = ClauseForm::Unit;
  ClauseTarget target = ClauseTarget::Property;
  // The word that opens the clause; empty for an enumeration.
  std::string_view keyword{};
  // The name of the entry the clause sets.
  std::string_view name{};
  // The dialect attribute's prefix with its dot (`#arith.`), and what joins
  // its flags as the dialect prints them.
  std::string_view prefix{};
  std::string_view separator{};
  // The words allowed inside the angle brackets, or as the enumeration.
  // The codes of flags are bits (a word of several stands for them all),
  // listed in the order the dialect prints them.
  std::span<const ClauseWord> words{};
};

// An operation and its clauses in the order they must be written.
struct OperationClauses {
  std::string_view name{};
  std::span<const KeywordClause> clauses{};
};

// Every operation that has clauses, sorted by name.
std::span<const OperationClauses> keyword_clause_table();

// The clauses of `operation_name` in the order they must be written; empty
// for an operation that has none.
std::span<const KeywordClause> keyword_clauses(std::string_view operation_name);

// The code of `word` among the clause's words, if it is one of them.
const ClauseWord* find_clause_word(const KeywordClause& clause, std::string_view word);

}  // namespace kavrel::dialect
