#include "printer/preserving/dictionary_syntax.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "dialect/keyword_clauses.hpp"
#include "dialect/operand_form_clauses.hpp"
#include "dialect/region_form_clauses.hpp"
#include "printer/preserving/source_ranges.hpp"
#include "representation/syntax_views.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"

namespace kavrel::printer {

namespace {

using lexer::TokenKind;
using representation::NodeId;
using representation::SyntaxKind;
using representation::SyntaxTree;
using source::TextRange;

// The tokens of the node's text, as indices into the tree's tokens; an
// empty run for a node whose tokens lie outside the array.
struct TokenRun {
  std::uint32_t first = 0;
  std::uint32_t end = 0;
};

TokenRun token_run(const SyntaxTree& tree, NodeId node) {
  if (!tree.contains(node)) {
    return {};
  }
  const representation::FlatNode& flat = tree.node(node);
  const std::size_t size = tree.tokens().size();
  if (flat.first_token > size || flat.token_count > size - flat.first_token) {
    return {};
  }
  return {flat.first_token, flat.first_token + flat.token_count};
}

// The node's own tokens, those that no child of it holds.
std::vector<std::uint32_t> own_tokens(const SyntaxTree& tree, NodeId node) {
  const TokenRun run = token_run(tree, node);
  std::vector<std::uint32_t> tokens;
  std::uint32_t at = run.first;
  for (const NodeId child : tree.children(node)) {
    const TokenRun held = token_run(tree, child);
    for (; at < held.first && at < run.end; ++at) {
      tokens.push_back(at);
    }
    at = std::max(at, held.end);
  }
  for (; at < run.end; ++at) {
    tokens.push_back(at);
  }
  return tokens;
}

TextRange token_range(const SyntaxTree& tree, std::uint32_t token) {
  return {tree.tokens().start(token), tree.tokens().end(token)};
}

// The last token of the operation's text before `offset` that is neither
// a blank nor a comment.
std::optional<TextRange> last_significant_before(const SyntaxTree& tree, NodeId operation,
                                                 std::uint32_t offset) {
  const TokenRun run = token_run(tree, operation);
  for (std::uint32_t at = run.end; at-- > run.first;) {
    const TokenKind kind = tree.tokens().kind(at);
    if (tree.tokens().end(at) <= offset && !lexer::is_trivia(kind) && kind != TokenKind::Eof) {
      return token_range(tree, at);
    }
  }
  return std::nullopt;
}

// The token next to `token` that is neither a blank nor a comment: after
// it, or before it when `backwards` is set.
std::optional<std::uint32_t> significant_next_to(const SyntaxTree& tree, std::uint32_t token,
                                                 bool backwards) {
  const lexer::TokenSpan tokens = tree.tokens();
  while (backwards ? token > 0 : token + 1 < tokens.size()) {
    token = backwards ? token - 1 : token + 1;
    if (!lexer::is_trivia(tokens.kind(token))) {
      return token;
    }
  }
  return std::nullopt;
}

std::string_view token_text(const semantic::Document& document, const SyntaxTree& tree,
                            std::uint32_t token) {
  const std::string_view source = document.retained_source->text();
  const TextRange range = token_range(tree, token);
  return range.end <= source.size() ? source.substr(range.start, range.length())
                                    : std::string_view();
}

// The word `attributes` right before the node, past blanks and comments.
std::optional<std::uint32_t> keyword_before(const semantic::Document& document,
                                            const SyntaxTree& tree, NodeId node) {
  const auto word = significant_next_to(tree, token_run(tree, node).first, true);
  if (word && tree.tokens().kind(*word) == TokenKind::BareIdentifier &&
      token_text(document, tree, *word) == "attributes") {
    return word;
  }
  return std::nullopt;
}

// How many of the operation's own parentheses are open where `node` starts.
int parenthesis_depth(const SyntaxTree& tree, const std::vector<std::uint32_t>& own,
                      NodeId node) {
  int depth = 0;
  const std::uint32_t first = token_run(tree, node).first;
  for (const std::uint32_t token : own) {
    if (token >= first) {
      break;
    }
    const TokenKind kind = tree.tokens().kind(token);
    depth += kind == TokenKind::LParen ? 1 : kind == TokenKind::RParen ? -1 : 0;
  }
  return depth;
}

std::optional<NodeId> own_dictionary_node(const semantic::Document& document,
                                          const SyntaxTree& tree, NodeId operation) {
  std::optional<NodeId> outside;
  const std::vector<std::uint32_t> own = own_tokens(tree, operation);
  for (const NodeId child : tree.children(operation)) {
    if (tree.node(child).kind != SyntaxKind::AttributeDict) {
      continue;
    }
    if (keyword_before(document, tree, child)) {
      return child;
    }
    if (!outside && parenthesis_depth(tree, own, child) == 0) {
      outside = child;
    }
  }
  return outside;
}

// Where a custom form reads a dictionary that MLIR prints there too.
enum class Place : std::uint8_t {
  // Before the body region, after the word `attributes` (a function or
  // module); at the end of a declaration without a body.
  BeforeBody,
  // After the last region, before a trailing location; with `attributes`.
  AtEnd,
  AtEndWithKeyword,
  // Right after the operation's name (its operands follow).
  AfterName,
  // Right after the last operand, before the rest of the form.
  AfterOperands,
  // After the last region, bare or after the word `attributes`; none when
  // the text writes no region, where a brace group would be read as one
  // (`scf.reduce {a}` is a reduction region, not a dictionary).
  AfterRegion,
  AfterRegionWithKeyword,
  // After the operands, before the colon of the types (at the end when
  // the text writes no types).
  BeforeTypes,
  // Before the colon that opens the type trailer, the first one outside
  // the form's own brackets (`padding_value(%p : f32)` holds one); at the
  // end when the text writes no trailer.
  BeforeTrailer,
  // Before the first operand group of a linalg form, `ins(`: after its
  // name, or after the clauses it writes before the groups
  // (`indexing_maps = [...]`, `kind = ...`), where MLIR prints it and reads
  // it (`linalg.matmul {a} indexing_maps = [...]` is refused).
  BeforeOperandGroups,
  // Before the group that declares the body's arguments
  // (`outs(%b : T) {a} (%x: f32) {`); at the end of a form that writes no
  // body (`linalg.map { arith.negf } ins(...) outs(...) {a}`).
  BeforeArguments,
  // At the end of a text that writes no operands, where a form that reads
  // its dictionary after them and MLIR, which reads it before them, agree
  // (`scf.yield {a}`); none elsewhere.
  WithoutOperands,
};

struct KnownPlace {
  std::string_view name;
  Place place;
};

// The custom forms whose dictionary place is known, besides those that
// write it after their last region (which the dialect's table of region
// forms tells): where MLIR prints the dictionary and Kavrel's grammar for
// the form reads one (the forms the presets describe as function-like read
// it where a function does).
constexpr std::array KNOWN_PLACES{
    KnownPlace{"builtin.module", Place::BeforeBody},
    KnownPlace{"func.func", Place::BeforeBody},
    KnownPlace{"async.func", Place::BeforeBody},
    KnownPlace{"emitc.func", Place::BeforeBody},
    KnownPlace{"shape.func", Place::BeforeBody},
    KnownPlace{"transform.named_sequence", Place::BeforeBody},
    KnownPlace{"func.call", Place::BeforeTypes},
    KnownPlace{"func.return", Place::AfterName},
    KnownPlace{"cf.br", Place::AtEnd},
    KnownPlace{"cf.cond_br", Place::AtEnd},
    KnownPlace{"scf.index_switch", Place::AfterOperands},
};

// The linalg forms whose dictionary MLIR prints and reads elsewhere than
// before their operand groups (mlir-opt decides each row): right after the
// name, before the clause in parentheses that they write first
// (`linalg.softmax {a} dimension(1) ins(...)`); before the type trailer of
// the forms that write one (`linalg.pack ... into %d {a} : T -> U`); after
// the last clause of the forms that MLIR prints so
// (`linalg.transpose ins(...) outs(...) permutation = [1, 0] {a}`).
constexpr std::array LINALG_PLACES{
    KnownPlace{"linalg.broadcast", Place::AtEnd},
    KnownPlace{"linalg.pack", Place::BeforeTrailer},
    KnownPlace{"linalg.softmax", Place::AfterName},
    KnownPlace{"linalg.transpose", Place::AtEnd},
    KnownPlace{"linalg.unpack", Place::BeforeTrailer},
    KnownPlace{"linalg.winograd_filter_transform", Place::AfterName},
    KnownPlace{"linalg.winograd_input_transform", Place::AfterName},
    KnownPlace{"linalg.winograd_output_transform", Place::AfterName},
};

// The forms of the optional-operands shape whose dictionary MLIR reads
// after their operands, as that shape does: many write it before them
// (`scf.yield {a} %x : f32`, `llvm.return`, `affine.yield`), where the
// shape reads none, so those take a dictionary only where they write no
// operands.
constexpr std::array<std::string_view, 2> AFTER_OPERAND_LIST{"linalg.yield", "memref.dealloc"};

// The place of a form the registry read by its shape: the binary, unary,
// call-like, literal and operand-list shapes read the dictionary right
// before the colon of their type trailer (at the end without one), unless a
// clause stands between the two (`ub.poison {a} <#ub.poison> : i32`) or the
// form writes its dictionary before its values (`scf.condition(%c) {a} %x`,
// the dictionary-first shape). Operand clauses read one among their
// clauses, which MLIR writes before the trailer too.
std::optional<Place> shape_place(std::string_view name, dialect::OperationShape shape) {
  using dialect::OperationShape;
  // Forms that MLIR reads with their dictionary after the type trailer or
  // nowhere, where the shape reads it before (measured with mlir-opt on the
  // corpus): SPIR-V's forms of one result, and these.
  if (name.starts_with("spirv.") || name == "memref.extract_aligned_pointer_as_index" ||
      name == "omp.threadprivate") {
    return std::nullopt;
  }
  switch (shape) {
    case OperationShape::FuncLike:
      return Place::BeforeBody;
    case OperationShape::AttrFirstOptionalTypedOperands:
      return Place::AfterName;
    case OperationShape::OptionalTypedOperands:
      return std::ranges::find(AFTER_OPERAND_LIST, name) != AFTER_OPERAND_LIST.end()
                 ? Place::BeforeTrailer
                 : Place::WithoutOperands;
    case OperationShape::VariadicOperands:
      if (std::ranges::any_of(dialect::keyword_clauses(name), [](const auto& clause) {
            return clause.place == dialect::ClausePlace::AfterDictionary;
          })) {
        return std::nullopt;
      }
      return Place::BeforeTrailer;
    case OperationShape::BinaryOperands:
    case OperationShape::UnaryOperand:
    case OperationShape::CallLike:
    case OperationShape::LiteralAttribute:
      return Place::BeforeTrailer;
    case OperationShape::OperandClauses:
      switch (dialect::operand_form_dictionary(name)) {
        case dialect::ClauseDictionary::AroundClauses:
          return Place::BeforeOperandGroups;
        case dialect::ClauseDictionary::Unknown:
          return Place::BeforeTrailer;
        case dialect::ClauseDictionary::AfterResults:
          return std::nullopt;
      }
      return std::nullopt;
    case OperationShape::RegionClauses:
      return std::nullopt;
  }
  return std::nullopt;
}

// The place of a custom form's dictionary. An operation with regions whose
// form writes it after the last region has it there, bare or after the
// word `attributes`. Of the arith preset's forms other than the constant
// (whose dictionary MLIR prints before its value, where Kavrel does not
// read it), every one writes its operands, then the dictionary, then the
// colon of its types. Other forms have it where the shape that read them
// (`shape`, where one did) reads it.
std::optional<Place> known_place(std::string_view name,
                                 std::optional<dialect::OperationShape> shape) {
  const dialect::RegionFormClauses clauses = dialect::region_form_clauses(name);
  switch (clauses.dictionary) {
    case dialect::TrailingDictionary::Bare:
      return Place::AfterRegion;
    case dialect::TrailingDictionary::Keyword:
      return Place::AfterRegionWithKeyword;
    case dialect::TrailingDictionary::None:
    case dialect::TrailingDictionary::Unknown:
      break;
  }
  if (clauses.leading == dialect::LeadingDictionary::BeforeArguments) {
    return Place::BeforeArguments;
  }
  const auto known = std::ranges::find(KNOWN_PLACES, name, &KnownPlace::name);
  if (known != KNOWN_PLACES.end()) {
    return known->place;
  }
  if (name.starts_with("arith.") && name != "arith.constant") {
    return Place::BeforeTypes;
  }
  const auto linalg = std::ranges::find(LINALG_PLACES, name, &KnownPlace::name);
  if (linalg != LINALG_PLACES.end()) {
    return linalg->place;
  }
  return shape ? shape_place(name, *shape) : std::nullopt;
}

// The offset where the operation's text ends before a trailing location.
std::uint32_t end_before_location(const SyntaxTree& tree, NodeId operation, TextRange text) {
  for (const NodeId child : tree.children(operation)) {
    if (tree.node(child).kind == SyntaxKind::TrailingLocation) {
      if (const auto range = tree.text_range(child)) {
        return range->start;
      }
    }
  }
  return text.end;
}

std::optional<DictionaryPlace> place_at_end(const SyntaxTree& tree, NodeId operation,
                                            TextRange text, bool keyword) {
  const auto after =
      last_significant_before(tree, operation, end_before_location(tree, operation, text));
  return after ? std::optional(DictionaryPlace{*after, keyword}) : std::nullopt;
}

std::optional<DictionaryPlace> place_before_body(const SyntaxTree& tree, NodeId operation,
                                                 TextRange text) {
  std::optional<NodeId> body;
  for (const NodeId child : tree.children(operation)) {
    if (tree.node(child).kind == SyntaxKind::Region) {
      body = child;
    }
  }
  const auto region = body ? tree.text_range(*body) : std::nullopt;
  if (!region) {
    return place_at_end(tree, operation, text, true);
  }
  const auto after = last_significant_before(tree, operation, region->start);
  return after ? std::optional(DictionaryPlace{*after, true}) : std::nullopt;
}

// Before the first colon of the operation's own text, after the last token
// before it; at the end when there is no colon.
std::optional<DictionaryPlace> place_before_types(const SyntaxTree& tree, NodeId operation,
                                                  TextRange text, bool last_colon) {
  std::optional<std::uint32_t> colon;
  for (const std::uint32_t token : own_tokens(tree, operation)) {
    if (tree.tokens().kind(token) == TokenKind::Colon) {
      colon = token;
      if (!last_colon) {
        break;
      }
    }
  }
  if (!colon) {
    return last_colon ? std::nullopt : place_at_end(tree, operation, text, false);
  }
  const auto after = last_significant_before(tree, operation, tree.tokens().start(*colon));
  return after ? std::optional(DictionaryPlace{*after, false}) : std::nullopt;
}

// The first of the operation's own tokens outside its own brackets that
// `is_it` picks.
template <typename Pick>
std::optional<std::uint32_t> first_outside_brackets(const SyntaxTree& tree, NodeId operation,
                                                    Pick is_it) {
  int depth = 0;
  for (const std::uint32_t token : own_tokens(tree, operation)) {
    switch (tree.tokens().kind(token)) {
      case TokenKind::LParen:
      case TokenKind::LBracket:
      case TokenKind::LBrace:
      case TokenKind::Less:
        ++depth;
        continue;
      case TokenKind::RParen:
      case TokenKind::RBracket:
      case TokenKind::RBrace:
      case TokenKind::Greater:
        --depth;
        continue;
      default:
        break;
    }
    if (depth == 0 && is_it(token)) {
      return token;
    }
  }
  return std::nullopt;
}

// Right before the token, after the last one before it that is neither a
// blank nor a comment.
std::optional<DictionaryPlace> place_before(const SyntaxTree& tree, NodeId operation,
                                            std::uint32_t token) {
  const auto after = last_significant_before(tree, operation, tree.tokens().start(token));
  return after ? std::optional(DictionaryPlace{*after, false}) : std::nullopt;
}

// Before the colon of the type trailer; at the end without one.
std::optional<DictionaryPlace> place_before_trailer(const SyntaxTree& tree, NodeId operation,
                                                    TextRange text) {
  const auto colon = first_outside_brackets(
      tree, operation, [&](std::uint32_t token) { return tree.tokens().kind(token) == TokenKind::Colon; });
  if (colon) {
    return place_before(tree, operation, *colon);
  }
  // Without a trailer the text may end in a value's own type
  // (`dense<[1, 2]> : tensor<2xi32>`), which a dictionary after it would
  // extend: the end is a place only where no type is written at all.
  const TokenRun run = token_run(tree, operation);
  for (std::uint32_t token = run.first; token < run.end; ++token) {
    if (tree.tokens().kind(token) == TokenKind::Colon) {
      return std::nullopt;
    }
  }
  return place_at_end(tree, operation, text, false);
}

// Before the word `ins` that opens the first operand group; none without
// one.
std::optional<DictionaryPlace> place_before_operand_groups(const semantic::Document& document,
                                                           const SyntaxTree& tree,
                                                           NodeId operation) {
  const auto group = first_outside_brackets(tree, operation, [&](std::uint32_t token) {
    return tree.tokens().kind(token) == TokenKind::BareIdentifier &&
           token_text(document, tree, token) == "ins";
  });
  return group ? place_before(tree, operation, *group) : std::nullopt;
}

// Before the list that declares the body's arguments, the `(` that opens
// it included; at the end where the text writes none.
std::optional<DictionaryPlace> place_before_arguments(const SyntaxTree& tree, NodeId operation,
                                                      TextRange text) {
  for (const NodeId child : tree.children(operation)) {
    const auto kind = tree.node(child).kind;
    if (kind != SyntaxKind::BlockArgumentList && kind != SyntaxKind::Region) {
      continue;
    }
    const TokenRun run = token_run(tree, child);
    if (run.first >= run.end) {
      return std::nullopt;
    }
    const auto open = significant_next_to(tree, run.first, true);
    const bool parenthesis = kind == SyntaxKind::BlockArgumentList && open &&
                             tree.tokens().kind(*open) == TokenKind::LParen &&
                             tree.tokens().kind(run.first) != TokenKind::LParen;
    return place_before(tree, operation, parenthesis ? *open : run.first);
  }
  return place_at_end(tree, operation, text, false);
}

// Right after the last operand the operation's own text writes; none for
// a text without operands.
std::optional<DictionaryPlace> place_after_operands(const SyntaxTree& tree, NodeId operation) {
  std::optional<TextRange> last;
  for (const auto& use : parser::syntax::OperationSyntax(tree, operation).operands()) {
    last = use.text_range();
  }
  const auto after = last ? last_significant_before(tree, operation, last->end) : std::nullopt;
  return after ? std::optional(DictionaryPlace{*after, false}) : std::nullopt;
}

// The dictionary whose entries are the children of `node`, with `whole`
// moved back over the blanks before it on its line; none when a child is
// no entry that reads.
std::optional<WrittenDictionary> with_entries(const semantic::Document& document,
                                              const SyntaxTree& tree, NodeId node,
                                              WrittenDictionary written) {
  const std::string_view source = document.retained_source->text();
  while (written.whole.start > 0 &&
         (source[written.whole.start - 1] == ' ' || source[written.whole.start - 1] == '\t')) {
    --written.whole.start;
  }
  for (const NodeId child : tree.children(node)) {
    const auto entry = trimmed_range(document, tree, child);
    if (tree.node(child).kind != SyntaxKind::Attribute || !entry) {
      return std::nullopt;
    }
    written.entries.push_back({*entry, semantic::values::split_dictionary_entry(
                                           source.substr(entry->start, entry->length()))
                                           .key});
  }
  return written;
}

// The first of the node's own tokens of the kind, or the last.
std::optional<std::uint32_t> own_token(const SyntaxTree& tree, NodeId node, TokenKind kind,
                                       bool last) {
  std::optional<std::uint32_t> found;
  for (const std::uint32_t token : own_tokens(tree, node)) {
    if (tree.tokens().kind(token) == kind) {
      found = token;
      if (!last) {
        break;
      }
    }
  }
  return found;
}

}  // namespace

std::optional<WrittenDictionary> written_dictionary(const semantic::Document& document,
                                                    NodeId operation) {
  if (document.syntax_tree == nullptr || !document.retained_source) {
    return std::nullopt;
  }
  const SyntaxTree& tree = *document.syntax_tree;
  const auto node = own_dictionary_node(document, tree, operation);
  const auto text = node ? trimmed_range(document, tree, *node) : std::nullopt;
  const std::string_view source = document.retained_source->text();
  if (!text || text->length() < 2 || source[text->start] != '{' || source[text->end - 1] != '}') {
    return std::nullopt;
  }
  WrittenDictionary written{*text, *text, {}};
  if (const auto keyword = keyword_before(document, tree, *node)) {
    written.whole.start = tree.tokens().start(*keyword);
  }
  return with_entries(document, tree, *node, std::move(written));
}

std::optional<WrittenDictionary> written_property_dictionary(const semantic::Document& document,
                                                             NodeId operation) {
  if (document.syntax_tree == nullptr || !document.retained_source ||
      !document.syntax_tree->contains(operation)) {
    return std::nullopt;
  }
  const SyntaxTree& tree = *document.syntax_tree;
  std::optional<NodeId> node;
  for (const NodeId child : tree.children(operation)) {
    if (tree.node(child).kind == SyntaxKind::PropertyDict) {
      node = child;
      break;
    }
  }
  const auto whole = node ? trimmed_range(document, tree, *node) : std::nullopt;
  const auto open = node ? own_token(tree, *node, TokenKind::LBrace, false) : std::nullopt;
  const auto close = node ? own_token(tree, *node, TokenKind::RBrace, true) : std::nullopt;
  const std::string_view source = document.retained_source->text();
  if (!whole || !open || !close || *open >= *close || whole->length() < 4 ||
      source[whole->start] != '<' || source[whole->end - 1] != '>') {
    return std::nullopt;
  }
  const TextRange text{tree.tokens().start(*open), tree.tokens().end(*close)};
  if (text.start <= whole->start || text.end >= whole->end) {
    return std::nullopt;
  }
  auto written = with_entries(document, tree, *node, WrittenDictionary{text, *whole, {}});
  if (!written || written->whole.start == 0 || source[written->whole.start - 1] != '\n') {
    return written;
  }
  // A dictionary that starts its line leaves the line's indentation to
  // what follows it there, and takes its line whole where nothing does.
  std::uint32_t after = whole->end;
  while (after < source.size() && (source[after] == ' ' || source[after] == '\t')) {
    ++after;
  }
  if (after < source.size() && source[after] == '\n') {
    written->whole.end = after + 1;
  } else {
    written->whole = {whole->start, after};
  }
  return written;
}

std::optional<DictionaryPlace> dictionary_place(const semantic::Document& document,
                                                NodeId operation, std::string_view name,
                                                std::optional<dialect::OperationShape> shape) {
  if (document.syntax_tree == nullptr || !document.retained_source) {
    return std::nullopt;
  }
  const SyntaxTree& tree = *document.syntax_tree;
  const auto text = trimmed_range(document, tree, operation);
  if (!text) {
    return std::nullopt;
  }
  if (tree.node(operation).kind == SyntaxKind::Operation) {
    return place_before_types(tree, operation, *text, true);
  }
  const auto place = tree.node(operation).kind == SyntaxKind::DialectOperation
                         ? known_place(name, shape)
                         : std::nullopt;
  if (!place) {
    return std::nullopt;
  }
  switch (*place) {
    case Place::BeforeBody:
      return place_before_body(tree, operation, *text);
    case Place::AtEnd:
      return place_at_end(tree, operation, *text, false);
    case Place::AtEndWithKeyword:
      return place_at_end(tree, operation, *text, true);
    case Place::BeforeTypes:
      return place_before_types(tree, operation, *text, false);
    case Place::AfterOperands:
      return place_after_operands(tree, operation);
    case Place::BeforeTrailer:
      return place_before_trailer(tree, operation, *text);
    case Place::BeforeOperandGroups:
      return place_before_operand_groups(document, tree, operation);
    case Place::BeforeArguments:
      return place_before_arguments(tree, operation, *text);
    case Place::WithoutOperands: {
      const parser::syntax::OperationSyntax syntax(tree, operation);
      const auto operands = syntax.operands();
      if (operands.begin() != operands.end()) {
        return std::nullopt;
      }
      return place_at_end(tree, operation, *text, false);
    }
    case Place::AfterRegion:
    case Place::AfterRegionWithKeyword:
      if (std::ranges::none_of(tree.children(operation), [&](const NodeId child) {
            return tree.node(child).kind == SyntaxKind::Region;
          })) {
        return std::nullopt;
      }
      return place_at_end(tree, operation, *text, *place == Place::AfterRegionWithKeyword);
    case Place::AfterName:
      break;
  }
  const auto written = parser::syntax::OperationSyntax(tree, operation).mnemonic_range();
  return written ? std::optional(DictionaryPlace{*written, false}) : std::nullopt;
}

}  // namespace kavrel::printer
