#pragma once
// The result type spellings of an operation's written function type.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "representation/syntax_tree.hpp"

namespace kavrel::semantic::values {

// The spellings after the top-level arrow of the first FunctionType child
// of the operation node, split as a type list; empty when there is no such
// child, no arrow, or text that is not UTF-8.
std::vector<std::string> operation_output_types(const representation::SyntaxTree& tree,
                                                representation::NodeId operation,
                                                std::string_view source);
// The same spellings appended to `out` as views into `source`.
void append_operation_output_types(const representation::SyntaxTree& tree,
                                   representation::NodeId operation, std::string_view source,
                                   std::vector<std::string_view>& out);

// The first FunctionType child of the operation node.
std::optional<representation::NodeId> written_function_type(const representation::SyntaxTree& tree,
                                                            representation::NodeId operation);
// The spellings after the top-level arrow of a function type's text, split
// as a type list, appended to `out` as views into `written`; nothing
// without an arrow.
void append_function_results(std::string_view written, std::vector<std::string_view>& out);

}  // namespace kavrel::semantic::values
