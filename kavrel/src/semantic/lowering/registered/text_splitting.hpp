#pragma once
// The text cuts that registered lowerings make in an operation's text: by
// delimiter matching and top-level splitting over borrowed text, with
// string literals passed over. These rules treat `>` differently from the
// value-spelling scanners: each function says how.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrel::semantic::lowering {

// The offset of the `closer` that balances the first `opener` at or after
// `start`: every opener adds a level, a closer at level 1 is the answer and
// any other closer drops a level (below 0 too). None without it.
std::optional<std::size_t> matching_delimiter(std::string_view text, std::size_t start,
                                              char opener, char closer);

// The trimmed pieces between commas at depth 0; `(<[{` open a level,
// `)]}` close one and `>` closes one only above depth 0 (so the arrow's
// `>` keeps the balance). A piece ended by a comma is kept even when
// empty; the last piece only when it is not.
std::vector<std::string_view> split_top_level(std::string_view text);

// The untrimmed texts before and after the first keyword `to` at depth 0,
// with blanks on both sides of it; `(<[{` open a level, `)]}` and a `>`
// that does not end an arrow close one.
std::optional<std::pair<std::string_view, std::string_view>> split_top_level_to(
    std::string_view text);

// The offset and text (braces included) of the first attribute dictionary
// at depth 0: `(<[` open a level and `)>]` close one, never below 0, and
// braces count too while above depth 0. None without its closer.
std::optional<std::pair<std::size_t, std::string_view>> top_level_attribute(std::string_view text);

// The text inside the parentheses of the first clause `word(...)` at depth
// 0, where `(<[{` open a level and `)]}` and a `>` that does not end an
// arrow close one: `outs(%b : T)` gives `%b : T`. Blanks may stand before
// the `(`; the word is no part of a longer name. None without such a
// clause or without its `)`.
std::optional<std::string_view> top_level_clause(std::string_view text, std::string_view word);

// How the `>` of an arrow counts when looking for a colon at depth 0:
// never, or when the arrow stands outside every group, so that no colon
// after a function type at depth 0 is found, while one after a dictionary
// or type that holds a function type (`{t.x = (i32) -> i32} : i32`) is.
enum class ArrowBracket { Ignored, ClosesOutsideGroups };

// The offset of the last colon at depth 0, where `(<[{` open a level and
// `)>]}` close one, string literals are passed over, and the `>` of an
// arrow closes a level only when asked to; none without one. This is where
// a type follows its operation: a colon inside a type (`strided<[1],
// offset: ?>`), a dictionary or a string is not.
std::optional<std::size_t> last_top_level_colon(std::string_view text,
                                                ArrowBracket arrow = ArrowBracket::Ignored);

// The trimmed type of a block argument `%name: type {dictionary} loc(...)`:
// from its first colon to where the last copy of its dictionary begins,
// else to the first ` loc(`, else to the end. None without a colon.
std::optional<std::string_view> argument_type(std::string_view argument,
                                              std::optional<std::string_view> dictionary);

// A type list as it is when it begins with `(`, else inside parentheses.
std::string parenthesized(std::string_view types);

// One type as it is; any other number of types as `(a, b)`, `()` for none.
std::string type_list_text(std::span<const std::string> types);
std::string type_list_text(std::span<const std::string_view> types);

// Whether `count` copies of a text of `piece_bytes` bytes stay within what
// the lowering of one operation may spell: 64 bytes per byte of the
// operation's text, plus 4 KiB. Repeating one type for every operand or
// result grows with the square of the text otherwise, and a declared
// result count (`%r:4000000000`) is not bounded by the text at all.
bool repetition_fits(std::size_t count, std::size_t piece_bytes, std::size_t text_bytes);

// Appends `repeat` copies of `text` joined by ", ".
void append_repeated(std::string& out, std::string_view text, std::size_t repeat);

// Appends the texts joined by ", ".
void append_joined(std::string& out, std::span<const std::string> texts);
void append_joined(std::string& out, std::span<const std::string_view> texts);

}  // namespace kavrel::semantic::lowering
