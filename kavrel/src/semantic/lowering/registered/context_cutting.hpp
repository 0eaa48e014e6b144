#pragma once
// Cutting the pieces of one operation node out of the syntax tree into a
// RegisteredLoweringContext. Texts are views of the source without its
// comments, escaped where its bytes are not UTF-8 (values::SourceText).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "representation/syntax_tree.hpp"
#include "semantic/lowering/registered/registered_lowering_context.hpp"
#include "semantic/lowering/values/source_text.hpp"

namespace kavrel::semantic::lowering {

// Cuts the pieces of operation nodes of one tree. The cheap pieces come
// first; the pieces that walk the operation's tokens or its whole subtree
// are cut when a lowering reads them.
class ContextCutter {
 public:
  ContextCutter(const representation::SyntaxTree& tree, const values::SourceText& source)
      : tree_(tree), source_(source) {}

  // Clears the context and cuts `text`, `text_without_location` and
  // `name`; false (nothing to lower) for a node outside the tree, without
  // tokens, with tokens past the token array, or without a name.
  bool cut_name(representation::NodeId node, RegisteredLoweringContext& context) const;
  // `arguments`, `function_type`, `constant_values`, the three counts, and
  // `text_without_location` once more when the node has a location.
  void cut_children(representation::NodeId node, RegisteredLoweringContext& context) const;
  // Both of the above.
  bool cut(representation::NodeId node, RegisteredLoweringContext& context) const;
  // `symbol`.
  void cut_symbol(representation::NodeId node, RegisteredLoweringContext& context) const;
  // `visibility` and `function_result`.
  void cut_signature(representation::NodeId node, RegisteredLoweringContext& context) const;
  // `function_types`: the FunctionType nodes of a format's type directives.
  void cut_function_types(representation::NodeId node, RegisteredLoweringContext& context) const;
  // `clause_tokens`.
  void cut_clause_tokens(representation::NodeId node, RegisteredLoweringContext& context) const;
  // `arrow_result_types` and `arrow_results`: the type nodes after the first
  // `->` among the node's own tokens, in or out of parentheses, separated by
  // commas.
  void cut_arrow_results(representation::NodeId node, RegisteredLoweringContext& context) const;

 private:
  // The text of a node with tokens; empty otherwise.
  std::string_view node_text(representation::NodeId node) const;
  std::string_view range_text(std::optional<source::TextRange> range) const;
  // A BlockArgument node's text with its first dictionary and location.
  RegisteredArgument cut_argument(representation::NodeId argument) const;

  const representation::SyntaxTree& tree_;
  const values::SourceText& source_;
};

// The size of a result group: the decimal digits of its ResultNumber text
// (every other byte skipped), 1 without any; saturates at SIZE_MAX.
std::size_t result_group_size(std::string_view number_text);

}  // namespace kavrel::semantic::lowering
