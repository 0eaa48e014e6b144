#pragma once
// The scanners that cut value spellings: slices of the source text are
// taken apart by bracket matching and top-level splitting, never by a
// second grammar. Every cut falls on an ASCII byte, so the pieces of UTF-8
// text are UTF-8 again. Scanners never fail: malformed text only changes
// where it is cut, and the caller's checks report what is wrong.
//
// Nesting depth: `(`, `[`, `{` and `<` open a level, `)`, `]`, `}` and `>`
// close one, except the `>` of an arrow `->` and the `<` and `>` of the
// comparisons `<=` and `>=`. The depth may go negative after a stray
// closer; a position is at the top level when the depth there is 0.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::semantic::values {

// `text` with every white-space character removed.
std::string compact(std::string_view text);

// The name after the first `sigil`, as the lexer reads it: its digits when
// it starts with one, else its suffix-identifier bytes (letters, digits,
// `$._-`); possibly empty (a view into `text`); none without a sigil.
std::optional<std::string_view> first_identifier(std::string_view text, char sigil);

// The untrimmed text between `open` and `close` when the trimmed text
// begins with `open` and what follows ends with `close`.
std::optional<std::string_view> bracket_inner(std::string_view text, char open, char close);

// The offset in `text` (what follows an opening delimiter) of the closer
// that balances that opener, which is expected to be `close`; none when a
// closer of the wrong kind or the end comes first. String literals are
// passed over.
std::optional<std::size_t> matching_delimiter(std::string_view text, char open, char close);

// A type list: the trimmed pieces between top-level commas, after one pair
// of parentheses around the whole list is removed; empty for a blank list.
// String literals are passed over.
std::vector<std::string_view> split_types(std::string_view text);

// The trimmed pieces between top-level commas; never empty. String literals
// are passed over: a comma or bracket in one (a fused location's name, a
// tensor's string encoding) cuts nothing.
std::vector<std::string_view> split_top_level_commas(std::string_view text);

// The trimmed parts of a shape (`4x?x[8]xf32`): an `x` at the top level
// separates when the last non-blank byte before it is a digit, `*`, `?` or
// `]`. Never empty.
std::vector<std::string_view> split_top_level_x(std::string_view text);

// The trimmed entries of a dictionary body, cut at top-level commas outside
// string literals and `//` comments; empty for a blank body.
std::vector<std::string_view> split_dictionary_entries(std::string_view text);

struct DictionaryEntryText {
  // The key, decoded when written as a decodable string literal.
  std::string key;
  // Everything after the `=`, untrimmed; none without an `=`.
  std::optional<std::string_view> value;
};

// One dictionary entry, `key = value` or a bare `key`. Blanks and `//`
// comments before the key and between the key and the `=` are skipped.
DictionaryEntryText split_dictionary_entry(std::string_view text);

// The offset after the `>` that closes the body of a dialect attribute or
// type (`#dialect.name<...>`, `!dialect.name<...>`, read as the lexer
// reads it); the spelling's size when it has no body; none when its body is
// not closed.
std::optional<std::size_t> dialect_value_end(std::string_view spelling);

// The offset of the first `needle` in `text` that begins outside string
// literals and dialect bodies; npos when there is none.
std::size_t find_outside_literals(std::string_view text, std::string_view needle);

// The type spelling of one block argument (`%a : i32 loc(#l)` gives `i32`);
// "<invalid>" when the text has no `:`.
std::string_view argument_type(std::string_view text);

}  // namespace kavrel::semantic::values
