#pragma once
// The texts that an operation's own syntax writes for its types and
// attributes, for a cut that prints the operation anew: the printer writes
// the source's text for each value it keeps in place of the canonical
// spelling, so that the comments, line breaks and spacing written inside
// it stay (`tensor<2x!quant.uniform<i8:f32, // scale` and a line break).
//
// A text stands for a value when its tokens read as the tokens of the
// value's canonical text: the same tokens, but for the white space and
// comments between them, and the bodies of registered dialect values
// compared as MLIR reads them (same_dialect_spelling). So a text is only
// ever written where it reads as the value printed there. The texts come
// from inside the cut alone, the operation's regions and nested operations
// left out; a text holding a comment is written once, where the first
// value it reads as is printed, and the canonical spelling after that, so
// every comment is written exactly once.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "lexer/token.hpp"
#include "printer/preserving/preserving_replacement.hpp"
#include "printer/written_value_texts.hpp"
#include "semantic/document.hpp"
#include "source/source.hpp"

namespace kavrel::printer {

class SourceValueTexts final : public WrittenValueTexts {
 public:
  // The texts of the cut's operation inside the cut; none for a cut of a
  // block, or where the document keeps no syntax for the operation. With
  // `one_line` a text that spans lines is written only where it holds a
  // comment.
  SourceValueTexts(const semantic::Document& document, const PreservingReplacement& cut,
                   bool one_line);

  semantic::OperationId operation() const override { return operation_; }
  std::optional<std::string_view> take(std::string_view canonical) override;

 private:
  struct Token {
    lexer::TokenKind kind;
    std::string_view text;
  };
  struct Written {
    source::TextRange range;
    // Its significant tokens, as `tokens_[first, first + count)`.
    std::size_t first = 0;
    std::size_t count = 0;
    bool commented = false;
    bool taken = false;
  };

  void collect(const semantic::Document& document, const PreservingReplacement& cut,
               bool one_line);
  bool reads_as(const Written& written, std::span<const Token> canonical) const;

  semantic::OperationId operation_;
  std::string_view source_;
  std::vector<Token> tokens_;
  std::vector<Written> texts_;
};

}  // namespace kavrel::printer
