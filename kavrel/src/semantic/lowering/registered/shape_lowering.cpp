/*
 * Turns the text of one custom operation into a function type, result types and attributes, all as
 * spellings. lower_operation_shape is the entry: it picks a routine by shape, and the typed shapes
 * cut the text after the operation name and after its last top-level colon, then spread the types
 * found there over the operands. Shapes with clauses or regions fall back to UNPARSED_TYPE where
 * the text gives no type. No state is kept between calls; what varies comes in through the
 * context, and a cut that fails gives nullopt. Before one type is repeated for a count of operands
 * or results, repetition_fits must accept the count.
 */
#include "semantic/lowering/registered/shape_lowering.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "dialect/region_form_clauses.hpp"
#include "semantic/lowering/registered/function_lowering.hpp"
#include "semantic/lowering/registered/text_splitting.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/values/symbol_path.hpp"
#include "semantic/values/text_scan.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::lowering {
namespace {

using dialect::OperationShape;
using values::split_arrow;
using values::split_types;
using values::trim;

// Copies the views into strings, so that a finished lowering does not borrow from the operation's
// text.
std::vector<std::string> owned(const std::vector<std::string_view>& texts) {
  return {texts.begin(), texts.end()};
}

// `left -> right` taken as written: the results are the types of `right`.
DeclarativeLowering written_function_type(std::string_view left, std::string_view right) {
  DeclarativeLowering lowering;
  lowering.result_types = owned(split_types(right));
  // The left side keeps its own spelling, parentheses or not; only the blanks around it are
  // dropped, so `(A, B) -> C` stays `(A, B) -> C` with the one result type C.
  lowering.function_type = std::string(trim(left));
  lowering.function_type += " -> ";
  lowering.function_type += trim(right);
  return lowering;
}

// `(inputs) -> results` from the operand types and result types.
DeclarativeLowering typed_lowering(std::string inputs, std::vector<std::string> results) {
  DeclarativeLowering lowering;
  lowering.function_type = "(";
  lowering.function_type += inputs;
  lowering.function_type += ") -> ";
  // One result is spelled bare and any other number in parentheses: `(A) -> B`, `(A) -> (B, C)`,
  // `(A) -> ()`.
  lowering.function_type += type_list_text(results);
  lowering.result_types = std::move(results);
  return lowering;
}

// Takes a written function type first. Without one, a conversion or a bound result means that the
// operands share the type clause, so the work passes to lower_typed_operands; otherwise the clause
// lists the operand types and there are no results. `d.op %a, %b : T, U` gives `(T, U) -> ()`.
std::optional<DeclarativeLowering> variadic_operands(std::string_view name,
                                                     const RegisteredLoweringContext& context) {
  const auto clause = type_clause_after(context.text_without_location, name);
  if (!clause) {
    return std::nullopt;
  }
  const std::string_view types = trim(clause->types);
  if (const auto arrow = split_arrow(types)) {
    return written_function_type(arrow->first, arrow->second);
  }
  // `rest` is a view into the same text and starts right after the name, so the pointer distance
  // less the name's length is the name's offset. In `%r = d.op %a : T` the rest starts at 9, the
  // name at 5, and the text before it is `%r = `.
  const auto name_at = static_cast<std::size_t>(clause->rest.data() -
                                                context.text_without_location.data()) -
                       name.size();
  const std::string_view before_name = context.text_without_location.substr(0, name_at);
  // An `=` before the name shows that results are bound, which the plain list form below cannot
  // express.
  if (split_top_level_to(types) || before_name.find('=') != std::string_view::npos) {
    // The operand count is taken from the `%` signs after the name, not from the context: `%r =
    // d.op %a, %b : T` counts 2 and gives `(T, T) -> T`.
    const auto operands = static_cast<std::size_t>(std::ranges::count(clause->rest, '%'));
    return lower_typed_operands(name, context.text_without_location, operands);
  }
  DeclarativeLowering lowering;
  lowering.function_type = parenthesized(types);
  lowering.function_type += " -> ()";
  return lowering;
}

// Builds a constant without operands: the type after the last colon is its only result, and the
// value becomes the attribute `value`. For `arith.constant 42 : i32` that is `() -> i32` with the
// value `42`.
std::optional<DeclarativeLowering> literal_attribute(std::string_view name,
                                                     const RegisteredLoweringContext& context) {
  const auto after = text_after_name(context.text_without_location, name);
  if (!after || context.constant_values.empty()) {
    return std::nullopt;
  }
  const std::string_view rest = trim(*after);
  const auto colon = last_top_level_colon(rest);
  if (!colon) {
    return std::nullopt;
  }
  // The value has two sources. A spelling that starts with one of the three keywords below and `<`
  // is kept as the context gives it; for the rest, the value is read again from the text between
  // the name and the colon.
  std::string_view value = trim(context.constant_values.front());
  const std::size_t angle = value.find('<');
  const std::string_view keyword =
      angle == std::string_view::npos ? std::string_view() : trim(value.substr(0, angle));
  if (keyword != "dense" && keyword != "sparse" && keyword != "dense_resource") {
    value = rest.substr(0, *colon);
    // A dictionary written after the value is cut off with what follows it: `5 {k = 1} : i32`
    // gives the value `5`.
    if (const auto dictionary = top_level_attribute(value)) {
      value = value.substr(0, dictionary->first);
    }
    value = trim(value);
  }
  const std::string_view type = trim(rest.substr(*colon + 1));
  DeclarativeLowering lowering;
  lowering.result_types.emplace_back(type);
  lowering.function_type = "() -> ";
  lowering.function_type += type;
  lowering.attributes.emplace_back("value", std::string(value));
  return lowering;
}

// The types after the name's last colon, spread over the operands and
// results.
std::optional<DeclarativeLowering> clause_types(std::string_view name,
                                                const RegisteredLoweringContext& context) {
  const auto clause = type_clause_after(context.text_without_location, name);
  if (!clause) {
    return std::nullopt;
  }
  const std::string_view types = trim(clause->types);
  const std::size_t count = context.operand_count;
  const std::size_t text_bytes = context.text.size();
  // `A to B` gives each operand the type A and the single result the type B, so a cast of one
  // operand becomes `(A) -> B`. The size test uses the untrimmed piece, which is never shorter
  // than the one repeated.
  if (const auto conversion = split_top_level_to(types)) {
    if (!repetition_fits(count, conversion->first.size(), text_bytes)) {
      return std::nullopt;
    }
    std::string inputs;
    append_repeated(inputs, trim(conversion->first), count);
    return typed_lowering(std::move(inputs), {std::string(trim(conversion->second))});
  }
  const std::vector<std::string_view> listed = split_types(types);
  if (listed.empty()) {
    return std::nullopt;
  }
  // The last type listed does double duty: it fills in for operands without a type of their own,
  // and it is the result unless there is one type per operand.
  const std::string_view last = listed.back();
  if (!repetition_fits(count, last.size(), text_bytes)) {
    return std::nullopt;
  }
  std::string inputs;
  // Two types for three operands: the first operand takes the first type and the other two the
  // second, so `T, U` gives `(T, U, U) -> U`. This case must come before the next one, which would
  // also accept it and give U to all three.
  if (listed.size() == 2 && count == 3) {
    inputs = std::string(listed[0]) + ", " + std::string(listed[1]) + ", " + std::string(listed[1]);
  } else if (listed.size() == 1 || listed.size() != count) {
    append_repeated(inputs, last, count);
  } else {
    append_joined(inputs, listed);
  }
  std::vector<std::string> results;
  // Several types that match the operands one to one are also the results: `A, B` on two operands
  // gives `(A, B) -> (A, B)`. A single type on a single operand takes the other branch, with the
  // same outcome, `(T) -> T`.
  if (listed.size() == count && count != 1) {
    results = owned(listed);
  } else {
    results.emplace_back(last);
  }
  return typed_lowering(std::move(inputs), std::move(results));
}

// Text without an arrow is no function type and gives no lowering.
std::optional<DeclarativeLowering> given_function_type(std::string_view function_type) {
  const auto arrow = split_arrow(function_type);
  if (!arrow) {
    return std::nullopt;
  }
  return written_function_type(arrow->first, arrow->second);
}

// Operands and results whose types the text does not give.
std::optional<DeclarativeLowering> untyped_lowering(const RegisteredLoweringContext& context) {
  // Both counts are tested, because the result count may be declared as a number that the length
  // of the text does not bound.
  if (!repetition_fits(context.operand_count, UNPARSED_TYPE.size(), context.text.size()) ||
      !repetition_fits(context.result_count, UNPARSED_TYPE.size(), context.text.size())) {
    return std::nullopt;
  }
  // Two operands and one result give a list of two UNPARSED_TYPE inputs and one bare UNPARSED_TYPE
  // result, so the counts stay right even where the types are unknown.
  std::string inputs;
  append_repeated(inputs, UNPARSED_TYPE, context.operand_count);
  return typed_lowering(std::move(inputs), std::vector<std::string>(context.result_count,
                                                                    std::string(UNPARSED_TYPE)));
}

// Tries the sources from the most to the least exact: a function type already found by the
// context, an arrow in the text, then the types after the last colon. Only the last two depend on
// how the operation itself is written.
std::optional<DeclarativeLowering> operand_clauses(std::string_view name,
                                                   const RegisteredLoweringContext& context) {
  if (context.function_type) {
    return given_function_type(*context.function_type);
  }
  if (const auto arrow = split_arrow(context.text_without_location)) {
    if (!repetition_fits(context.operand_count, UNPARSED_TYPE.size(), context.text.size())) {
      return std::nullopt;
    }
    // The results' types end where the operation's attribute dictionary
    // follows them.
    std::string_view types = arrow->second;
    // The dictionary has to go before the split, or its text would be read along with the result
    // types: `-> A {k = 1}` leaves only `A`.
    if (const auto dictionary = top_level_attribute(types)) {
      types = types.substr(0, dictionary->first);
    }
    std::vector<std::string> results = owned(split_types(types));
    std::string inputs;
    // The arrow gives result types only, so the operands keep their number and get UNPARSED_TYPE.
    append_repeated(inputs, UNPARSED_TYPE, context.operand_count);
    return typed_lowering(std::move(inputs), std::move(results));
  }
  // A form without a type trailer writes its types only inside its clauses
  // (linalg.fill on memrefs) or lets its results take them from its operands
  // (linalg.transpose on tensors): none is known here.
  if (!type_clause_after(context.text_without_location, name)) {
    return untyped_lowering(context);
  }
  return clause_types(name, context);
}

// Whether the result list written among the operation's own tokens gives
// its results' types. For an operation whose form upstream defines, the
// list says what the results are: a count that differs from the names
// bound to them is a mismatch that lowering reports, and names left out
// (`scf.if %c -> (i32) {`) leave the results unused; where only such a list
// gives results, none written means none. Elsewhere the list counts only
// when it names each result: which of several results a shorter list would
// give is not known.
bool gives_result_types(const RegisteredLoweringContext& context) {
  const auto& results = context.arrow_result_types;
  const dialect::RegionFormClauses form = dialect::region_form_clauses(context.name);
  // No list was written, so the answer depends on the form alone: true lets region_clauses go on
  // with the context's list, false sends it to untyped_lowering.
  if (!context.arrow_results) {
    return form.listed_results;
  }
  if (form.known) {
    return context.arrow_results_complete;
  }
  // With two results bound and only one type listed, 1 is not 2, so the list is dropped and both
  // results become UNPARSED_TYPE.
  return !results.empty() && results.size() == context.result_count;
}

// A function type found by the context wins. Otherwise the operands are UNPARSED_TYPE, and the
// results come from the written list when gives_result_types accepts it.
std::optional<DeclarativeLowering> region_clauses(const RegisteredLoweringContext& context) {
  if (context.function_type) {
    return given_function_type(*context.function_type);
  }
  // Too many operands also lead to untyped_lowering, which makes the same test on the operand
  // count and so gives no lowering.
  if (!gives_result_types(context) ||
      !repetition_fits(context.operand_count, UNPARSED_TYPE.size(), context.text.size())) {
    return untyped_lowering(context);
  }
  std::string inputs;
  append_repeated(inputs, UNPARSED_TYPE, context.operand_count);
  return typed_lowering(std::move(inputs), owned(context.arrow_result_types));
}

// Passes an absent lowering through, so that the function and call routines can be returned
// directly from the dispatch.
std::optional<DeclarativeLowering> to_declarative(std::optional<RegisteredLowering> lowering) {
  if (!lowering) {
    return std::nullopt;
  }
  // The qualified name looks up the function declared in the enclosing namespace, not this wrapper
  // of the same name. The value is moved out, as the optional is not used again.
  return lowering::to_declarative(*std::move(lowering));
}

// Lowers the call, then stores its target under the attribute name `call_target` when the caller
// gives one. Only the name changes; the spelling of the target is kept.
std::optional<DeclarativeLowering> call_like(const RegisteredLoweringContext& context,
                                             std::optional<std::string_view> call_target) {
  auto lowering = to_declarative(lower_call_like(context));
  if (lowering && call_target) {
    // The loop binds by reference because it edits the entry in place, and it stops at the first
    // `callee`. A lowering without that attribute is returned as it is.
    for (auto& [attribute, spelling] : lowering->attributes) {
      if (attribute == "callee") {
        attribute = std::string(*call_target);
        break;
      }
    }
  }
  return lowering;
}

}  // namespace

// The result is a view into `text`, which variadic_operands relies on to work out where the name
// stands.
std::optional<std::string_view> text_after_name(std::string_view text, std::string_view name) {
  const std::size_t at = text.find(name);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  return text.substr(at + name.size());
}

// The `>` of an arrow does not close a level here, so a function type after the colon comes back
// whole: ` %a : (A) -> B` gives ` (A) -> B`, blank included.
std::optional<std::string_view> type_clause(std::string_view rest) {
  const auto colon = last_top_level_colon(rest);
  if (!colon) {
    return std::nullopt;
  }
  return rest.substr(*colon + 1);
}

// Both cuts must succeed: a missing name and a missing colon give the same empty answer. The two
// views returned borrow `text`.
std::optional<NamedTypeClause> type_clause_after(std::string_view text, std::string_view name) {
  const auto rest = text_after_name(text, name);
  const auto types = rest ? type_clause(*rest) : std::nullopt;
  if (!types) {
    return std::nullopt;
  }
  return NamedTypeClause{*rest, *types};
}

// Handles three forms of clause, tried in this order: `A to B`, a type with an arrow, and a bare
// type. The operand count comes from the caller; the text is not checked against it.
std::optional<DeclarativeLowering> lower_typed_operands(std::string_view name,
                                                        std::string_view text,
                                                        std::size_t operand_count) {
  const auto clause = type_clause_after(text, name);
  if (!clause) {
    return std::nullopt;
  }
  std::string_view types = clause->types;
  // Cuts the clause at a `//` outside string literals, so that a trailing comment does not end up
  // in the type spelling.
  if (const std::size_t comment = values::find_outside_literals(types, "//");
      comment != std::string_view::npos) {
    types = types.substr(0, comment);
  }
  types = trim(types);
  // Every operand repeats a piece of the type clause at most.
  if (!repetition_fits(operand_count, types.size(), text.size())) {
    return std::nullopt;
  }
  // `%a : A to B` with one operand gives `(A) -> B`.
  if (const auto conversion = split_top_level_to(types)) {
    std::string inputs;
    append_repeated(inputs, trim(conversion->first), operand_count);
    return typed_lowering(std::move(inputs), {std::string(trim(conversion->second))});
  }
  if (const auto arrow = split_arrow(types)) {
    const std::string_view left = trim(arrow->first);
    DeclarativeLowering lowering;
    const std::vector<std::string_view> inputs = split_types(left);
    // A list in parentheses, or one that does not hold exactly one type, is kept as written. A
    // single bare type stands for each operand: `A -> B` with two operands gives `(A, A) -> B`.
    if (left.starts_with('(') || inputs.size() != 1) {
      lowering.function_type = std::string(left);
    } else {
      lowering.function_type = "(";
      append_repeated(lowering.function_type, inputs.front(), operand_count);
      lowering.function_type += ')';
    }
    lowering.function_type += " -> ";
    lowering.function_type += trim(arrow->second);
    lowering.result_types = owned(split_types(arrow->second));
    return lowering;
  }
  // A bare type serves the operands and the result alike: `T` with two operands gives `(T, T) ->
  // T`.
  std::string inputs;
  append_repeated(inputs, types, operand_count);
  return typed_lowering(std::move(inputs), {std::string(types)});
}

// Works for operations without results. `scf.condition(%c) %a, %b : A, B` has three operands, two
// of them typed; the clause becomes `(A, B)`, then `(i1, A, B) -> ()`.
std::optional<DeclarativeLowering> lower_optional_typed_operands(
    std::string_view name, const RegisteredLoweringContext& context) {
  const auto after = text_after_name(context.text_without_location, name);
  if (!after) {
    return std::nullopt;
  }
  // scf.condition's first operand, its condition, is an i1 that the text
  // does not type.
  const bool condition = name == "scf.condition" && context.operand_count > 0;
  const std::size_t typed = context.operand_count - (condition ? 1 : 0);
  DeclarativeLowering lowering;
  // Without typed operands no colon is looked for, so a text without a type clause is accepted
  // here.
  if (typed == 0) {
    lowering.function_type = condition ? "(i1)" : "()";
  } else {
    const std::string_view rest = trim(*after);
    // An arrow at depth 0 hides the colons after it at that level, so in `%a : A -> B : C` the
    // first colon is the one found.
    const auto colon =
        rest.empty() ? std::nullopt : last_top_level_colon(rest, ArrowBracket::ClosesOutsideGroups);
    if (!colon) {
      return std::nullopt;
    }
    lowering.function_type = parenthesized(trim(rest.substr(*colon + 1)));
    if (condition) {
      // Offset 1 lies just behind the `(` that parenthesized guarantees.
      lowering.function_type.insert(1, "i1, ");
    }
  }
  lowering.function_type += " -> ()";
  return lowering;
}

// The switch has a case for each shape and no default, so a compiler that warns about unhandled
// enumerators points here when a shape is added. `call_target` matters to the call-like shape
// alone.
std::optional<DeclarativeLowering> lower_operation_shape(
    OperationShape shape, std::string_view name, const RegisteredLoweringContext& context,
    std::optional<std::string_view> call_target) {
  switch (shape) {
    case OperationShape::FuncLike: return to_declarative(lower_func_like(context));
    case OperationShape::CallLike: return call_like(context, call_target);
    case OperationShape::BinaryOperands:
      // Binary and unary shapes fix the operand count at 2 and 1 instead of taking it from the
      // context.
      return lower_typed_operands(name, context.text_without_location, 2);
    // Both optional shapes share one routine: it searches for the last colon, so an attribute
    // written before the operands makes no difference.
    case OperationShape::OptionalTypedOperands:
    case OperationShape::AttrFirstOptionalTypedOperands:
      return lower_optional_typed_operands(name, context);
    case OperationShape::UnaryOperand:
      return lower_typed_operands(name, context.text_without_location, 1);
    case OperationShape::VariadicOperands: return variadic_operands(name, context);
    case OperationShape::LiteralAttribute: return literal_attribute(name, context);
    case OperationShape::OperandClauses: return operand_clauses(name, context);
    case OperationShape::RegionClauses: return region_clauses(context);
  }
  return std::nullopt;
}

}  // namespace kavrel::semantic::lowering
