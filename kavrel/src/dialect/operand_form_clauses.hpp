#pragma once
// Where the custom form of an operation read by operand clauses writes its
// attribute dictionary, as MLIR prints and reads it. Every such form reads
// one dictionary in one place; linalg's structured forms read two, one
// before their operand groups and one after their last clause, and upstream
// merges both (`linalg.matmul {a} ins(...) outs(...) {b} -> T`). A second
// dictionary anywhere else is no dictionary of the form: upstream stops
// there.
//
// The table goes by dialect. An operation of another dialect (or one a
// configuration describes) reads one dictionary among its clauses, wherever
// it stands, and one after its `->` results, as before.

#include <cstdint>
#include <string_view>

namespace kavrel::dialect {

enum class ClauseDictionary : std::uint8_t {
  // Not known: one among the clauses, and one after the results.
  Unknown,
  // linalg: one before the operand groups (`linalg.matmul {...} ins(...)`,
  // `linalg.contract indexing_maps = [...] {...} ins(...)`) and one that
  // ends the clauses (`outs(...) {...} -> T`, `permutation = [1, 0] {...}`,
  // `into %b {...} : T -> U`); none after the results.
  AroundClauses,
  // OpenACC's data clauses: after the results only (`acc.copyin
  // varPtr(%a : memref<f32>) -> memref<f32> {...}`).
  AfterResults,
};

// Where the form of `operation_name` reads its dictionaries.
ClauseDictionary operand_form_dictionary(std::string_view operation_name);

}  // namespace kavrel::dialect
