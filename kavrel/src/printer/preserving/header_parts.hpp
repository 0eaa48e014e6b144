#pragma once
// The inherent attributes that the custom header of a module or function
// writes in its own syntax rather than in its attribute dictionary: a
// function's `@name`, visibility word, signature and the attributes of its
// arguments and results, a module's `@name`.

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace kavrel::printer {

// A function's header also writes the attributes of its arguments and
// results in its own syntax (`arg_attrs`, `res_attrs`), which no cut
// rewrites in place (a cut only takes out their dictionaries where they
// are removed): they come first, so that the parts a cut rewrites are the
// list's tail.
inline constexpr std::array<std::string_view, 5> FUNCTION_HEADER_NAMES{
    "arg_attrs", "res_attrs", "function_type", "sym_name", "sym_visibility"};
inline constexpr std::array<std::string_view, 1> MODULE_HEADER_NAMES{"sym_name"};

// The inherent attributes the custom header of the operation named
// `operation` writes outside its attribute dictionary; none for an
// operation that is no module or function.
constexpr std::span<const std::string_view> header_names(std::string_view operation) {
  if (operation == "func.func") {
    return FUNCTION_HEADER_NAMES;
  }
  if (operation == "builtin.module") {
    return MODULE_HEADER_NAMES;
  }
  return {};
}

// Of those, the parts a cut of the header rewrites in place (a function's
// name, visibility and signature, a module's name).
constexpr std::span<const std::string_view> header_parts(std::string_view operation) {
  const auto names = header_names(operation);
  return operation == "func.func" ? names.subspan(2) : names;
}

constexpr bool is_header_part(std::span<const std::string_view> parts,
                              std::optional<std::string_view> name) {
  return name && std::ranges::find(parts, *name) != parts.end();
}

}  // namespace kavrel::printer
