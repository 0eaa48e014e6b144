#pragma once
// The pieces of one custom operation that the registered lowerings read,
// cut out of the syntax tree as views of the source text.

#include <cstddef>
#include <optional>
#include <ranges>
#include <string_view>
#include <vector>

namespace kavrel::semantic::lowering {

// One block argument of an operation's own argument list, as in the
// `(%a: i32 {attr}, ...)` of a function-like operation.
struct RegisteredArgument {
  // The argument as written: name, colon, type, dictionary, location.
  std::string_view text;
  // Its first attribute dictionary, braces included.
  std::optional<std::string_view> attributes;
  // Its location, `loc(...)`.
  std::optional<std::string_view> location;
};

// What the lowerings of one operation read. Every text borrows the source
// and lives while the operation is being matched; the matching reuses one
// context for all operations, so the lists keep their storage.
struct RegisteredLoweringContext {
  // The BlockArgument children of the operation's BlockArgumentList children.
  std::vector<RegisteredArgument> arguments;
  // The FunctionType children of the operation and of its ArithConstantValue
  // children, in order: a format's type directives, not the function types
  // written inside dictionaries, regions or other types.
  std::vector<std::string_view> function_types;
  // The direct ArithConstantValue children, in order.
  std::vector<std::string_view> constant_values;
  // The whole operation, trailing location included.
  std::string_view text;
  // The operation up to its trailing location.
  std::string_view text_without_location;
  // The operation name, without enclosing double quotes.
  std::string_view name;
  // The tokens of the operation itself (not of its operands, dictionaries
  // or types) between its name and its first colon, trivia left out: the
  // keyword clauses and the commas between operands. The attribute of a
  // clause (`#ub.poison` of `<#ub.poison>`) stands as one token, its text.
  std::vector<std::string_view> clause_tokens;
  // The leading symbol reference with its `@`.
  std::optional<std::string_view> symbol;
  // A bare word between the name and the symbol, such as `private`.
  std::optional<std::string_view> visibility;
  // From the `->` after the argument list to the end of the result list.
  std::optional<std::string_view> function_result;
  // The first direct FunctionType child.
  std::optional<std::string_view> function_type;
  // Operand uses written in the Operand children.
  std::size_t operand_count = 0;
  // Results declared left of `=` (`%r:3` counts 3).
  std::size_t result_count = 0;
  // The FormatAlternative children: the index of the grammar that matched.
  std::size_t alternative = 0;
  // The types of the first result list written among the operation's own
  // tokens, `-> (i32)` before a region or `-> tensor<1xf32>` after one; a
  // list that holds anything but types ends at it.
  std::vector<std::string_view> arrow_result_types;
  // Whether such a list was written.
  bool arrow_results = false;
  // Whether every entry of the list is a type that `arrow_result_types`
  // holds (a function type among them is not counted).
  bool arrow_results_complete = false;

  // The text of each argument, in order.
  auto argument_texts() const {
    return arguments |
           std::views::transform([](const RegisteredArgument& argument) { return argument.text; });
  }

  // Empties every field, keeping the lists' storage.
  void clear();
};

}  // namespace kavrel::semantic::lowering
