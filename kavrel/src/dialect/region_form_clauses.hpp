#pragma once
// What the custom form of an operation with regions writes after its last
// region, as MLIR prints and reads it: the operation's attribute
// dictionary, bare (`scf.for ... { } {tag}`) or after the word
// `attributes` (`scf.while ... do { } attributes {tag}`), and the results'
// types (`linalg.generic ... { } -> tensor<4xf32>`). Upstream reads nothing
// else there: a brace group after the last region of `scf.index_switch` or
// `linalg.generic` is no dictionary of theirs, and `scf.for` takes no
// `attributes` word.
//
// linalg.generic writes the attributes that are not its own traits in a
// clause `attrs = {...}` before its region; upstream reads the clause's
// entries as attributes of the operation.
//
// The table is keyed by operation name. An operation it does not list
// (a dialect upstream does not ship, or one a configuration describes) is
// read as before: either dictionary form, and a result list.

#include <cstdint>
#include <string_view>

namespace kavrel::dialect {

// The dictionary after the last region.
enum class TrailingDictionary : std::uint8_t {
  // Not known: both forms read.
  Unknown,
  // None: the dictionary stands elsewhere in the form.
  None,
  // `{...}` right after the region.
  Bare,
  // `attributes {...}`.
  Keyword,
};

struct RegionFormClauses {
  TrailingDictionary dictionary = TrailingDictionary::Unknown;
  // Whether a `->` result list may follow the last region (and its
  // dictionary). Unknown operations take one.
  bool result_types = true;
  // Whether `attrs = {...}` holds attributes of the operation.
  bool attrs_clause = false;
  // Whether the operation has results only as a `->` list gives them
  // (`scf.if %c -> (i32) {`, linalg.generic's list after its region):
  // without a list it has none. Other forms take their results' types from
  // elsewhere too (linalg.map from its `outs`, memref.generic_atomic_rmw
  // from its memref).
  bool listed_results = false;
  // Whether the operation is listed.
  bool known = false;
};

// The clauses `operation_name` takes after its last region.
RegionFormClauses region_form_clauses(std::string_view operation_name);

}  // namespace kavrel::dialect
