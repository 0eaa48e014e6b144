#pragma once
// The result type spellings of an operation's written function type.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "representation/syntax_tree.hpp"
#include "semantic/lowering/values/source_text.hpp"

namespace kavrel::semantic::values {

// A function type written with nothing after its arrow but followed by a
// bare word, as in `() -> none`: the range of that word, which the parser
// could not read as a type (`none` is no type it knows) and left outside
// the function type. The word stands for the type written there, so that
// lowering names it as an unsupported type. None for any other function
// type.
std::optional<source::TextRange> unread_result_type(const representation::SyntaxTree& tree,
                                                    representation::NodeId function_type,
                                                    const SourceText& source);

// The spellings after the top-level arrow of the first FunctionType child
// of the operation node, split as a type list, or the unread result type
// when there is one; empty when there is no such child or no arrow. `source` is the text the tree was parsed from;
// comments are not part of the spellings, and bytes that are not UTF-8 are
// escaped (SourceText).
std::vector<std::string> operation_output_types(const representation::SyntaxTree& tree,
                                                representation::NodeId operation,
                                                std::string_view source);
// The same spellings appended to `out` as views into `source`.
void append_operation_output_types(const representation::SyntaxTree& tree,
                                   representation::NodeId operation, const SourceText& source,
                                   std::vector<std::string_view>& out);

}  // namespace kavrel::semantic::values
