// affine-expr: operator precedence over explicit stacks, so that nesting
// costs no recursion. Nodes are built in the event stream as operators are
// reduced: a binary node is made by preceding its left operand.

#include <cstdint>
#include <optional>
#include <vector>

#include "parser/grammar/parser.hpp"
#include "parser/grammar/types/type_tokens.hpp"

namespace kavrel::parser::grammar {
namespace {

using types::affine_precedence;
using types::is_affine_operand;

// An open parenthesis: where its operands and operators begin on the stacks,
// its node, and the node of a minus written directly before it.
struct Group {
  std::size_t operator_base = 0;
  std::size_t operand_base = 0;
  Marker node = 0;
  std::optional<Marker> negation;
};

class AffineExpressionParser {
 public:
  explicit AffineExpressionParser(Parser& parser) : parser_(parser) {}

  Result<std::optional<Marker>> run() {
    bool more = true;
    while (more) {
      if (lexer::is_trivia(parser_.current())) {
        KAVREL_TRY(parser_.bump());
        continue;
      }
      if (expect_operand_) {
        KAVREL_TRY_VALUE(go_on, operand());
        more = go_on;
      } else {
        KAVREL_TRY_VALUE(go_on, operator_or_close());
        more = go_on;
      }
    }
    return finish();
  }

 private:
  std::size_t operator_base() const { return groups_.empty() ? 0 : groups_.back().operator_base; }
  std::size_t operand_base() const { return groups_.empty() ? 0 : groups_.back().operand_base; }
  bool can_open_group() const { return groups_.size() < types::AFFINE_GROUP_LIMIT; }

  Status leaf() {
    const Marker marker = parser_.start();
    KAVREL_TRY(parser_.bump());
    KAVREL_TRY_VALUE(done, parser_.events().complete(marker, SyntaxKind::AffineExpression));
    operands_.push_back(done);
    expect_operand_ = false;
    return {};
  }

  Status open_group(std::optional<Marker> negation) {
    const Marker marker = parser_.start();
    KAVREL_TRY(parser_.bump());
    groups_.push_back({.operator_base = operators_.size(),
                       .operand_base = operands_.size(),
                       .node = marker,
                       .negation = negation});
    return {};
  }

  // The expression ends at a token that cannot be an operand.
  void unexpected_token() {
    parser_.diagnostic();
    if (!operators_.empty()) {
      parser_.diagnostic();
    }
    error_ = true;
  }

  // Result: whether the expression goes on.
  Result<bool> operand() {
    const TokenKind kind = parser_.current();
    if (is_affine_operand(kind)) {
      KAVREL_TRY(leaf());
      return true;
    }
    if (kind == TokenKind::LParen && can_open_group()) {
      KAVREL_TRY(open_group(std::nullopt));
      return true;
    }
    if (kind == TokenKind::Minus) {
      return negation();
    }
    unexpected_token();
    return false;
  }

  // neg ::= '-' (operand | '(' affine-expr ')')
  Result<bool> negation() {
    const Marker marker = parser_.start();
    KAVREL_TRY(parser_.bump());
    KAVREL_TRY(parser_.trivia());
    const TokenKind kind = parser_.current();
    if (is_affine_operand(kind)) {
      KAVREL_TRY(parser_.bump());
      KAVREL_TRY_VALUE(done, parser_.events().complete(marker, SyntaxKind::AffineExpression));
      operands_.push_back(done);
      expect_operand_ = false;
      return true;
    }
    if (kind == TokenKind::LParen && can_open_group()) {
      KAVREL_TRY(open_group(marker));
      return true;
    }
    KAVREL_TRY_VALUE(
        done, parser_.events().complete_with_error(marker, SyntaxKind::AffineExpression, true));
    operands_.push_back(done);
    if (kind == TokenKind::LParen) {
      unexpected_token();
      return false;
    }
    parser_.diagnostic();
    error_ = true;
    expect_operand_ = false;
    return true;
  }

  // Result: whether the expression goes on.
  Result<bool> operator_or_close() {
    const TokenKind kind = parser_.current();
    if (const std::uint8_t precedence = affine_precedence(kind); precedence != 0) {
      // Equal precedence associates to the left.
      while (operators_.size() > operator_base() && operators_.back() >= precedence) {
        KAVREL_TRY(reduce());
      }
      KAVREL_TRY(parser_.bump());
      operators_.push_back(precedence);
      expect_operand_ = true;
      return true;
    }
    if (kind == TokenKind::RParen && !groups_.empty()) {
      KAVREL_TRY(close_group(true));
      return true;
    }
    return false;
  }

  // Completes the innermost group: at its `)` when `closed`, else at the
  // end of the expression, where it stays open in the text.
  Status close_group(bool closed) {
    const Group group = groups_.back();
    while (operators_.size() > group.operator_base) {
      KAVREL_TRY(reduce());
    }
    groups_.pop_back();
    if (closed) {
      KAVREL_TRY(parser_.bump());
    }
    const std::size_t held = operands_.size() - group.operand_base;
    operands_.resize(group.operand_base);
    const bool error = !closed || held != 1;
    KAVREL_TRY_VALUE(done, parser_.events().complete_with_error(
                               group.node, SyntaxKind::AffineExpression, error));
    Marker outermost = done;
    if (group.negation) {
      KAVREL_TRY_VALUE(negated, parser_.events().complete_with_error(
                                    *group.negation, SyntaxKind::AffineExpression, error));
      outermost = negated;
    }
    operands_.push_back(outermost);
    if (held == 0) {
      error_ = true;
    }
    expect_operand_ = false;
    return {};
  }

  // Combines the two topmost operands of the innermost scope under the
  // topmost operator.
  Status reduce() {
    operators_.pop_back();
    if (operands_.size() < operand_base() + 2) {
      error_ = true;
      return {};
    }
    const Marker left = operands_[operands_.size() - 2];
    KAVREL_TRY_VALUE(node, parser_.events().precede(left));
    KAVREL_TRY_VALUE(done, parser_.events().complete(node, SyntaxKind::AffineExpression));
    operands_.resize(operands_.size() - 2);
    operands_.push_back(done);
    return {};
  }

  Result<std::optional<Marker>> finish() {
    while (!groups_.empty()) {
      KAVREL_TRY(close_group(false));
    }
    while (!operators_.empty()) {
      KAVREL_TRY(reduce());
    }
    if (operands_.empty()) {
      return std::optional<Marker>{};
    }
    if (operands_.size() == 1 && !error_) {
      return std::optional<Marker>{operands_.back()};
    }
    if (operands_.size() > 1) {
      parser_.diagnostic();
    }
    KAVREL_TRY_VALUE(node, parser_.events().precede(operands_.back()));
    KAVREL_TRY_VALUE(
        done, parser_.events().complete_with_error(node, SyntaxKind::AffineExpression, true));
    return std::optional<Marker>{done};
  }

  Parser& parser_;
  std::vector<Marker> operands_;
  std::vector<std::uint8_t> operators_;
  std::vector<Group> groups_;
  bool error_ = false;
  bool expect_operand_ = true;
};

}  // namespace

// affine-expr ::= operand | '-' affine-expr | '(' affine-expr ')'
//               | affine-expr ('+' | '-' | '*' | 'mod' | 'floordiv' | 'ceildiv') affine-expr
Result<std::optional<Marker>> Parser::affine_expression() {
  return AffineExpressionParser(*this).run();
}

}  // namespace kavrel::parser::grammar
