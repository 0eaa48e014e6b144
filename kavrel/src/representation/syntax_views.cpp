/*
 * Answers questions about a finished syntax tree through small views that pair a tree with a node
 * id and borrow the tree, which must outlive them. Parts that have nodes of their own, such as
 * operands or blocks, come back as ranges selected by node kind. Parts of an operation header,
 * such as the mnemonic or the visibility word, are found by scanning the operation's tokens and
 * comparing byte offsets. Those scans build on each other: the mnemonic bounds the search for the
 * symbol, and both bound the visibility word.
 */
#include "representation/syntax_views.hpp"

#include <cstdio>
#include <cstdlib>
#include <span>

#include "lexer/token.hpp"
#include "lexer/token_table.hpp"

namespace kavrel::parser::syntax {
namespace {

using lexer::Token;
using lexer::TokenKind;

// The operation node's own token run, trivia included; empty when the node or
// its run lies outside the tree.
lexer::TokenSpan token_run(const SyntaxTree& tree, NodeId node) {
  if (!tree.contains(node)) {
    return {};
  }
  const auto& flat = tree.node(node);
  auto tokens = tree.tokens();
  // The start is compared first so that the subtraction cannot wrap; adding the two 32-bit fields
  // instead could overflow and let a bad run through.
  if (flat.token_count == 0 || flat.first_token > tokens.size() ||
      flat.token_count > tokens.size() - flat.first_token) {
    return {};
  }
  return tokens.subspan(flat.first_token, flat.token_count);
}

std::optional<TextRange> range_of(const Token& token) { return TextRange{token.start, token.end}; }

// The first direct child of one of the kinds whose text range exists.
std::optional<TextRange> first_child_range(const SyntaxTree& tree, NodeId node, KindSet kinds) {
  for (NodeId child : tree.children(node)) {
    if (kinds.contains(tree.node(child).kind)) {
      // A node without tokens has no range, so the search moves on to the next matching child.
      if (auto range = tree.text_range(child)) {
        return range;
      }
    }
  }
  return std::nullopt;
}

std::optional<SyntaxNode> first_child(const SyntaxTree& tree, NodeId node, SyntaxKind kind) {
  for (NodeId child : children_of_kind(tree, node, kind)) {
    // Returns on the first pass of the loop; the loop only serves to handle an empty range.
    return SyntaxNode(tree, child);
  }
  return std::nullopt;
}

std::string_view token_text(std::string_view source, const Token& token) {
  // With both checks passed, start is at most source.size(), so substr cannot throw. A token that
  // does not fit the source reads as empty text and matches no keyword.
  if (token.end < token.start || token.end > source.size()) {
    return {};
  }
  return source.substr(token.start, token.end - token.start);
}

// The last significant token of the run that ends at or before `offset`.
std::optional<Token> last_significant_before(lexer::TokenSpan run, std::uint32_t offset) {
  std::optional<Token> found;
  for (const Token token : run) {
    // Tokens are in source order, so the first one ending past the offset ends the search.
    if (token.end > offset) {
      break;
    }
    if (!lexer::is_trivia(token.kind)) {
      found = token;
    }
  }
  return found;
}

// The start of the first direct child that ends the function header: a
// region, or a dictionary introduced by the word `attributes`.
std::optional<std::uint32_t> function_header_end(const SyntaxTree& tree, NodeId node,
                                                 lexer::TokenSpan run,
                                                 std::string_view source) {
  for (NodeId child : tree.children(node)) {
    SyntaxKind kind = tree.node(child).kind;
    if (kind != SyntaxKind::Region && kind != SyntaxKind::AttributeDict) {
      continue;
    }
    auto range = tree.text_range(child);
    if (!range) {
      continue;
    }
    if (kind == SyntaxKind::Region) {
      return range->start;
    }
    // A dictionary without the keyword before it does not end the header, and the loop goes on to
    // later children.
    const std::optional<Token> before = last_significant_before(run, range->start);
    if (before && token_text(source, *before) == "attributes") {
      return range->start;
    }
  }
  // Without a region or such a dictionary, as in a declaration with no body, the header reaches to
  // the end of the node.
  if (auto whole = tree.text_range(node)) {
    return whole->end;
  }
  return std::nullopt;
}

}  // namespace

KindPathIds children_of_kind(const SyntaxTree& tree, NodeId node, SyntaxKind kind) {
  return {tree.nodes(), node, {kind}};
}

SubtreeIds typed(const SyntaxTree& tree, SyntaxKind kind) {
  return {tree.nodes(), SyntaxTree::ROOT, KindSet{kind}};
}

SyntaxKind SyntaxNode::kind() const {
  // An id outside the tree has no kind to report, so the process stops here with a message.
  if (!tree_->contains(node_)) {
    std::fputs("borrowed syntax nodes always refer to an existing node\n", stderr);
    std::abort();
  }
  return tree_->node(node_).kind;
}

ViewRange<OperandUseSyntax, KindPathIds> SuccessorSyntax::arguments() const {
  return {tree(),
          {tree().nodes(), node(), {SyntaxKind::SuccessorArguments, SyntaxKind::OperandUse}}};
}

// The path goes through the label: a block without a BlockLabel yields no arguments.
ViewRange<BlockArgumentSyntax, KindPathIds> BlockSyntax::arguments() const {
  return {tree(),
          {tree().nodes(),
           node(),
           {SyntaxKind::BlockLabel, SyntaxKind::BlockArgumentList, SyntaxKind::BlockArgument}}};
}

ViewRange<BlockSyntax, KindPathIds> RegionSyntax::blocks() const {
  return {tree(), children_of_kind(tree(), node(), SyntaxKind::Block)};
}

ViewRange<ResultGroupSyntax, KindPathIds> OperationSyntax::results() const {
  return {tree(), {tree().nodes(), node(), {SyntaxKind::Result, SyntaxKind::ResultGroup}}};
}

ViewRange<OperandUseSyntax, KindPathIds> OperationSyntax::operands() const {
  return {tree(), {tree().nodes(), node(), {SyntaxKind::Operand, SyntaxKind::OperandUse}}};
}

ViewRange<SuccessorSyntax, KindPathIds> OperationSyntax::successors() const {
  return {tree(), {tree().nodes(), node(), {SyntaxKind::SuccessorList, SyntaxKind::Successor}}};
}

ViewRange<RegionSyntax, KindPathIds> OperationSyntax::regions() const {
  return {tree(), children_of_kind(tree(), node(), SyntaxKind::Region)};
}

ViewRange<BlockArgumentSyntax, KindPathIds> OperationSyntax::arguments() const {
  return {tree(),
          {tree().nodes(), node(), {SyntaxKind::BlockArgumentList, SyntaxKind::BlockArgument}}};
}

std::optional<SyntaxNode> OperationSyntax::attributes() const {
  return first_child(tree(), node(), SyntaxKind::AttributeDict);
}

std::optional<SyntaxNode> OperationSyntax::properties() const {
  return first_child(tree(), node(), SyntaxKind::PropertyDict);
}

std::optional<SyntaxNode> OperationSyntax::trailing_location() const {
  return first_child(tree(), node(), SyntaxKind::TrailingLocation);
}

// Skips an optional result list and takes the first significant token after it. For `%0 =
// arith.addi %a, %b` the run starts with a percent identifier, so the scan moves past the equal
// sign and returns the range of `arith.addi`. A quoted name is returned with its token's full
// range.
std::optional<TextRange> OperationSyntax::mnemonic_range() const {
  auto run = token_run(tree(), node());
  std::size_t at = 0;
  while (at < run.size() && lexer::is_trivia(run[at].kind)) {
    ++at;
  }
  if (at == run.size()) {
    return std::nullopt;
  }
  if (run[at].kind == TokenKind::PercentIdentifier) {
    std::size_t equal = at;
    while (equal < run.size() && run[equal].kind != TokenKind::Equal) {
      ++equal;
    }
    // Covers both a missing equal sign, where equal is run.size(), and one that is the last token.
    if (equal + 1 >= run.size()) {
      return std::nullopt;
    }
    at = equal + 1;
    while (at < run.size() && lexer::is_trivia(run[at].kind)) {
      ++at;
    }
    if (at == run.size()) {
      return std::nullopt;
    }
  }
  if (run[at].kind == TokenKind::String || run[at].kind == TokenKind::BareIdentifier) {
    return range_of(run[at]);
  }
  return std::nullopt;
}

// Prefers a direct SymbolReference child and otherwise looks for an at-identifier token between
// the mnemonic and the body.
std::optional<TextRange> OperationSyntax::leading_symbol_range() const {
  auto name = mnemonic_range();
  if (!name) {
    return std::nullopt;
  }
  if (auto symbol = first_child_range(tree(), node(), {SyntaxKind::SymbolReference})) {
    return symbol;
  }
  auto run = token_run(tree(), node());
  // The run is not empty here, because a mnemonic was found in it; back() relies on that.
  std::uint32_t limit = run.back().end;
  if (auto body =
          first_child_range(tree(), node(), {SyntaxKind::AttributeDict, SyntaxKind::Region})) {
    // The run also covers the tokens of nested nodes, so without this limit a symbol used inside
    // the dictionary or region could be taken for the operation's own.
    limit = body->start;
  }
  for (const Token token : run) {
    if (token.kind == TokenKind::AtIdentifier && token.start >= name->end && token.end <= limit) {
      return range_of(token);
    }
  }
  return std::nullopt;
}

// In `func.func private @f` the only bare identifier between the mnemonic and the symbol is
// `private`. The lower bound keeps the mnemonic itself from matching, and with nothing in between
// the result is none.
std::optional<TextRange> OperationSyntax::visibility_range() const {
  auto name = mnemonic_range();
  auto symbol = leading_symbol_range();
  if (!name || !symbol) {
    return std::nullopt;
  }
  for (const Token token : token_run(tree(), node())) {
    if (token.kind == TokenKind::BareIdentifier && token.start >= name->end &&
        token.end <= symbol->start) {
      return range_of(token);
    }
  }
  return std::nullopt;
}

// The range runs from the arrow to the last significant token of the header. In `func.func @f(%a:
// i32) -> i32 attributes {...}` the header ends where the dictionary starts, and the result is `->
// i32`.
std::optional<TextRange> OperationSyntax::function_result_range(std::string_view source) const {
  auto run = token_run(tree(), node());
  auto arguments = first_child_range(tree(), node(), {SyntaxKind::BlockArgumentList});
  if (run.empty() || !arguments) {
    return std::nullopt;
  }
  auto header_end = function_header_end(tree(), node(), run, source);
  if (!header_end) {
    return std::nullopt;
  }
  std::optional<std::uint32_t> arrow;
  for (const Token token : run) {
    // Starting after the argument list keeps out arrows inside argument types, such as `(i32) ->
    // i32`.
    if (token.kind == TokenKind::Arrow && token.start >= arguments->end &&
        token.end <= *header_end) {
      arrow = token.start;
      break;
    }
  }
  if (!arrow) {
    return std::nullopt;
  }
  std::optional<Token> last;
  std::optional<Token> before_last;
  for (const Token token : run) {
    if (lexer::is_trivia(token.kind) || token.start < *arrow || token.end > *header_end) {
      continue;
    }
    // Two tokens are remembered because the last one may turn out to be the keyword `attributes`,
    // which belongs to the dictionary and not to the result types.
    before_last = last;
    last = token;
  }
  if (last && token_text(source, *last) == "attributes") {
    last = before_last;
  }
  if (!last || last->end < *arrow) {
    return std::nullopt;
  }
  return TextRange{*arrow, last->end};
}

// Searches the whole tree from the root, so operations nested in regions are included, unlike the
// views above that start at their own node.
ViewRange<OperationSyntax, SubtreeIds> FileSyntax::operations() const {
  return {tree(), {tree().nodes(), SyntaxTree::ROOT, OPERATION_KINDS}};
}

ViewRange<RegionSyntax, SubtreeIds> FileSyntax::regions() const {
  return {tree(), typed(tree(), SyntaxKind::Region)};
}

}  // namespace kavrel::parser::syntax
