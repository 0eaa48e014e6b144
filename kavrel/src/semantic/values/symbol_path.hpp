#pragma once
// Symbol paths (`@outer::@inner`, components bare or quoted) and the split
// of a function-type spelling at its top-level arrow.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrel::semantic::values {

// The component bare when it is a valid MLIR bare identifier (a letter or
// `_`, then letters, digits, `_`, `$` and `.`), else as a string literal.
std::string format_symbol_component(std::string_view component);

// The components joined by `::`, each preceded by `@` when `with_at` is set.
std::string format_symbol_path(std::span<const std::string> components, bool with_at);
std::string format_symbol_path(std::span<const std::string_view> components, bool with_at);

// The components of `@a::@b` (white space and comments allowed between the
// tokens, quoted components decoded to their bytes, which need not be
// UTF-8); none for any other text.
std::optional<std::vector<std::string>> parse_symbol_path(std::string_view text);

// The text before and after the first `->` outside every bracket pair and
// string literal, neither trimmed; none when there is no such arrow. The
// `>` of an arrow never closes a bracket.
std::optional<std::pair<std::string_view, std::string_view>> split_arrow(std::string_view text);

}  // namespace kavrel::semantic::values
