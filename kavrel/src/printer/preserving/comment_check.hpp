#pragma once
// Whether the text that replaces a cut writes again every comment of the
// text it cuts. The document holds no comments, so a cut written anew from
// it loses those inside (after an argument of a function's header, in the
// dictionary of an operation written anew in generic form, in a property
// dictionary `<{...}>` taken out because it ends up empty): such output is
// refused, naming the operation and its line. What keeps its comments: a
// name or a token written alone, a dictionary rewritten in place, attribute
// or property dictionary (the comments around its entries; an entry
// removed or set anew takes its own text with it, the comments inside its
// value included), the text between
// two regions, a type or attribute that an operation printed anew keeps
// (source_value_texts.hpp: once, where it is first printed), and the
// blanks and comments that stand between an
// operation's own text and the `{` of the first region or the `}` of the
// last one it keeps (kept_trivia), written again where they stood. A block
// marked changed by hand (no edit marks one) is written anew whole, its
// comments with it.

#include <expected>
#include <optional>
#include <string_view>

#include "printer/preserving/preserve_error.hpp"
#include "printer/preserving/preserving_replacement.hpp"
#include "semantic/document.hpp"
#include "source/source.hpp"

namespace kavrel::printer {

// The blanks and comments of a cut that its text writes again as they
// stand: for an OpeningHead those before the `{` it ends with, for a
// ClosingTail those after the `}` it starts with; none for another kind,
// or where they hold no comment.
std::optional<source::TextRange> kept_trivia(const semantic::Document& document,
                                             const PreservingReplacement& replacement);

// Fails with DroppedComments when `text`, rendered for the replacement,
// does not write the comments of the cut (line comments and those inside
// registered dialect bodies, token_comments.hpp), each as written and in
// their order.
std::expected<void, PreserveError> check_kept_comments(const semantic::Document& document,
                                                       const PreservingReplacement& replacement,
                                                       std::string_view text);

}  // namespace kavrel::printer
