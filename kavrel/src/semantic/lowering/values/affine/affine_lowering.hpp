#pragma once
// Affine maps and integer sets (`affine_map<(d0)[s0] -> (d0 + s0)>`,
// `affine_set<(d0) : (d0 >= 0)>`) to entries of the document's affine
// tables. Nothing fails: every problem becomes a diagnostic (kind Affine,
// DuplicateDefinition for a repeated name, ResourceLimit for an expression
// nested too deeply) at the given range, and an invalid sentinel that
// refers to it.

#include <string>
#include <string_view>
#include <vector>

#include "semantic/document.hpp"
#include "semantic/lowering/values/lowering_caches.hpp"
#include "semantic/values/affine.hpp"
#include "semantic/values/attributes.hpp"
#include "source/source.hpp"

namespace kavrel::semantic::values::affine {

// The affine-map or integer-set attribute of the spelling.
AttributeValue lower_affine_attribute(std::string_view text, source::TextRange range,
                                      Document& document);

// The same, taken from `caches` (when given) for a text that lowered
// before without a diagnostic, and remembered there when it does now.
AttributeValue lower_affine_attribute(std::string_view text, source::TextRange range,
                                      Document& document, LoweringCaches* caches);

class AffineNames;

// One expression over the given dimension and symbol names.
AffineExprId lower_affine_expression(std::string_view text, const AffineNames& names,
                                     source::TextRange range, Document& document);

// One constraint `lhs == rhs`, `lhs >= rhs` or `lhs <= rhs`.
IntegerSetConstraint lower_integer_constraint(std::string_view text, const AffineNames& names,
                                              source::TextRange range, Document& document);

// The names of a dimension or symbol list; `role` is "dimension" or
// "symbol". Malformed and repeated names are reported and kept.
std::vector<std::string> parse_affine_names(std::string_view text, std::string_view role,
                                            source::TextRange range, Document& document);

// The trimmed items of a result or constraint list, cut at commas outside
// parentheses; an empty list gives one empty item.
std::vector<std::string_view> split_affine_items(std::string_view text);

// The handles of equal entries, which are added when new. A full table
// gives a ResourceLimit diagnostic and a handle past the table's end.
AffineExprId intern_affine_expression(Document& document, AffineExprValue value,
                                      source::TextRange range);
AffineMapId intern_affine_map(Document& document, AffineMapValue value, source::TextRange range);
IntegerSetId intern_integer_set(Document& document, IntegerSetValue value, source::TextRange range);

enum class AffineForm : bool { Map, Set };

// A map (or set) holding invalid sentinels for the diagnostic `message`: a
// map of one invalid result; a set of one constraint whose relation and
// two sides are invalid (three diagnostics).
AttributeValue invalid_affine_attribute(AffineForm form, source::TextRange range,
                                        Document& document, std::string message);

}  // namespace kavrel::semantic::values::affine
