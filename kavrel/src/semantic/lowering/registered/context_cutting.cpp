/*
 * Cuts the text of one operation into the pieces that the registered lowerings read, by walking
 * its syntax node and tokens. cut_name checks the node's token range, clears the context and sets
 * the whole text and the name, so it has to come before the other cuts. cut runs it and then
 * collects arguments, types, counts and the location boundary from the direct children. The arrow
 * list, symbol, signature, function types and clause tokens are separate passes that add to the
 * same context when a caller asks for them.
 */
#include "semantic/lowering/registered/context_cutting.hpp"

#include <algorithm>
#include <limits>

#include "representation/syntax_views.hpp"
#include "semantic/values/text_scan.hpp"

namespace kavrel::semantic::lowering {
namespace {

using parser::syntax::OperationSyntax;
using representation::NodeId;
using representation::SyntaxKind;

// Node kinds that the type grammar makes for one type.
bool is_type_node(SyntaxKind kind) {
  // cut_arrow_results counts only these kinds as list entries. Another kind, FunctionType
  // included, ends the list there.
  switch (kind) {
    case SyntaxKind::IntegerType:
    case SyntaxKind::FloatType:
    case SyntaxKind::IndexType:
    case SyntaxKind::ComplexType:
    case SyntaxKind::TupleType:
    case SyntaxKind::TensorType:
    case SyntaxKind::VectorType:
    case SyntaxKind::MemRefType:
    case SyntaxKind::OpaqueType:
    case SyntaxKind::TypeAlias:
      return true;
    default:
      return false;
  }
}

// Where the walk over an operation's own tokens stands in its result list.
enum class ArrowList : std::uint8_t { Before, Inside, Done };

// The size test keeps a lone `"` from counting as both the opening and the closing quote.
std::string_view without_quotes(std::string_view name) {
  if (name.size() > 1 && name.front() == '"' && name.back() == '"') {
    return name.substr(1, name.size() - 2);
  }
  return name;
}

}  // namespace

// Characters other than digits are skipped, so `:12` reads as 12. `:0` gives 0, while text without
// a digit gives 1, the size of a group written without a number.
std::size_t result_group_size(std::string_view number_text) {
  constexpr std::size_t MAX = std::numeric_limits<std::size_t>::max();
  bool digits = false;
  std::size_t size = 0;
  for (const char c : number_text) {
    if (!values::is_ascii_digit(c)) {
      continue;
    }
    digits = true;
    const auto digit = static_cast<std::size_t>(c - '0');
    // The test asks whether size * 10 + digit would pass MAX without computing it. Once at MAX the
    // size stays there, since MAX is above the bound for every digit.
    size = size > (MAX - digit) / 10 ? MAX : size * 10 + digit;
  }
  return digits ? size : 1;
}

// A node without a text range gives an empty view, which callers cannot tell from empty text. The
// result is a view and not a copy, so the source text must outlive it.
std::string_view ContextCutter::node_text(NodeId node) const {
  return range_text(tree_.text_range(node));
}

std::string_view ContextCutter::range_text(std::optional<source::TextRange> range) const {
  return range ? source_.slice(range->start, range->end) : std::string_view();
}

// The first dictionary and the first location that have a text range win. One without a range
// leaves the field open for a later child.
RegisteredArgument ContextCutter::cut_argument(NodeId argument) const {
  RegisteredArgument cut{node_text(argument), std::nullopt, std::nullopt};
  for (const NodeId child : tree_.children(argument)) {
    const SyntaxKind kind = tree_.node(child).kind;
    if (kind == SyntaxKind::AttributeDict && !cut.attributes) {
      if (const auto range = tree_.text_range(child)) {
        cut.attributes = range_text(range);
      }
    } else if (kind == SyntaxKind::LocationAttribute && !cut.location) {
      if (const auto range = tree_.text_range(child)) {
        cut.location = range_text(range);
      }
    }
  }
  return cut;
}

// On failure the context depends on the step reached: a bad token range leaves it untouched, but a
// missing name is found only after it was cleared and given its text.
bool ContextCutter::cut_name(NodeId node, RegisteredLoweringContext& context) const {
  const auto tokens = tree_.tokens();
  if (!tree_.contains(node)) {
    return false;
  }
  const auto& flat = tree_.node(node);
  // Subtracting from the size, once first_token is known to be below it, avoids a sum that a large
  // token_count could wrap around.
  if (flat.token_count == 0 || flat.first_token >= tokens.size() ||
      flat.token_count > tokens.size() - flat.first_token) {
    return false;
  }
  const std::uint32_t start = tokens[flat.first_token].start;
  const std::uint32_t end = tokens[flat.first_token + flat.token_count - 1].end;
  if (start > end) {
    return false;
  }
  context.clear();
  context.text = source_.slice(start, end);
  // This stays the full text unless cut_children finds a trailing location.
  context.text_without_location = context.text;
  const auto name = OperationSyntax(tree_, node).mnemonic_range();
  if (!name) {
    return false;
  }
  context.name = without_quotes(range_text(name));
  return true;
}

// The order matters: cut_children indexes the node's first token without a check and adds to
// counts and lists, so it relies on the range test and the clearing in cut_name.
bool ContextCutter::cut(NodeId node, RegisteredLoweringContext& context) const {
  if (!cut_name(node, context)) {
    return false;
  }
  cut_children(node, context);
  return true;
}

void ContextCutter::cut_children(NodeId node, RegisteredLoweringContext& context) const {
  const auto tokens = tree_.tokens();
  const std::uint32_t start = tokens[tree_.node(node).first_token].start;
  bool located = false;
  for (const NodeId child : tree_.children(node)) {
    const auto& flat = tree_.node(child);
    switch (flat.kind) {
      case SyntaxKind::TrailingLocation:
        // Only the first location with a valid token range is used. Everything from its first
        // token on is dropped, including whatever the operation might have after it.
        if (!located && flat.token_count != 0 && flat.first_token < tokens.size() &&
            flat.token_count <= tokens.size() - flat.first_token) {
          located = true;
          const std::uint32_t location = tokens[flat.first_token].start;
          if (location >= start &&
              location <= tokens[flat.first_token + flat.token_count - 1].end) {
            context.text_without_location = source_.slice(start, location);
          }
        }
        break;
      case SyntaxKind::BlockArgumentList:
        for (const NodeId argument : tree_.children(child)) {
          if (tree_.node(argument).kind != SyntaxKind::BlockArgument) {
            continue;
          }
          context.arguments.push_back(cut_argument(argument));
        }
        break;
      case SyntaxKind::FunctionType:
        // Keeps the first function type only; cut_function_types is the pass that gathers several.
        if (!context.function_type) {
          context.function_type = node_text(child);
        }
        break;
      case SyntaxKind::ArithConstantValue:
        context.constant_values.push_back(node_text(child));
        break;
      case SyntaxKind::Operand:
        // Counts the uses inside the operand node and not the node itself, so one node holding
        // three uses adds 3.
        for (const NodeId use : tree_.children(child)) {
          context.operand_count += tree_.node(use).kind == SyntaxKind::OperandUse ? 1 : 0;
        }
        break;
      case SyntaxKind::Result:
        for (const NodeId group : tree_.children(child)) {
          if (tree_.node(group).kind != SyntaxKind::ResultGroup) {
            continue;
          }
          // For `%a, %b:2` the groups add 1 and 2, giving a result_count of 3. Only the first
          // number of a group is read.
          std::size_t size = 1;
          for (const NodeId number :
               parser::syntax::children_of_kind(tree_, group, SyntaxKind::ResultNumber)) {
            size = result_group_size(node_text(number));
            break;
          }
          // The sum saturates like the group sizes, so a huge written size cannot wrap round to a
          // small count.
          context.result_count = size > std::numeric_limits<std::size_t>::max() - context.result_count
                                     ? std::numeric_limits<std::size_t>::max()
                                     : context.result_count + size;
        }
        break;
      case SyntaxKind::FormatAlternative:
        ++context.alternative;
        break;
      default:
        break;
    }
  }
}

// Walks the operation's own tokens and its children together in source order. For `-> (i32, f32)`
// the arrow opens the list, the parenthesis and comma are passed over, both type nodes are
// recorded, and the closing parenthesis ends it. Token indexes are not checked here, so the node's
// range must already be known to be valid.
void ContextCutter::cut_arrow_results(NodeId node, RegisteredLoweringContext& context) const {
  const auto tokens = tree_.tokens();
  const auto& flat = tree_.node(node);
  ArrowList state = ArrowList::Before;
  // Tokens of the operation node itself, outside its children: the arrow
  // opens the list; parentheses and commas may stand between its types.
  std::uint32_t cursor = flat.first_token;
  // Advances the state over own tokens up to `to`, the start of the next child. Before the arrow,
  // other tokens change nothing; inside the list, a token that is neither trivia, `(` nor `,`
  // closes it.
  const auto own_tokens = [&](std::uint32_t to) {
    for (; cursor < to && state != ArrowList::Done; ++cursor) {
      const lexer::TokenKind kind = tokens.kind(cursor);
      if (lexer::is_trivia(kind)) {
        continue;
      }
      if (state == ArrowList::Before) {
        state = kind == lexer::TokenKind::Arrow ? ArrowList::Inside : state;
      } else if (kind != lexer::TokenKind::LParen && kind != lexer::TokenKind::Comma) {
        state = ArrowList::Done;
      }
    }
  };
  for (const NodeId child : tree_.children(node)) {
    const auto& part = tree_.node(child);
    if (part.token_count == 0) {
      continue;
    }
    own_tokens(part.first_token);
    if (state == ArrowList::Done) {
      break;
    }
    // Children before the arrow are stepped over without being recorded.
    if (state == ArrowList::Inside) {
      if (!is_type_node(part.kind)) {
        // A region, dictionary or location after the types ends the list;
        // anything else in it is no type the list can count.
        context.arrow_results_complete = part.kind == SyntaxKind::Region ||
                                         part.kind == SyntaxKind::AttributeDict ||
                                         part.kind == SyntaxKind::TrailingLocation;
        context.arrow_results = true;
        return;
      }
      context.arrow_result_types.push_back(node_text(child));
    }
    // Jumping past the child hides its tokens from own_tokens, so an arrow inside a nested
    // function type does not open the list. The maximum keeps the cursor from moving backwards.
    cursor = std::max(cursor, part.first_token + part.token_count);
  }
  // Reads the tokens after the last child, where an arrow with no type after it still sets
  // arrow_results, with an empty type list.
  own_tokens(flat.first_token + flat.token_count);
  context.arrow_results = state != ArrowList::Before;
  context.arrow_results_complete = context.arrow_results;
}

// Without a leading symbol the field is left as it was, and lower_module then writes no
// `sym_name`.
void ContextCutter::cut_symbol(NodeId node, RegisteredLoweringContext& context) const {
  if (const auto range = OperationSyntax(tree_, node).leading_symbol_range()) {
    context.symbol = range_text(range);
  }
}

void ContextCutter::cut_signature(NodeId node, RegisteredLoweringContext& context) const {
  const OperationSyntax operation(tree_, node);
  if (const auto range = operation.visibility_range()) {
    context.visibility = range_text(range);
  }
  const auto bytes = source_.bytes();
  // The syntax view takes characters while the source holds bytes; this views the same memory
  // without copying it.
  const std::string_view source(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (const auto range = operation.function_result_range(source)) {
    context.function_result = range_text(range);
  }
}

void ContextCutter::cut_function_types(NodeId node, RegisteredLoweringContext& context) const {
  // Clearing first lets this pass run again on a context without doubling its entries.
  context.function_types.clear();
  // A format's type directive is a FunctionType child of the operation, or
  // of the attribute capture it types. A function type written anywhere
  // else (in a dictionary, `{t.x = (i32) -> i32}`, in a region, or inside a
  // directive's own types) is no directive.
  const auto take_children = [&](NodeId parent) {
    // Looks one level down only, so a function type nested deeper in the capture is not taken.
    for (const NodeId child : tree_.children(parent)) {
      if (tree_.node(child).kind == SyntaxKind::FunctionType) {
        context.function_types.push_back(node_text(child));
      }
    }
  };
  for (const NodeId child : tree_.children(node)) {
    const SyntaxKind kind = tree_.node(child).kind;
    if (kind == SyntaxKind::FunctionType) {
      context.function_types.push_back(node_text(child));
    } else if (kind == SyntaxKind::ArithConstantValue) {
      take_children(child);
    }
  }
}

// Collects the words between the operation's name and the first colon among its own tokens. Tokens
// inside children such as operands are left out, except that an attribute child is added whole.
void ContextCutter::cut_clause_tokens(NodeId node, RegisteredLoweringContext& context) const {
  context.clause_tokens.clear();
  const auto tokens = tree_.tokens();
  const auto name = OperationSyntax(tree_, node).mnemonic_range();
  if (!name || !tree_.contains(node)) {
    return;
  }
  const auto& flat = tree_.node(node);
  const std::uint32_t end = flat.first_token + flat.token_count;
  if (end > tokens.size()) {
    return;
  }
  std::uint32_t at = flat.first_token;
  // Takes the significant tokens before `until` that follow the name.
  // Result: false at the colon, which ends the clauses.
  const auto take = [&](std::uint32_t until) {
    for (; at < until; ++at) {
      const lexer::TokenKind kind = tokens.kind(at);
      // This test comes before the colon test, so a colon ahead of the name, as in `%b:2 =`, does
      // not end the clauses.
      if (tokens.start(at) < name->end || lexer::is_trivia(kind)) {
        continue;
      }
      if (kind == lexer::TokenKind::Colon) {
        return false;
      }
      context.clause_tokens.push_back(source_.slice(tokens.start(at), tokens.end(at)));
    }
    return true;
  };
  for (const NodeId child : tree_.children(node)) {
    const auto& inner = tree_.node(child);
    // The minimum keeps a child that starts past the operation's end from pulling in tokens of
    // what follows. A false result means the colon was met, so later children are not looked at.
    if (!take(std::min(inner.first_token, end))) {
      return;
    }
    // A clause's attribute (`<#ub.poison>`) is one token: its text.
    if (inner.kind == SyntaxKind::ArithConstantValue && inner.token_count != 0) {
      context.clause_tokens.push_back(node_text(child));
    }
    // Skips the child's tokens, so a colon inside it is not taken for the end of the clauses.
    at = std::max(at, std::min(inner.first_token + inner.token_count, end));
  }
  // The result is not needed, since nothing is left to read whether or not a colon stopped it.
  take(end);
}

}  // namespace kavrel::semantic::lowering
