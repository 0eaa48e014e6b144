#pragma once
// The tokenizer and precedence-climbing parser of one affine expression.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "semantic/document.hpp"
#include "semantic/values/affine.hpp"
#include "source/source.hpp"

namespace kavrel::semantic::values::affine {

struct AffineToken {
  enum class Kind : std::uint8_t {
    LeftParen,
    RightParen,
    Plus,
    Minus,
    Star,
    Word,
    OperatorText,
    Integer,
    LiteralText,
    Identifier,
  };
  Kind kind = Kind::Identifier;
  // The text of an identifier, a literal, an operator word or `%` / `/`.
  std::string_view text;
  std::int64_t value = 0;
};

// The tokens of an expression; blanks separate them and are dropped.
std::vector<AffineToken> tokenize_affine_expression(std::string_view text);

// One expression node with the depth of the tree below it (1 for a leaf).
struct ParsedAffineExpr {
  AffineExprId id;
  std::size_t depth = 1;
};

// The dimension and symbol names of one map or set. A long list is looked
// up through a hash index, so that every use of a name costs the same
// whatever the number of names, and a map lowers in time linear in its
// text. Both lists must outlive the object.
class AffineNames {
 public:
  AffineNames(const std::vector<std::string>& dimensions, const std::vector<std::string>& symbols);

  // The leaf an identifier stands for: the first dimension of that name,
  // else the first symbol; none for any other identifier.
  std::optional<AffineExprValue> find(std::string_view name) const;

 private:
  // Lists up to this length are scanned, which is cheaper than hashing.
  static constexpr std::size_t SCANNED_NAMES = 16;

  const std::vector<std::string>& dimensions_;
  const std::vector<std::string>& symbols_;
  // Empty for short lists.
  std::unordered_map<std::string_view, AffineExprValue> index_;
};

class AffineExpressionParser {
 public:
  AffineExpressionParser(std::vector<AffineToken> tokens, const AffineNames& names,
                         source::TextRange range, Document& document)
      : tokens_(std::move(tokens)), names_(names), range_(range), document_(document) {}

  // An expression whose operators bind at least as tightly as
  // `min_precedence`.
  ParsedAffineExpr expression(int min_precedence);

  bool at_end() const { return next_ >= tokens_.size(); }
  // Whether the expression nested too deeply, which ends the parse; the
  // result is then the invalid expression of that one diagnostic.
  bool too_deep() const { return too_deep_.has_value(); }

 private:
  ParsedAffineExpr primary();
  ParsedAffineExpr identifier(std::string_view name);
  ParsedAffineExpr invalid(std::string message);
  ParsedAffineExpr node(AffineExprValue value, std::size_t depth);
  ParsedAffineExpr binary(AffineOperator op, const ParsedAffineExpr& lhs,
                          const ParsedAffineExpr& rhs);
  // The refusal of a parse nested or grown too deep.
  ParsedAffineExpr refuse_depth();
  const AffineToken* peek() const { return at_end() ? nullptr : &tokens_[next_]; }

  std::vector<AffineToken> tokens_;
  std::size_t next_ = 0;
  const AffineNames& names_;
  source::TextRange range_;
  Document& document_;
  // Nested calls of expression() and primary() under way.
  std::size_t nesting_ = 0;
  std::optional<ParsedAffineExpr> too_deep_;
};

}  // namespace kavrel::semantic::values::affine
