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
// A form that writes its dictionary after its last region reads none
// before its first (`scf.for {a} %i = ...` is refused); the others read one
// in a single place there: linalg.generic right after its name (and a
// second right after that one, before its operand groups), linalg.map
// and linalg.reduce right before the group that declares their body's
// arguments, scf.index_switch right after its operand, the OpenACC recipes
// after the word `attributes`. A brace group in that place is the
// dictionary, `{}` the empty one: no region stands there.
//
// scf.index_switch and the OpenACC recipes write each region after a word
// that names it; a brace group before the first such word is no region
// (`scf.index_switch %i -> i32 {} case 2 {` is refused).
//
// linalg.generic writes the attributes that are not its own traits in a
// clause `attrs = {...}` right before its region; upstream reads the
// clause's entries as attributes of the operation.
//
// The table is keyed by operation name. An operation it does not list
// (a dialect upstream does not ship, or one a configuration describes) is
// read as before: one dictionary before its regions wherever it stands,
// either dictionary form after them, and a result list.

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

// The dictionary before the first region.
enum class LeadingDictionary : std::uint8_t {
  // Not known: one, wherever it stands.
  Unknown,
  // None: the form writes its dictionary after its last region.
  None,
  // Right after the operation's name, and a second right after it
  // (`linalg.generic {...} {...} ins(...)`).
  AfterName,
  // Right after an operand (`scf.index_switch %i {...} -> i32`).
  AfterOperand,
  // Right before the parenthesised group that declares the body's
  // arguments (`linalg.map ins(...) outs(...) {...} (%x: f32) {`).
  BeforeArguments,
  // After the word `attributes` (`acc.private.recipe @p : T attributes
  // {...} init {`).
  Keyword,
};

// Where the form writes its first region.
enum class FirstRegion : std::uint8_t {
  // Where its header ends, wherever that is.
  AfterHeader,
  // After the words that name it: `case N` or `default`
  // (`scf.index_switch %i -> i32 case 2 {`).
  AfterCase,
  // After the word `init` (`acc.private.recipe @p : T init {`).
  AfterInit,
};

struct RegionFormClauses {
  TrailingDictionary dictionary = TrailingDictionary::Unknown;
  LeadingDictionary leading = LeadingDictionary::Unknown;
  FirstRegion first_region = FirstRegion::AfterHeader;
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
