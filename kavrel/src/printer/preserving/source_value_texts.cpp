/*
 * Collects the source spellings of one operation's types and attributes, then hands them out in
 * place of canonical text. The constructor walks the operation's syntax nodes once and stores each
 * accepted text as a range plus a slice of one shared token array. A later `take` lexes the
 * canonical text with the same lexer, compares it token by token with the stored texts in node
 * order, and returns the first match as a view into the source. Taking a text with a comment
 * changes what later calls can return, so the order of calls matters.
 */
#include "printer/preserving/source_value_texts.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "lexer/lexer.hpp"
#include "printer/preserving/source_ranges.hpp"
#include "printer/preserving/syntax_lookup.hpp"
#include "printer/preserving/token_comments.hpp"
#include "semantic/values/dialect_spelling.hpp"

namespace kavrel::printer {

namespace {

using representation::SyntaxKind;

// The kinds of node whose text is a type, an attribute, a dictionary entry
// (`name = value`) or a dictionary: the texts a printed value may take the
// place of.
constexpr std::array<bool, representation::SYNTAX_KIND_COUNT> VALUE_KINDS = [] {
  // Indexed by the kind's enum value. A kind that is not listed stays false, so its text is not
  // collected and the canonical spelling is printed for it.
  std::array<bool, representation::SYNTAX_KIND_COUNT> table{};
  for (const SyntaxKind kind :
       {SyntaxKind::PropertyDict, SyntaxKind::AttributeDict, SyntaxKind::Attribute,
        SyntaxKind::IntegerType,
        SyntaxKind::FloatType, SyntaxKind::IndexType, SyntaxKind::IntegerAttribute,
        SyntaxKind::FloatAttribute, SyntaxKind::BooleanAttribute, SyntaxKind::StringAttribute,
        SyntaxKind::TypeAttribute, SyntaxKind::SymbolReference, SyntaxKind::ArrayAttribute,
        SyntaxKind::DenseArrayAttribute, SyntaxKind::DictionaryAttribute, SyntaxKind::FunctionType,
        SyntaxKind::ComplexType, SyntaxKind::TupleType, SyntaxKind::TensorType,
        SyntaxKind::VectorType, SyntaxKind::MemRefType, SyntaxKind::AffineMap,
        SyntaxKind::IntegerSet, SyntaxKind::DenseElementsAttribute,
        SyntaxKind::SparseElementsAttribute, SyntaxKind::DenseResourceElementsAttribute,
        SyntaxKind::OpaqueAttribute, SyntaxKind::OpaqueType}) {
    table[static_cast<std::size_t>(kind)] = true;
  }
  return table;
}();

// Nodes whose text belongs to another operation's own text, or to a
// region's.
bool other_text(SyntaxKind kind) {
  return kind == SyntaxKind::Region || kind == SyntaxKind::Operation ||
         kind == SyntaxKind::DialectOperation || kind == SyntaxKind::UnparsedCustomOperation;
}

bool spans_lines(std::string_view text) {
  return text.find_first_of("\n\r") != std::string_view::npos;
}

}  // namespace

SourceValueTexts::SourceValueTexts(const semantic::Document& document,
                                   const PreservingReplacement& cut, bool one_line) {
  // For a block cut nothing is collected and `operation_` keeps its default value, so `take`
  // returns none at its first test.
  if (const auto* operation = std::get_if<semantic::OperationId>(&cut.target)) {
    operation_ = *operation;
    collect(document, cut, one_line);
  }
}

void SourceValueTexts::collect(const semantic::Document& document,
                               const PreservingReplacement& cut, bool one_line) {
  const auto range = document.operation_syntax_range(operation_);
  if (!range || document.syntax_tree == nullptr || !document.retained_source) {
    return;
  }
  const representation::SyntaxTree& tree = *document.syntax_tree;
  const auto node = find_operation_node(tree, *range);
  if (!node) {
    return;
  }
  // `source_` and the token texts cut from it are views, so the retained source must outlive this
  // object.
  source_ = document.retained_source->text();
  const lexer::TokenSpan tokens = tree.tokens();
  const auto nodes = tree.nodes();
  const std::size_t end = std::min(nodes[node->index()].subtree_end, tree.node_count());
  // Starts after the operation's own node, whose kind would make `other_text` skip the whole
  // subtree.
  for (std::size_t k = std::size_t{node->index()} + 1; k < end; ++k) {
    const representation::FlatNode& flat = nodes[k];
    if (other_text(flat.kind)) {
      // Lands one before the subtree's end because the loop adds one: from k = 10 with an end of
      // 15, k becomes 14 and then 15. The maximum guarantees progress when the stored end is not
      // past k.
      k = std::max<std::size_t>(k + 1, flat.subtree_end) - 1;
      continue;
    }
    // An accepted node's children are still visited, so a type nested in another value can become
    // a text of its own, stored after the outer one.
    if (!VALUE_KINDS[static_cast<std::size_t>(flat.kind)] ||
        flat.first_token > tokens.size() || flat.token_count > tokens.size() - flat.first_token) {
      continue;
    }
    Written written;
    written.first = tokens_.size();
    const std::size_t last = flat.first_token + flat.token_count;
    for (std::size_t at = flat.first_token; at < last; ++at) {
      if (lexer::is_trivia(tokens.kind(at)) || tokens.kind(at) == lexer::TokenKind::Eof ||
          tokens.end(at) > source_.size()) {
        continue;
      }
      if (written.count == 0) {
        written.range.start = tokens.start(at);
      }
      written.range.end = tokens.end(at);
      tokens_.push_back({tokens.kind(at), source_.substr(tokens.start(at),
                                                          tokens.end(at) - tokens.start(at))});
      ++written.count;
    }
    const std::string_view text = source_.substr(written.range.start, written.range.length());
    // Comments inside dialect bodies count here too. As texts with line comment tokens are
    // rejected below, a stored text marked `commented` has its comments inside such bodies.
    written.commented =
        !token_comments(tokens, source_, flat.first_token, written.range.end).empty();
    // A line comment between the tokens of a value may change how they
    // read (`10// c` and a line break before `xi32`): such a text is not
    // written elsewhere.
    if (written.count == 0 || written.range.start < cut.start || written.range.end > cut.end ||
        holds_comment(document, written.range.start, written.range.end) ||
        (one_line && !written.commented && spans_lines(text))) {
      // Drops the tokens just pushed for the rejected text, so the next one starts at the same
      // index. Texts refer to tokens by index because the array may move as it grows.
      tokens_.resize(written.first);
      continue;
    }
    texts_.push_back(written);
  }
}

bool SourceValueTexts::reads_as(const Written& written, std::span<const Token> canonical) const {
  if (written.count != canonical.size()) {
    return false;
  }
  for (std::size_t i = 0; i < canonical.size(); ++i) {
    const Token& own = tokens_[written.first + i];
    if (own.kind != canonical[i].kind) {
      return false;
    }
    if (own.text == canonical[i].text) {
      continue;
    }
    // The tokens before a body, its name and `<`, are equal by now.
    if (own.kind != lexer::TokenKind::DialectBody || i < 2) {
      return false;
    }
    // `i` is at least 2 here, so the name two tokens back exists. Both sides are rebuilt with that
    // same name, which leaves the bodies to decide the comparison.
    const std::string name(canonical[i - 2].text);
    if (!semantic::values::same_dialect_spelling(name + "<" + std::string(own.text) + ">",
                                                 name + "<" + std::string(canonical[i].text) +
                                                     ">")) {
      return false;
    }
  }
  return true;
}

std::optional<std::string_view> SourceValueTexts::take(std::string_view canonical) {
  if (texts_.empty()) {
    return std::nullopt;
  }
  const auto source = source::Source::create(canonical);
  if (!source) {
    return std::nullopt;
  }
  const lexer::Lexed lexed = lexer::lex(*source);
  const lexer::TokenSpan tokens = lexed.tokens.view();
  std::vector<Token> significant;
  for (std::size_t at = 0; at < tokens.size(); ++at) {
    // These token texts are views into `canonical` and are needed just for this call.
    if (!lexer::is_trivia(tokens.kind(at)) && tokens.kind(at) != lexer::TokenKind::Eof &&
        tokens.end(at) <= canonical.size()) {
      significant.push_back(
          {tokens.kind(at), canonical.substr(tokens.start(at), tokens.end(at) - tokens.start(at))});
    }
  }
  for (Written& written : texts_) {
    // A match without a comment is not marked as taken, so the same text can serve again when an
    // equal value is printed later.
    if (written.taken || !reads_as(written, significant)) {
      continue;
    }
    if (written.commented) {
      // Its comments are written here: no text that holds one of them,
      // around it or inside it, is written again.
      for (Written& other : texts_) {
        // Overlap of half-open ranges: [10,30) and [14,20) overlap, [10,14) and [14,20) do not.
        // The match overlaps itself, so this loop marks it as well, while uncommented texts inside
        // it stay available.
        other.taken = other.taken || (other.commented && other.range.start < written.range.end &&
                                      written.range.start < other.range.end);
      }
    }
    return source_.substr(written.range.start, written.range.length());
  }
  return std::nullopt;
}

}  // namespace kavrel::printer
