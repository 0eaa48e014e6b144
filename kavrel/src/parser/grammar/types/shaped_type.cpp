// Shaped types: tensor, vector and memref with their dimensions, tensor
// encodings and memref layouts and memory spaces.

#include <vector>

#include "parser/grammar/parser.hpp"
#include "parser/grammar/types/type_tokens.hpp"

namespace kavrel::parser::grammar {
namespace {

using types::is_type_start;

// `[` opens a dimension only in a vector. In `tensor<[4]xf32>` it ends the dimension loop at once
// and is reported where the element type is expected.
bool is_dimension_start(TokenKind token, SyntaxKind shaped) {
  return token == TokenKind::Integer || token == TokenKind::Star || token == TokenKind::Question ||
         (token == TokenKind::LBracket && shaped == SyntaxKind::VectorType);
}

// dimension ::= integer | '?' | '*' | '[' integer ']'
// followed by its `x`. Result: clean.
Result<bool> dimension(Parser& parser) {
  const Marker marker = parser.start();
  const bool scalable = parser.at(TokenKind::LBracket);
  // Takes whichever token is_dimension_start accepted, so each call consumes at least one token
  // and the loop in shaped_type ends.
  KAVREL_TRY(parser.bump());
  bool clean = true;
  if (scalable) {
    KAVREL_TRY(parser.trivia());
    KAVREL_TRY_VALUE(size, parser.expect(TokenKind::Integer));
    KAVREL_TRY(parser.trivia());
    KAVREL_TRY_VALUE(closed, parser.expect(TokenKind::RBracket));
    clean = size && closed;
  }
  // The node closes before the `x`. In `tensor<4 f32>` the missing separator makes the result
  // false and flags the tensor node, but not the dimension.
  KAVREL_TRY(parser.complete_with_error(marker, SyntaxKind::ShapedDimension, !clean));
  KAVREL_TRY(parser.trivia());
  KAVREL_TRY_VALUE(separated, parser.expect(TokenKind::X));
  KAVREL_TRY(parser.trivia());
  return clean && separated;
}

// tensor-encoding ::= ',' attribute-value
Result<bool> tensor_encoding(Parser& parser) {
  // Started before the comma, so the comma belongs to the TensorEncoding node. For a memref,
  // memref_suffix takes the comma before the layout or memory space node starts.
  const Marker marker = parser.start();
  KAVREL_TRY(parser.bump());
  KAVREL_TRY(parser.trivia());
  KAVREL_TRY_VALUE(clean, parser.attribute_value());
  KAVREL_TRY(parser.complete_with_error(marker, SyntaxKind::TensorEncoding, !clean));
  KAVREL_TRY(parser.trivia());
  return clean;
}

// strided-layout ::= 'strided' '<' raw-tokens '>'
// The offsets and strides are read by lowering.
Result<bool> strided_layout(Parser& parser) {
  const Marker marker = parser.start();
  KAVREL_TRY(parser.bump());
  KAVREL_TRY(parser.trivia());
  KAVREL_TRY_VALUE(clean, parser.expect(TokenKind::Less));
  // Expected closers, innermost last, kept here instead of by recursion. For `<[2, ?], offset: 1>`
  // the stack goes from `>` to `> ]`, back to `>`, then empty, which ends the loop.
  std::vector<TokenKind> closers{TokenKind::Greater};
  while (!closers.empty()) {
    const TokenKind kind = parser.current();
    // Tested before the closer match: a `}` or the end of input stops the scan unconsumed, so an
    // enclosing region can still close on that brace.
    if (kind == TokenKind::RBrace || kind == TokenKind::Eof) {
      parser.diagnostic();
      clean = false;
      break;
    }
    if (kind == closers.back()) {
      closers.pop_back();
    } else if (types::is_opener(kind)) {
      // The `<` already counts as one, so 63 more delimiters may be open at once and the next is
      // refused.
      if (closers.size() >= types::STRIDED_DELIMITER_LIMIT) {
        parser.diagnostic();
        clean = false;
        break;
      }
      closers.push_back(types::closer_of(kind));
    }
    // Other tokens pass unread, including a closer that does not match the innermost opener; it
    // pops nothing.
    KAVREL_TRY(parser.bump());
  }
  KAVREL_TRY(parser.complete_with_error(marker, SyntaxKind::StridedLayout, !clean));
  return clean;
}

// layout ::= affine-map | strided-layout | attribute-value
Result<bool> memref_layout(Parser& parser) {
  const Marker marker = parser.start();
  bool clean = false;
  if (parser.at(TokenKind::AffineMap)) {
    KAVREL_TRY_VALUE(parsed, parser.affine_value(SyntaxKind::AffineMap));
    clean = parsed;
  } else if (parser.at(TokenKind::Strided)) {
    KAVREL_TRY_VALUE(parsed, strided_layout(parser));
    clean = parsed;
  } else {
    KAVREL_TRY_VALUE(parsed, parser.attribute_value());
    clean = parsed;
  }
  // The wrapper repeats the error flag of the affine map or strided node inside it, so a fault
  // shows at both levels.
  KAVREL_TRY(parser.complete_with_error(marker, SyntaxKind::MemRefLayout, !clean));
  return clean;
}

}  // namespace

// shaped-type ::= ('tensor' | 'vector' | 'memref') '<' (dimension 'x')* type suffix? '>'
Result<bool> Parser::shaped_type(SyntaxKind kind, std::uint32_t level) {
  const Marker marker = start();
  KAVREL_TRY(bump());
  KAVREL_TRY(trivia());
  KAVREL_TRY_VALUE(clean, expect(TokenKind::Less));
  KAVREL_TRY(trivia());
  while (is_dimension_start(current(), kind)) {
    KAVREL_TRY_VALUE(dimension_clean, dimension(*this));
    clean = clean && dimension_clean;
  }
  if (is_type_start(current())) {
    // The level is passed on unchanged because dispatch_type has already added one: a tensor at
    // level 0 reads its element at level 1.
    KAVREL_TRY_VALUE(element_clean, type_syntax(level));
    clean = clean && element_clean;
  } else {
    diagnostic();
    // Recovery stops at a closer or comma without consuming it. In `tensor<4x>` it skips nothing,
    // and the `>` still closes the type.
    KAVREL_TRY(recover_type_boundary());
    clean = false;
  }
  KAVREL_TRY(trivia());
  // A vector has no suffix, so a comma after its element type is left to the `>` check below and
  // makes the type unclean.
  if (at(TokenKind::Comma) && kind == SyntaxKind::MemRefType) {
    KAVREL_TRY_VALUE(suffix_clean, memref_suffix());
    clean = clean && suffix_clean;
  } else if (at(TokenKind::Comma) && kind == SyntaxKind::TensorType) {
    KAVREL_TRY_VALUE(encoding_clean, tensor_encoding(*this));
    clean = clean && encoding_clean;
  }
  KAVREL_TRY_VALUE(closed, expect(TokenKind::Greater));
  clean = clean && closed;
  KAVREL_TRY(complete_with_error(marker, kind, !clean));
  return clean;
}

// memref-suffix ::= ',' (memory-space | layout (',' memory-space)?)
// A plain integer right after the element type is always the memory space.
Result<bool> Parser::memref_suffix() {
  KAVREL_TRY(bump());
  KAVREL_TRY(trivia());
  if (at(TokenKind::Integer)) {
    // Returns without looking for a second comma: in `memref<4xf32, 1>` the 1 is the memory space
    // and no layout node is made.
    return memref_memory_space();
  }
  KAVREL_TRY_VALUE(layout_clean, memref_layout(*this));
  KAVREL_TRY(trivia());
  if (!at(TokenKind::Comma)) {
    // A lone attribute that is not an integer is therefore recorded as a layout, never as a memory
    // space.
    return layout_clean;
  }
  KAVREL_TRY(bump());
  KAVREL_TRY(trivia());
  KAVREL_TRY_VALUE(space_clean, memref_memory_space());
  return layout_clean && space_clean;
}

// memory-space ::= integer | attribute-value
Result<bool> Parser::memref_memory_space() {
  const Marker marker = start();
  bool clean = true;
  if (at(TokenKind::Integer)) {
    KAVREL_TRY(bump());
  } else {
    KAVREL_TRY_VALUE(parsed, attribute_value());
    clean = parsed;
  }
  KAVREL_TRY(complete_with_error(marker, SyntaxKind::MemRefMemorySpace, !clean));
  // Skipped after the node is complete, so trailing trivia stays outside it and shaped_type finds
  // the `>` as the current token.
  KAVREL_TRY(trivia());
  return clean;
}

}  // namespace kavrel::parser::grammar
