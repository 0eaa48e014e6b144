#pragma once
// The comments a text writes, as MLIR reads it: its line comments, and the
// `//` comments inside the body of a dialect value whose dialect mlir-opt
// registers (`!quant.uniform<i8:f32, // scale` and a line break), which
// the lexer keeps inside one DialectBody token. Source-preserving output
// must write both kinds again, as the source wrote them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lexer/token_table.hpp"
#include "source/source.hpp"

namespace kavrel::printer {

// The comments of the tokens of `text` from index `first` on, up to the
// first token that ends after `end`, in the order of the text.
std::vector<source::TextRange> token_comments(const lexer::TokenSpan& tokens,
                                              std::string_view text, std::size_t first,
                                              std::uint32_t end);

// The comments of a whole text, lexed here; none for a text too large to
// be a source.
std::vector<source::TextRange> text_comments(std::string_view text);

// The text without its comments, each taken out with the line break and
// blanks after it: a registered dialect reads its body alike without
// them. A value interned from a spelling with a comment in its body keeps
// that comment, which must not be written again where the value is
// printed a second time.
std::string without_comments(std::string_view text);

}  // namespace kavrel::printer
