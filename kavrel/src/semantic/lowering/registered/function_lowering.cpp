/*
 * Builds the attribute texts and function types of function definitions and direct calls from
 * pieces already cut out of the source. For a definition, each argument is reduced to its bare
 * type and joined with the results into one signature text, while the dictionaries that were cut
 * away are gathered by position into separate lists. A call is simpler: its written function type
 * is split at the arrow and put together again. A missing or unreadable piece that the lowering
 * needs gives no lowering at all instead of a partial one.
 */
#include "semantic/lowering/registered/function_lowering.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "semantic/lowering/registered/text_splitting.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/values/string_literal.hpp"
#include "semantic/values/symbol_path.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::lowering {
namespace {

using values::trim;
using values::trim_start;

// A type written with an attribute dictionary after it, without the
// dictionary.
std::string_view without_dictionary(std::string_view text) {
  // The dictionary is given as a pair, its offset in the text and its own text, so keeping that
  // many characters drops it: `i32 {a}` has it at offset 4, and `i32 ` is then trimmed to `i32`.
  if (const auto dictionary = top_level_attribute(text)) {
    text = text.substr(0, dictionary->first);
  }
  return trim(text);
}

// The type of a signature argument: `%a: T {attrs} loc(...)` where the
// function has a body, `T {attrs} loc(...)` where it is a declaration. The
// location, whatever white space or comment stands before it, is cut off
// first.
std::optional<std::string_view> signature_argument_type(const RegisteredArgument& argument) {
  std::string_view written = argument.text;
  if (argument.location && !argument.location->empty()) {
    // The last occurrence is the one to cut: in `i32 {a = loc("x")} loc("x")` the first one
    // belongs to the dictionary and must stay until that is removed.
    if (const std::size_t location = written.rfind(*argument.location);
        location != std::string_view::npos) {
      written = written.substr(0, location);
    }
  }
  if (trim(written).starts_with('%')) {
    return argument_type(written, argument.attributes);
  }
  std::string_view type = written;
  // Searched from the end, since the dictionary comes after the type. Everything from it onwards
  // is dropped, so a location behind it needs no further step.
  const std::size_t dictionary = argument.attributes && !argument.attributes->empty()
                                     ? type.rfind(*argument.attributes)
                                     : std::string_view::npos;
  if (dictionary != std::string_view::npos) {
    // For `i32 {a}` with the attributes `{a}` the offset is 4 and the type left is `i32` after
    // trimming.
    type = type.substr(0, dictionary);
  } else if (const std::size_t location = type.find(" loc("); location != std::string_view::npos) {
    type = type.substr(0, location);
  }
  type = trim(type);
  return type.empty() ? std::nullopt : std::optional(type);
}

// Whether a dictionary text holds no entry: `{}`, `{ }`.
bool empty_dictionary(std::string_view dictionary) {
  // The size is tested first because front and back must not be called on an empty text, and the
  // substring below subtracts 2 from it.
  return dictionary.size() >= 2 && dictionary.front() == '{' && dictionary.back() == '}' &&
         trim(dictionary.substr(1, dictionary.size() - 2)).empty();
}

// The positional attribute list of the dictionaries, `{}` standing in for
// a piece written without one; none when no piece has an entry, as MLIR
// stores no list of empty dictionaries.
std::optional<std::string> positional_attributes(
    const std::vector<std::optional<std::string_view>>& dictionaries) {
  // A missing dictionary and an empty one count alike here, so `{}` written on every argument
  // still gives no list.
  bool any = false;
  for (const auto& dictionary : dictionaries) {
    any = any || (dictionary && !empty_dictionary(*dictionary));
  }
  if (!any) {
    return std::nullopt;
  }
  std::string list = "[";
  for (std::size_t i = 0; i < dictionaries.size(); ++i) {
    if (i > 0) {
      list += ", ";
    }
    // The entry's index is the argument or result number, so a gap has to be filled: no dictionary
    // followed by `{a}` gives `[{}, {a}]`.
    list += dictionaries[i] ? *dictionaries[i] : std::string_view("{}");
  }
  list += ']';
  return list;
}

// The result list of the signature: `()`, `(a, b)` or a single type.
std::optional<std::string> signature_results(std::optional<std::string_view> function_result) {
  if (!function_result) {
    return "()";
  }
  if (function_result->size() <= 1 || !function_result->starts_with("->")) {
    return std::nullopt;
  }
  const std::string_view after = trim_start(function_result->substr(2));
  if (!after.starts_with('(')) {
    // One result; its type may hold blanks (`memref<4xf32, strided<[1]>>`),
    // so it runs to the end of the result text.
    return std::string(without_dictionary(after));
  }
  // Given `(i32 {a}, f32)` the closer is at 13, the pieces between are `i32 {a}` and ` f32`, and
  // the list becomes `(i32, f32)`. Text behind the closer is not read.
  const auto closer = matching_delimiter(after, 0, '(', ')');
  if (!closer) {
    return std::nullopt;
  }
  std::string results = "(";
  bool first = true;
  for (const std::string_view piece : split_top_level(after.substr(1, *closer - 1))) {
    if (!first) {
      results += ", ";
    }
    first = false;
    results += without_dictionary(piece);
  }
  results += ')';
  return results;
}

// The dictionaries of the result pieces, for `res_attrs`.
std::vector<std::optional<std::string_view>> result_dictionaries(std::string_view function_result) {
  // Dropping two characters unchecked relies on lower_func_like calling signature_results first,
  // which gives up on a text that does not start with `->`.
  std::string_view results = trim(function_result.substr(2));
  if (results.size() >= 2 && results.starts_with('(') && results.ends_with(')')) {
    results = results.substr(1, results.size() - 2);
  }
  std::vector<std::optional<std::string_view>> dictionaries;
  for (const std::string_view piece : split_top_level(results)) {
    const auto dictionary = top_level_attribute(piece);
    // A result without a dictionary still takes its place in the list, so that later results keep
    // their numbers.
    dictionaries.push_back(dictionary ? std::optional(dictionary->second) : std::nullopt);
  }
  return dictionaries;
}

}  // namespace

// The `@` is dropped and the name quoted again, so `@main` gives `"main"`. A nested path such as
// `@a::@b` has two segments and is returned unchanged.
std::string symbol_name_spelling(std::string_view symbol) {
  const auto segments = values::parse_symbol_path(symbol);
  if (!segments || segments->size() != 1) {
    return std::string(symbol);
  }
  return values::quote_mlir_string(segments->front());
}

std::optional<RegisteredLowering> lower_func_like(const RegisteredLoweringContext& context) {
  if (!context.symbol) {
    return std::nullopt;
  }
  std::string signature = "(";
  std::vector<std::optional<std::string_view>> argument_dictionaries;
  argument_dictionaries.reserve(context.arguments.size());
  for (std::size_t i = 0; i < context.arguments.size(); ++i) {
    const RegisteredArgument& argument = context.arguments[i];
    const auto type = signature_argument_type(argument);
    if (!type) {
      return std::nullopt;
    }
    if (i > 0) {
      signature += ", ";
    }
    signature += *type;
    // Pushed even when absent, so that this list stays as long as the argument list and positions
    // agree.
    argument_dictionaries.push_back(argument.attributes);
  }
  const auto results = signature_results(context.function_result);
  if (!results) {
    return std::nullopt;
  }
  signature += ") -> ";
  signature += *results;

  RegisteredLowering lowering;
  lowering.function_type = "() -> ()";
  lowering.attributes.emplace_back("sym_name", symbol_name_spelling(*context.symbol));
  lowering.attributes.emplace_back("function_type", std::move(signature));
  // Any other bare word before the symbol is left out of the attributes, and the function is
  // lowered without it.
  if (context.visibility &&
      (*context.visibility == "private" || *context.visibility == "public" ||
       *context.visibility == "nested")) {
    lowering.attributes.emplace_back("sym_visibility", "\"" + std::string(*context.visibility) + "\"");
  }
  if (auto arguments = positional_attributes(argument_dictionaries)) {
    lowering.attributes.emplace_back("arg_attrs", *std::move(arguments));
  }
  // Without a written result there is no text to cut dictionaries from, and the signature already
  // ends in `()`.
  if (context.function_result) {
    if (auto results_attributes =
            positional_attributes(result_dictionaries(*context.function_result))) {
      lowering.attributes.emplace_back("res_attrs", *std::move(results_attributes));
    }
  }
  return lowering;
}

std::optional<RegisteredLowering> lower_call_like(const RegisteredLoweringContext& context) {
  if (!context.symbol || !context.function_type) {
    return std::nullopt;
  }
  const auto arrow = values::split_arrow(*context.function_type);
  if (!arrow) {
    return std::nullopt;
  }
  RegisteredLowering lowering;
  // Each result type also goes into the lowering as its own entry, besides the joined function
  // type below.
  for (const std::string_view type : values::split_types(arrow->second)) {
    lowering.result_types.emplace_back(type);
  }
  // Rebuilding the text gives the arrow one blank on each side however it was written:
  // `(i32)->i32` becomes `(i32) -> i32`.
  lowering.function_type = std::string(trim(arrow->first));
  lowering.function_type += " -> ";
  lowering.function_type += trim(arrow->second);
  // The callee keeps its `@` as a symbol reference, unlike `sym_name`, which is stored as a
  // string.
  lowering.attributes.emplace_back("callee", std::string(*context.symbol));
  return lowering;
}

}  // namespace kavrel::semantic::lowering
