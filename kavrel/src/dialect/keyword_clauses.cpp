/*
 * Maps an operation name to the keyword clauses of its custom form, such as `fastmath` or `exact`,
 * and looks up the words a clause accepts. The data is built in layers: word lists go into single
 * clauses, clauses are grouped into arrays, and each row of OPERATIONS pairs a name with one such
 * array. A caller first gets an operation's clauses from keyword_clauses and can then pass one of
 * them to find_clause_word to turn a written word into its entry. All of it is constant, so
 * lookups change no state.
 */
#include "dialect/keyword_clauses.hpp"

#include <algorithm>
#include <array>

namespace kavrel::dialect {
namespace {

using enum ClausePlace;
using enum ClauseForm;
using enum ClauseTarget;

// The flags of `#arith.overflow` and of the LLVM dialect's integer overflow
// flags, whose codes are bits.
constexpr ClauseWord OVERFLOW_FLAGS[] = {{"none", 0}, {"nsw", 1}, {"nuw", 2}};
// The flags of `#arith.fastmath`, whose codes are bits too; `fast` sets all
// of the others.
constexpr ClauseWord FASTMATH_FLAGS[] = {
    {"none", 0},  {"reassoc", 1},   {"nnan", 2}, {"ninf", 4},  {"nsz", 8},
    {"arcp", 16}, {"contract", 32}, {"afn", 64}, {"fast", 127}};
// `arith::RoundingMode`, stored by its code.
constexpr ClauseWord ROUNDING_MODES[] = {{"to_nearest_even", 0},
                                         {"downward", 1},
                                         {"upward", 2},
                                         {"toward_zero", 3},
                                         {"to_nearest_away", 4}};

// `prefix` followed by `keyword` spells `#arith.overflow`. The separator has a space after the
// comma, unlike the one of FASTMATH, so the two clauses cannot share that setting. As the codes
// are bits, `nsw` and `nuw` together make 3.
constexpr KeywordClause ARITH_OVERFLOW{.form = DialectFlags,
                                       .keyword = "overflow",
                                       .name = "overflowFlags",
                                       .prefix = "#arith.",
                                       .separator = ", ",
                                       .words = OVERFLOW_FLAGS};
// The code of `fast` is 127, the sum 1 + 2 + 4 + 8 + 16 + 32 + 64 of the single flags. A new flag
// would need the next free bit, 128, and `fast` would have to grow with it.
constexpr KeywordClause FASTMATH{.form = DialectFlags,
                                 .keyword = "fastmath",
                                 .name = "fastmath",
                                 .prefix = "#arith.",
                                 .separator = ",",
                                 .words = FASTMATH_FLAGS};
// Fields not named here take the defaults declared in KeywordClause, so a change to those defaults
// reaches this clause and the others that leave `form`, `place` or `target` out.
constexpr KeywordClause ARITH_EXACT{.keyword = "exact", .name = "isExact"};
constexpr KeywordClause ARITH_NONNEG{.keyword = "nneg", .name = "nonNeg"};
// Has no `keyword`: the rounding word stands bare in the text, so the word list is what identifies
// the clause.
constexpr KeywordClause ROUNDING{
    .form = EnumerationCode, .name = "roundingmode", .words = ROUNDING_MODES};
// Shares the word list and property name of ARITH_OVERFLOW but differs in `form` and sets no
// prefix or separator. A new word in OVERFLOW_FLAGS therefore affects both dialects.
constexpr KeywordClause LLVM_OVERFLOW{
    .form = FlagCodes, .keyword = "overflow", .name = "overflowFlags", .words = OVERFLOW_FLAGS};
// Same keyword and name as ARITH_EXACT, but the word comes ahead of the operands, so the two
// dialects need separate constants.
constexpr KeywordClause LLVM_EXACT{.place = BeforeOperands, .keyword = "exact", .name = "isExact"};
constexpr KeywordClause LLVM_DISJOINT{
    .place = BeforeOperands, .keyword = "disjoint", .name = "isDisjoint"};
constexpr KeywordClause LLVM_NONNEG{.place = BeforeOperands, .keyword = "nneg", .name = "nonNeg"};
// `stablehlo.composite "name" %a {decomposition = @f} : ...`: the name is
// an inherent attribute like those of the dictionary beside it.
constexpr KeywordClause COMPOSITE_NAME{
    .place = BeforeOperands, .form = StringValue, .target = Attribute, .name = "name"};
// `ub.poison {a} <#ub.poison> : i32`: the value that the short form leaves
// to its default, a property.
constexpr KeywordClause POISON_VALUE{
    .place = AfterDictionary, .form = BracketedAttribute, .name = "value"};

// A row takes a list of clauses, so even a single clause is wrapped in an array. Many rows can
// share one array; adding a clause to it changes every operation that names it.
constexpr KeywordClause ARITH_OVERFLOW_ONLY[] = {ARITH_OVERFLOW};
constexpr KeywordClause FASTMATH_ONLY[] = {FASTMATH};
constexpr KeywordClause ARITH_EXACT_ONLY[] = {ARITH_EXACT};
constexpr KeywordClause ARITH_NONNEG_ONLY[] = {ARITH_NONNEG};
// `arith.addf %a, %b to_nearest_even fastmath<fast> : f64`, in this order.
constexpr KeywordClause ROUNDING_AND_FASTMATH[] = {ROUNDING, FASTMATH};
// Kept apart from the arith arrays although the keywords match, because the clauses inside differ
// in form or place.
constexpr KeywordClause LLVM_OVERFLOW_ONLY[] = {LLVM_OVERFLOW};
constexpr KeywordClause LLVM_EXACT_ONLY[] = {LLVM_EXACT};
constexpr KeywordClause LLVM_DISJOINT_ONLY[] = {LLVM_DISJOINT};
constexpr KeywordClause LLVM_NONNEG_ONLY[] = {LLVM_NONNEG};
constexpr KeywordClause COMPOSITE[] = {COMPOSITE_NAME};
constexpr KeywordClause POISON[] = {POISON_VALUE};

// Sorted by name.
constexpr auto OPERATIONS = std::to_array<OperationClauses>({
    {"arith.addf", ROUNDING_AND_FASTMATH},
    {"arith.addi", ARITH_OVERFLOW_ONLY},
    {"arith.divf", ROUNDING_AND_FASTMATH},
    {"arith.divsi", ARITH_EXACT_ONLY},
    {"arith.divui", ARITH_EXACT_ONLY},
    {"arith.extf", FASTMATH_ONLY},
    {"arith.extui", ARITH_NONNEG_ONLY},
    {"arith.index_castui", ARITH_NONNEG_ONLY},
    {"arith.maximumf", FASTMATH_ONLY},
    {"arith.maxnumf", FASTMATH_ONLY},
    {"arith.minimumf", FASTMATH_ONLY},
    {"arith.minnumf", FASTMATH_ONLY},
    {"arith.mulf", ROUNDING_AND_FASTMATH},
    {"arith.muli", ARITH_OVERFLOW_ONLY},
    {"arith.negf", FASTMATH_ONLY},
    {"arith.remf", FASTMATH_ONLY},
    {"arith.shli", ARITH_OVERFLOW_ONLY},
    {"arith.shrsi", ARITH_EXACT_ONLY},
    {"arith.shrui", ARITH_EXACT_ONLY},
    {"arith.subf", ROUNDING_AND_FASTMATH},
    {"arith.subi", ARITH_OVERFLOW_ONLY},
    {"arith.truncf", ROUNDING_AND_FASTMATH},
    {"arith.trunci", ARITH_OVERFLOW_ONLY},
    {"arith.uitofp", ARITH_NONNEG_ONLY},
    {"complex.add", FASTMATH_ONLY},
    {"complex.atan2", FASTMATH_ONLY},
    {"complex.conj", FASTMATH_ONLY},
    {"complex.cos", FASTMATH_ONLY},
    {"complex.div", FASTMATH_ONLY},
    {"complex.exp", FASTMATH_ONLY},
    {"complex.expm1", FASTMATH_ONLY},
    {"complex.log", FASTMATH_ONLY},
    {"complex.log1p", FASTMATH_ONLY},
    {"complex.mul", FASTMATH_ONLY},
    {"complex.neg", FASTMATH_ONLY},
    {"complex.pow", FASTMATH_ONLY},
    {"complex.rsqrt", FASTMATH_ONLY},
    {"complex.sign", FASTMATH_ONLY},
    {"complex.sin", FASTMATH_ONLY},
    {"complex.sqrt", FASTMATH_ONLY},
    {"complex.sub", FASTMATH_ONLY},
    {"complex.tan", FASTMATH_ONLY},
    {"complex.tanh", FASTMATH_ONLY},
    {"llvm.add", LLVM_OVERFLOW_ONLY},
    {"llvm.ashr", LLVM_EXACT_ONLY},
    {"llvm.lshr", LLVM_EXACT_ONLY},
    {"llvm.mul", LLVM_OVERFLOW_ONLY},
    {"llvm.or", LLVM_DISJOINT_ONLY},
    {"llvm.sdiv", LLVM_EXACT_ONLY},
    {"llvm.shl", LLVM_OVERFLOW_ONLY},
    {"llvm.sub", LLVM_OVERFLOW_ONLY},
    {"llvm.trunc", LLVM_OVERFLOW_ONLY},
    {"llvm.udiv", LLVM_EXACT_ONLY},
    {"llvm.uitofp", LLVM_NONNEG_ONLY},
    {"llvm.zext", LLVM_NONNEG_ONLY},
    {"math.absf", FASTMATH_ONLY},
    {"math.acos", FASTMATH_ONLY},
    {"math.acosh", FASTMATH_ONLY},
    {"math.asin", FASTMATH_ONLY},
    {"math.asinh", FASTMATH_ONLY},
    {"math.atan", FASTMATH_ONLY},
    {"math.atan2", FASTMATH_ONLY},
    {"math.atanh", FASTMATH_ONLY},
    {"math.cbrt", FASTMATH_ONLY},
    {"math.ceil", FASTMATH_ONLY},
    {"math.clampf", FASTMATH_ONLY},
    {"math.copysign", FASTMATH_ONLY},
    {"math.cos", FASTMATH_ONLY},
    {"math.cosh", FASTMATH_ONLY},
    {"math.erf", FASTMATH_ONLY},
    {"math.erfc", FASTMATH_ONLY},
    {"math.exp", FASTMATH_ONLY},
    {"math.exp2", FASTMATH_ONLY},
    {"math.expm1", FASTMATH_ONLY},
    {"math.floor", FASTMATH_ONLY},
    {"math.fma", FASTMATH_ONLY},
    {"math.log", FASTMATH_ONLY},
    {"math.log10", FASTMATH_ONLY},
    {"math.log1p", FASTMATH_ONLY},
    {"math.log2", FASTMATH_ONLY},
    {"math.powf", FASTMATH_ONLY},
    {"math.round", FASTMATH_ONLY},
    {"math.roundeven", FASTMATH_ONLY},
    {"math.rsqrt", FASTMATH_ONLY},
    {"math.sin", FASTMATH_ONLY},
    {"math.sinh", FASTMATH_ONLY},
    {"math.sqrt", FASTMATH_ONLY},
    {"math.tan", FASTMATH_ONLY},
    {"math.tanh", FASTMATH_ONLY},
    {"math.trunc", FASTMATH_ONLY},
    {"stablehlo.composite", COMPOSITE},
    {"ub.poison", POISON},
});

// The binary search in keyword_clauses needs this order, so a row put in the wrong place stops the
// build. Names compare character by character and digits sort before letters: `math.exp`,
// `math.exp2`, `math.expm1`. Equal neighbours would pass this check, yet the search returns only
// the first, so give each operation a single row.
static_assert(std::ranges::is_sorted(OPERATIONS, {}, &OperationClauses::name));

}  // namespace

std::span<const OperationClauses> keyword_clause_table() { return OPERATIONS; }

std::span<const KeywordClause> keyword_clauses(std::string_view operation_name) {
  const auto found =
      std::ranges::lower_bound(OPERATIONS, operation_name, {}, &OperationClauses::name);
  // lower_bound yields the first name not less than the one sought, which may be a different
  // operation, so equality must be tested too. An unlisted name gets an empty span rather than an
  // error.
  if (found == OPERATIONS.end() || found->name != operation_name) {
    return {};
  }
  return found->clauses;
}

// A linear search by exact spelling, as the word lists are short and not sorted by word. The
// pointer refers to an entry of the clause's word list; null means the clause does not accept the
// word, which is also the answer for a clause with no words. Code 0 is a valid entry, as for
// `none`, so test the pointer and not the code.
const ClauseWord* find_clause_word(const KeywordClause& clause, std::string_view word) {
  const auto found = std::ranges::find(clause.words, word, &ClauseWord::word);
  return found == clause.words.end() ? nullptr : &*found;
}

}  // namespace kavrel::dialect
