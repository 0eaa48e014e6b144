/*
 * Turns the text of an affine expression into interned nodes in two stages: a tokenizer that never
 * fails, then a recursive parser that climbs operator precedence. Names become dimension or symbol
 * positions through a lookup built from the declared lists. A bad operand is reported and replaced
 * by an invalid leaf, so parsing goes on after it. Excessive depth is different: it sets
 * `too_deep_`, which ends the parse and becomes its result. Each parsed part carries its tree
 * depth along with its node, so the limit can be checked without walking the tree.
 */
#include "semantic/lowering/values/affine/affine_expression_parser.hpp"

#include <algorithm>
#include <charconv>
#include <format>
#include <optional>

#include "semantic/lowering/values/affine/affine_lowering.hpp"
#include "semantic/lowering/values/alias_expansion.hpp"
#include "semantic/lowering/values/semantic_diagnostics.hpp"
#include "semantic/values/text_scan.hpp"
#include "semantic/values/value_depth.hpp"

namespace kavrel::semantic::values::affine {
namespace {

using Kind = AffineToken::Kind;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_word_byte(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; }

// The length of the UTF-8 character that starts at `text[i]` (1 for a byte
// that starts none), cut at the end of the text.
std::size_t character_length(std::string_view text, std::size_t i) {
  // Plain `char` may be signed, in which case bytes from 0x80 up would be negative and fail every
  // range test below.
  const auto byte = static_cast<unsigned char>(text[i]);
  const std::size_t length = byte >= 0xF0 && byte <= 0xF7   ? 4
                             : byte >= 0xE0 && byte <= 0xEF ? 3
                             : byte >= 0xC0 && byte <= 0xDF ? 2
                                                            : 1;
  // A lead byte 0xE2 asks for 3 bytes, but as the last byte of the text it yields 1, so the token
  // stays inside the text.
  return std::min(length, text.size() - i);
}

std::optional<AffineOperator> binary_operator(const AffineToken& token) {
  switch (token.kind) {
    case Kind::Plus:
      return AffineOperator::Add;
    case Kind::Minus:
      return AffineOperator::Subtract;
    case Kind::Star:
      return AffineOperator::Multiply;
    case Kind::Word:
      if (token.text == "floordiv") {
        return AffineOperator::FloorDiv;
      }
      if (token.text == "ceildiv") {
        return AffineOperator::CeilDiv;
      }
      // Only `mod` is left here, because `word_token` gives this kind to just three spellings. A
      // new operator word needs its own test above, or it would be read as `mod`.
      return AffineOperator::Mod;
    default:
      return std::nullopt;
  }
}

int precedence(AffineOperator op) {
  return op == AffineOperator::Add || op == AffineOperator::Subtract ? 1 : 2;
}

// Operator words are recognised before any name lookup, so a dimension or symbol called `mod`
// cannot be referred to in an expression.
AffineToken word_token(std::string_view word) {
  const bool is_operator = word == "mod" || word == "ceildiv" || word == "floordiv";
  return {is_operator ? Kind::Word : Kind::Identifier, word, 0};
}

AffineToken number_token(std::string_view digits) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) {
    // Digits too large for 64 bits, such as 9223372036854775808, are kept as text so that
    // `primary` can quote them when it reports the range error.
    return {Kind::LiteralText, digits, 0};
  }
  return {Kind::Integer, digits, value};
}

}  // namespace

AffineNames::AffineNames(const std::vector<std::string>& dimensions,
                         const std::vector<std::string>& symbols)
    : dimensions_(dimensions), symbols_(symbols) {
  // Short lists get no index; the empty `index_` is what tells `find` to scan the lists instead.
  if (dimensions.size() + symbols.size() <= SCANNED_NAMES) {
    return;
  }
  index_.reserve(dimensions.size() + symbols.size());
  // The first declaration of a name wins, and dimensions come before symbols.
  for (std::uint32_t position = 0; position < dimensions.size(); ++position) {
    index_.try_emplace(dimensions[position], AffineExprValue::Dimension{position});
  }
  for (std::uint32_t position = 0; position < symbols.size(); ++position) {
    index_.try_emplace(symbols[position], AffineExprValue::Symbol{position});
  }
}

// Both paths give the same answer: the earliest position wins, and dimensions hide symbols. With
// dimensions `a, b` and symbols `b, c`, `b` is dimension 1 and `c` is symbol 1.
std::optional<AffineExprValue> AffineNames::find(std::string_view name) const {
  if (!index_.empty()) {
    const auto found = index_.find(name);
    return found == index_.end() ? std::nullopt : std::optional(found->second);
  }
  if (const auto found = std::ranges::find(dimensions_, name); found != dimensions_.end()) {
    return AffineExprValue::Dimension{static_cast<std::uint32_t>(found - dimensions_.begin())};
  }
  if (const auto found = std::ranges::find(symbols_, name); found != symbols_.end()) {
    return AffineExprValue::Symbol{static_cast<std::uint32_t>(found - symbols_.begin())};
  }
  return std::nullopt;
}

// The tokens view into `text`, which must outlive them. Every byte that is not blank ends up in
// some token, so nothing is dropped silently.
std::vector<AffineToken> tokenize_affine_expression(std::string_view text) {
  std::vector<AffineToken> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    std::size_t length = 1;
    if (is_blank(c)) {
      ++i;
      continue;
    }
    if (c == '(' || c == ')' || c == '+' || c == '-' || c == '*') {
      const Kind kind = c == '('   ? Kind::LeftParen
                        : c == ')' ? Kind::RightParen
                        : c == '+' ? Kind::Plus
                        : c == '-' ? Kind::Minus
                                   : Kind::Star;
      tokens.push_back({kind, text.substr(i, 1), 0});
    } else if (c == '%' || c == '/') {
      // These are no binary operators to the parser, so an expression ends in front of one;
      // `primary` reports it when it stands where an operand belongs.
      tokens.push_back({Kind::OperatorText, text.substr(i, 1), 0});
    } else if (is_ascii_digit(c)) {
      while (i + length < text.size() && is_ascii_digit(text[i + length])) {
        ++length;
      }
      tokens.push_back(number_token(text.substr(i, length)));
    } else if (is_word_byte(c)) {
      while (i + length < text.size() && is_word_byte(text[i + length])) {
        ++length;
      }
      tokens.push_back(word_token(text.substr(i, length)));
    } else {
      // The whole character is taken, so a message that quotes the name does not cut a UTF-8
      // sequence. The length is at least 1, which keeps the loop moving.
      length = character_length(text, i);
      tokens.push_back({Kind::Identifier, text.substr(i, length), 0});
    }
    i += length;
  }
  return tokens;
}

// Reads an operand, then folds in operators that bind at least as tightly as `min_precedence`. For
// `a - b - c * d` from 0, the first right side is read at level 2 and stops after `b`, giving `a -
// b`; the second takes `c * d` whole, giving `(a - b) - (c * d)`.
ParsedAffineExpr AffineExpressionParser::expression(int min_precedence) {
  if (too_deep_) {
    return *too_deep_;
  }
  // Bounds the recursion itself. The count is not restored on refusal, which is harmless because
  // `too_deep_` stops all further parsing.
  if (++nesting_ >= MAX_VALUE_DEPTH) {
    return refuse_depth();
  }
  ParsedAffineExpr left = primary();
  while (!too_deep_) {
    const AffineToken* token = peek();
    const auto op = token == nullptr ? std::nullopt : binary_operator(*token);
    if (!op || precedence(*op) < min_precedence) {
      break;
    }
    ++next_;
    // One level higher makes operators of equal precedence group to the left.
    const ParsedAffineExpr right = expression(precedence(*op) + 1);
    if (too_deep_) {
      break;
    }
    left = binary(*op, left, right);
  }
  --nesting_;
  return too_deep_ ? *too_deep_ : left;
}

ParsedAffineExpr AffineExpressionParser::primary() {
  const AffineToken* token = peek();
  // The token is left unread, so in `(a + )` the parenthesis still closes its group after the
  // missing operand is reported.
  if (token == nullptr || token->kind == Kind::Plus || token->kind == Kind::Star ||
      token->kind == Kind::Word || token->kind == Kind::RightParen) {
    return invalid("missing affine expression operand");
  }
  ++next_;
  switch (token->kind) {
    case Kind::Identifier:
      return identifier(token->text);
    case Kind::Integer:
      return node(AffineExprValue::Constant{token->value}, 1);
    case Kind::LiteralText:
      return invalid(
          std::format("affine integer literal `{}` is out of range for i64", token->text));
    case Kind::OperatorText:
      return invalid(std::format("unsupported affine operator `{}`", token->text));
    case Kind::Minus: {
      // A run of minus signs recurses here without passing through `expression`, so it has to
      // count its own nesting.
      if (++nesting_ >= MAX_VALUE_DEPTH) {
        return refuse_depth();
      }
      // Taking only a primary makes the sign bind tighter than any binary operator: `-a * b` is
      // `(0 - a) * b`.
      const ParsedAffineExpr operand = primary();
      --nesting_;
      if (too_deep_) {
        return *too_deep_;
      }
      const ParsedAffineExpr zero = node(AffineExprValue::Constant{0}, 1);
      return binary(AffineOperator::Subtract, zero, operand);
    }
    default: {  // Kind::LeftParen
      const ParsedAffineExpr inner = expression(0);
      if (too_deep_) {
        return *too_deep_;
      }
      const AffineToken* closer = peek();
      // The closer must follow directly; otherwise the inner expression is given up for an invalid
      // leaf and the token found stays unread.
      if (closer == nullptr || closer->kind != Kind::RightParen) {
        return invalid("unclosed affine expression");
      }
      ++next_;
      return inner;
    }
  }
}

ParsedAffineExpr AffineExpressionParser::identifier(std::string_view name) {
  if (auto leaf = names_.find(name)) {
    return node(*std::move(leaf), 1);
  }
  return invalid(
      std::format("affine identifier `{}` exceeds declared dimension/symbol arity", name));
}

ParsedAffineExpr AffineExpressionParser::invalid(std::string message) {
  const DiagnosticId diagnostic =
      push_diagnostic(document_, SemanticDiagnosticKind::Affine, range_, std::move(message));
  return node(AffineExprValue::Invalid{diagnostic}, 1);
}

ParsedAffineExpr AffineExpressionParser::node(AffineExprValue value, std::size_t depth) {
  return {intern_affine_expression(document_, std::move(value), range_), depth};
}

ParsedAffineExpr AffineExpressionParser::binary(AffineOperator op, const ParsedAffineExpr& lhs,
                                                const ParsedAffineExpr& rhs) {
  // A flat chain nests its tree without deep recursion: `a + b + c + d` has depth 4 while
  // `nesting_` never passes 2, so the limit is needed here too.
  const std::size_t depth = std::max(lhs.depth, rhs.depth) + 1;
  // Printing and comparing walk expression trees, so no tree may be
  // deeper than a value may nest.
  if (depth > MAX_VALUE_DEPTH) {
    return refuse_depth();
  }
  return node(AffineExprValue::Arithmetic{op, lhs.id, rhs.id}, depth);
}

// Reports the limit once per parser, since callers test `too_deep_` before building or reading
// anything more. The invalid leaf stored there replaces the whole expression.
ParsedAffineExpr AffineExpressionParser::refuse_depth() {
  const DiagnosticId diagnostic = push_diagnostic(document_, SemanticDiagnosticKind::ResourceLimit,
                                                  range_, std::string(VALUE_TOO_DEEP_MESSAGE));
  too_deep_ = node(AffineExprValue::Invalid{diagnostic}, 1);
  return *too_deep_;
}

}  // namespace kavrel::semantic::values::affine
