#pragma once
// The tensor literals of `dense<...>` and `sparse<...>` payloads as MLIR's
// reader takes them apart: nested `[...]` lists whose shape it infers, or
// one element (a splat), or one string of hexadecimal data.
//
//   tensor-literal ::= '[' (tensor-literal (',' tensor-literal)*)? ']'
//                    | element
//   element ::= string | 'true' | 'false' | '-'? (integer | float)
//             | '(' element ',' element ')'

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/parse_limits.hpp"

namespace kavrel::semantic::values::attributes {

// One number, boolean or string of a tensor literal, as MLIR's lexer reads
// it: an integer, a hexadecimal integer (`0x` and a hexadecimal digit
// first), a float (digits, a `.`, and an optional exponent).
enum class LiteralToken : std::uint8_t { Integer, HexInteger, Float, Boolean, String };

struct LiteralElement {
  LiteralToken token = LiteralToken::Integer;
  bool negative = false;
  // The element as written, its `-` and any white space after it included.
  std::string_view text;
  // The token without its sign.
  std::string_view digits;
};

// Judges the elements of a literal in the order of the text; the first
// refusal is kept.
class ElementJudge {
 public:
  virtual std::optional<std::string> judge(const LiteralElement& element) = 0;

 protected:
  ElementJudge() = default;
  ElementJudge(const ElementJudge&) = default;
  ElementJudge& operator=(const ElementJudge&) = default;
  ~ElementJudge() = default;
};

struct TensorLiteral {
  // Nothing at all (`dense<>`), one element (a splat), one string that may
  // be hexadecimal data, or a list whose dimensions are `shape`.
  enum class Form : std::uint8_t { Absent, Element, String, List };
  Form form = Form::Absent;
  std::vector<std::uint64_t> shape;
  // The numbers, booleans and strings read: a complex pair counts two.
  std::uint64_t stored = 0;
  bool has_pairs = false;
  // The judge's first refusal.
  std::optional<std::string> element_refusal;
  // The offset after the literal.
  std::size_t end = 0;
  // The reading met a list or pair nested as deep as the parser's
  // delimiter depth, or a number longer than its literal limit: the parser
  // refused the payload there with a finding of its own, and the reading
  // stopped (the shape and the elements are those read so far).
  bool past_parser_limit = false;
};

// Reads the literal that begins at `at` (after white space and comments).
// With `hex` a lone string is String, which holds hexadecimal data when
// the elements are numbers; without it a string is an element. With
// `absent` nothing at all may stand there. The refusal is MLIR's message:
// "tensor literal is invalid; ranks are not consistent between elements"
// when lists side by side differ in shape, "number `1e3` has an exponent but
// no fraction" (MLIR reads an exponent only after a fraction), or what the
// text lacks ("expected element literal of primitive type", "expected ']'",
// ...). With `limits`, the limits the parser read the text with, the
// reading stops where the parser refused the literal (past_parser_limit).
std::expected<TensorLiteral, std::string> read_tensor_literal(
    std::string_view text, std::size_t at, bool hex, bool absent, ElementJudge* judge,
    const parser::GrammarLimits* limits = nullptr);

// The offset of the first byte at or after `at` that is neither white space
// nor in a `//` comment.
std::size_t skip_blanks(std::string_view text, std::size_t at);

// "[2, 3]": dimensions as MLIR lists them in its messages.
std::string shape_text(const std::vector<std::uint64_t>& shape);

}  // namespace kavrel::semantic::values::attributes
