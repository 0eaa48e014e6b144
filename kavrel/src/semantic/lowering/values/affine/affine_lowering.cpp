/*
 * Turns the spelling of an affine map or integer set into entries of the document's tables and
 * returns an attribute that holds the handle. A spelling is cut into dimension names, symbol names
 * and items; the names are gathered first, because the items are then parsed against them, and the
 * finished map or set is interned last. Problems go to the document as diagnostics at the one
 * range passed down, so lowering carries on and still yields a value. The overload with caches
 * wraps this path and skips it for a text already remembered.
 */
#include "semantic/lowering/values/affine/affine_lowering.hpp"

#include <format>
#include <optional>
#include <unordered_set>
#include <utility>

#include "semantic/lowering/values/affine/affine_expression_parser.hpp"
#include "semantic/lowering/values/semantic_diagnostics.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/values/text_scan.hpp"
#include "semantic/values/white_space.hpp"
#include "support/checked.hpp"

namespace kavrel::semantic::values::affine {
namespace {

using Kind = SemanticDiagnosticKind;

// Letters and digits are ASCII only, and a digit may not come first: `d0` and `_x` pass, `0d` and
// the empty name do not.
bool is_affine_identifier(std::string_view name) {
  if (name.empty() || !(is_ascii_letter(name.front()) || name.front() == '_')) {
    return false;
  }
  for (const char c : name) {
    if (!(is_ascii_letter(c) || is_ascii_digit(c) || c == '_')) {
      return false;
    }
  }
  return true;
}

// The handle of an equal entry; for a full table, a ResourceLimit
// diagnostic and a handle past the table's end.
template <typename Id>
Id interned(std::expected<Id, StoreError> result, source::TextRange range, Document& document) {
  if (result) {
    return *result;
  }
  // The range serves only this report; an interned value does not keep it. Callers get a handle in
  // either case and need no error path of their own.
  push_diagnostic(document, Kind::ResourceLimit, range, to_string(result.error()));
  return Id{document.identity_value, typename Id::Index(MAX_STORE_ENTRIES)};
}

// The parts of `affine_map<(dims)[syms] -> (results)>` and of
// `affine_set<(dims)[syms] : (constraints)>`, or the message that says
// which part is malformed.
struct AffineParts {
  // The parts are views into the body, without their brackets, so the spelling must outlive them.
  std::string_view dimensions;
  // Unset when there is no bracketed list. An empty `[]` sets it to an empty view, and both cases
  // lower to zero symbols.
  std::optional<std::string_view> symbols;
  std::string_view items;
};

std::expected<AffineParts, std::string> split_affine_parts(std::string_view body, AffineForm form) {
  AffineParts parts;
  if (body.empty() || !body.starts_with('(')) {
    return std::unexpected("malformed affine dimension arity");
  }
  // The search starts behind the opening parenthesis, so the offset found counts from there. For
  // `(d0)[s0] -> (d0)` it is 2: the names are body.substr(1, 2), and the rest starts at 2 + 2 = 4,
  // past both parentheses. The symbol list below uses the same arithmetic.
  const auto dimensions_end = matching_delimiter(body.substr(1), '(', ')');
  if (!dimensions_end) {
    return std::unexpected("malformed affine dimension arity");
  }
  parts.dimensions = body.substr(1, *dimensions_end);
  std::string_view rest = trim(body.substr(*dimensions_end + 2));
  if (rest.starts_with('[')) {
    const auto symbols_end = matching_delimiter(rest.substr(1), '[', ']');
    if (!symbols_end) {
      return std::unexpected("malformed affine symbol arity");
    }
    parts.symbols = rest.substr(1, *symbols_end);
    rest = trim(rest.substr(*symbols_end + 2));
  }
  // The form comes from the keyword, so a map written with `:` or a set written with `->` is
  // refused here.
  const std::string_view separator = form == AffineForm::Map ? "->" : ":";
  if (!rest.starts_with(separator)) {
    return std::unexpected(std::format("malformed affine {} separator", separator));
  }
  const auto items = bracket_inner(trim(rest.substr(separator.size())), '(', ')');
  if (!items) {
    return std::unexpected("malformed affine result or constraint list");
  }
  parts.items = *items;
  return parts;
}

}  // namespace

AffineExprId intern_affine_expression(Document& document, AffineExprValue value,
                                      source::TextRange range) {
  return interned(document.intern_affine_expression(std::move(value)), range, document);
}

AffineMapId intern_affine_map(Document& document, AffineMapValue value, source::TextRange range) {
  return interned(document.intern_affine_map(std::move(value)), range, document);
}

IntegerSetId intern_integer_set(Document& document, IntegerSetValue value,
                                source::TextRange range) {
  return interned(document.intern_integer_set(std::move(value)), range, document);
}

AttributeValue lower_affine_attribute(std::string_view text, source::TextRange range,
                                      Document& document) {
  const bool is_map = text.starts_with("affine_map");
  // Both keywords are ten characters long, hence the one offset. Any other start leaves the rest
  // empty, which the size check below refuses.
  const std::string_view rest =
      is_map || text.starts_with("affine_set") ? trim(text.substr(10)) : std::string_view();
  // The size check keeps a lone character from passing as both the opening and the closing
  // bracket, and keeps the subtraction of 2 below from wrapping.
  if (rest.size() < 2 || !rest.starts_with('<') || !rest.ends_with('>')) {
    // The keyword is looked for again in the trimmed text, so a map with leading blanks is still
    // reported as an invalid map. Whatever does not start with the map keyword becomes an invalid
    // set.
    const AffineForm form =
        trim(text).starts_with("affine_map") ? AffineForm::Map : AffineForm::Set;
    return invalid_affine_attribute(form, range, document, "malformed affine value");
  }
  const AffineForm form = is_map ? AffineForm::Map : AffineForm::Set;
  const auto parts = split_affine_parts(rest.substr(1, rest.size() - 2), form);
  if (!parts) {
    return invalid_affine_attribute(form, range, document, parts.error());
  }
  // These vectors must stay alive and unchanged while the items are lowered, since AffineNames
  // refers to them.
  const std::vector<std::string> dimensions =
      parse_affine_names(parts->dimensions, "dimension", range, document);
  const std::vector<std::string> symbols =
      parts->symbols ? parse_affine_names(*parts->symbols, "symbol", range, document)
                     : std::vector<std::string>();
  const std::uint32_t dimension_count = support::checked_u32(dimensions.size());
  const std::uint32_t symbol_count = support::checked_u32(symbols.size());
  // Without this case the empty list would be split into one empty item and lowered as an
  // expression. A set has no such exit: its empty item is reported as a constraint without an
  // operator.
  if (form == AffineForm::Map && trim(parts->items).empty()) {
    // `affine_map<(d0) -> ()>`: a map without results.
    return AttributeValue::AffineMap{
        intern_affine_map(document, AffineMapValue{{}, dimension_count, symbol_count}, range)};
  }
  const std::vector<std::string_view> items = split_affine_items(parts->items);
  const AffineNames names(dimensions, symbols);
  if (form == AffineForm::Map) {
    AffineMapValue map{{}, dimension_count, symbol_count};
    map.results.reserve(items.size());
    for (const std::string_view item : items) {
      map.results.push_back(lower_affine_expression(item, names, range, document));
    }
    return AttributeValue::AffineMap{intern_affine_map(document, std::move(map), range)};
  }
  IntegerSetValue set{{}, dimension_count, symbol_count};
  set.constraints.reserve(items.size());
  for (const std::string_view item : items) {
    set.constraints.push_back(lower_integer_constraint(item, names, range, document));
  }
  return AttributeValue::IntegerSet{intern_integer_set(document, std::move(set), range)};
}

AttributeValue lower_affine_attribute(std::string_view text, source::TextRange range,
                                      Document& document, LoweringCaches* caches) {
  if (caches == nullptr) {
    return lower_affine_attribute(text, range, document);
  }
  // The hash is computed once and serves both the lookup and the later store.
  const std::uint64_t hash = SpellingCache<AffineReference>::hash_of(text);
  if (const auto known = caches->affine.find(hash, text)) {
    // Maps and sets share one cache, so the stored flag decides which index type the plain number
    // is turned back into.
    if (known->is_set) {
      return AttributeValue::IntegerSet{{known->owner, IntegerSetIndex(known->index)}};
    }
    return AttributeValue::AffineMap{{known->owner, AffineMapIndex(known->index)}};
  }
  const std::size_t diagnostics_before = document.diagnostics.size();
  AttributeValue value = lower_affine_attribute(text, range, document);
  // A hit reports nothing, so a text that gave diagnostics must not be remembered: its next use,
  // at another range, would go unreported. This also keeps out the handle of a full table.
  if (document.diagnostics.size() == diagnostics_before) {
    if (const auto* map = value.get_if<AttributeValue::AffineMap>()) {
      caches->affine.remember(hash, text, {map->map.owner, map->map.index.value(), false});
    } else if (const auto* set = value.get_if<AttributeValue::IntegerSet>()) {
      caches->affine.remember(hash, text, {set->set.owner, set->set.index.value(), true});
    }
  }
  return value;
}

AffineExprId lower_affine_expression(std::string_view text, const AffineNames& names,
                                     source::TextRange range, Document& document) {
  AffineExpressionParser parser(tokenize_affine_expression(text), names, range, document);
  const ParsedAffineExpr result = parser.expression(0);
  // Depth is checked first because a parse that ended that way may leave tokens behind, and it
  // already has its diagnostic. Otherwise leftover tokens mean that the text is more than one
  // expression, and the parsed part is dropped for an invalid one.
  if (parser.too_deep() || parser.at_end()) {
    return result.id;
  }
  const DiagnosticId diagnostic = push_diagnostic(
      document, Kind::Affine, range, std::format("malformed affine expression `{}`", trim(text)));
  return intern_affine_expression(document, AffineExprValue::Invalid{diagnostic}, range);
}

IntegerSetConstraint lower_integer_constraint(std::string_view text, const AffineNames& names,
                                              source::TextRange range, Document& document) {
  std::size_t depth = 0;
  std::optional<std::size_t> at;
  // Finds the first comparison character outside parentheses. An unmatched closing parenthesis
  // leaves the depth at 0 instead of wrapping it, so the search goes on at the top level.
  for (std::size_t i = 0; i < text.size() && !at; ++i) {
    const char c = text[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      depth = depth == 0 ? 0 : depth - 1;
    } else if (depth == 0 && (c == '<' || c == '=' || c == '>')) {
      at = i;
    }
  }
  IntegerSetConstraint constraint;
  std::string_view lhs = text;
  std::string_view rhs;
  // Without an operator the whole text stays the left side and the right side is empty.
  if (!at) {
    constraint.relation = ConstraintRelation::invalid(
        push_diagnostic(document, Kind::Affine, range,
                        std::format("missing affine constraint operator in `{}`", text)));
  } else if (*at + 1 < text.size() && text[*at + 1] == '=') {
    // The character found decides the relation, as the second is `=` in all three. In `d0 >= 0` it
    // is at 3, so the sides are `d0 ` and the text from 5, ` 0`.
    const char c = text[*at];
    constraint.relation = c == '<'   ? ConstraintRelation::less_equal()
                          : c == '=' ? ConstraintRelation::equal()
                                     : ConstraintRelation::greater_equal();
    lhs = text.substr(0, *at);
    rhs = text.substr(*at + 2);
  } else {
    // A comparison character not followed by `=` is one character wide: `d0 < 4` is cut at 3 and
    // its right side starts at 4.
    constraint.relation = ConstraintRelation::invalid(
        push_diagnostic(document, Kind::Affine, range,
                        std::format("invalid affine constraint operator in `{}`", text)));
    lhs = text.substr(0, *at);
    rhs = text.substr(*at + 1);
  }
  // Both sides are lowered even when the relation is invalid, so problems inside them are reported
  // too.
  constraint.lhs = lower_affine_expression(lhs, names, range, document);
  constraint.rhs = lower_affine_expression(rhs, names, range, document);
  return constraint;
}

std::vector<std::string> parse_affine_names(std::string_view text, std::string_view role,
                                            source::TextRange range, Document& document) {
  std::vector<std::string> names;
  // The views point into the text, not into the names vector, whose strings may move as it grows.
  std::unordered_set<std::string_view> seen;
  std::size_t start = 0;
  // After the last name the comma position is the text's size, and the start then lies one past
  // it, which ends the loop. An empty text takes one pass and adds nothing.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view name = trim(text.substr(start, comma - start));
    start = comma + 1;
    // Empty pieces are skipped without a report, so `d0,,d1` and `d0, d1,` both give two names.
    if (name.empty()) {
      continue;
    }
    if (!is_affine_identifier(name)) {
      push_diagnostic(document, Kind::Affine, range,
                      std::format("malformed affine {} identifier `{}`", role, name));
    }
    if (!seen.insert(name).second) {
      push_diagnostic(document, Kind::DuplicateDefinition, range,
                      std::format("duplicate affine {} identifier `{}`", role, name));
    }
    // A refused name still takes its place, so the names after it keep their positions and the
    // count matches the list: `d0, d0` counts as two dimensions.
    names.emplace_back(name);
  }
  return names;
}

std::vector<std::string_view> split_affine_items(std::string_view text) {
  std::vector<std::string_view> items;
  std::size_t depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') {
      ++depth;
    } else if (text[i] == ')') {
      depth = depth == 0 ? 0 : depth - 1;
    } else if (text[i] == ',' && depth == 0) {
      // Empty items are kept, unlike empty names, so that the lowering of each item can report
      // them. `(a, b), c` gives `(a, b)` and `c`.
      items.push_back(trim(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  // The last item has no comma behind it, so n commas outside parentheses give n + 1 items.
  items.push_back(trim(text.substr(start)));
  return items;
}

AttributeValue invalid_affine_attribute(AffineForm form, source::TextRange range,
                                        Document& document, std::string message) {
  const DiagnosticId first = push_diagnostic(document, Kind::Affine, range, message);
  const AffineExprId lhs =
      intern_affine_expression(document, AffineExprValue::Invalid{first}, range);
  if (form == AffineForm::Map) {
    return AttributeValue::AffineMap{intern_affine_map(document, {{lhs}, 0, 0}, range)};
  }
  // Each sentinel of a set refers to a diagnostic of its own. A map has returned by now and
  // reports the message once.
  const DiagnosticId relation = push_diagnostic(document, Kind::Affine, range, message);
  const DiagnosticId third = push_diagnostic(document, Kind::Affine, range, std::move(message));
  const AffineExprId rhs =
      intern_affine_expression(document, AffineExprValue::Invalid{third}, range);
  IntegerSetValue set{{{ConstraintRelation::invalid(relation), lhs, rhs}}, 0, 0};
  return AttributeValue::IntegerSet{intern_integer_set(document, std::move(set), range)};
}

}  // namespace kavrel::semantic::values::affine
