#pragma once
// Texts that a source wrote for values an operation keeps, which a printer
// writes in place of their canonical texts where it prints that
// operation's own text anew: a type or attribute keeps the comments, line
// breaks and spacing written inside it (`!quant.uniform<i8:f32, // scale`
// and a line break, `tensor<4 x f32>`).

#include <optional>
#include <string_view>

#include "semantic/document_reference.hpp"

namespace kavrel::printer {

class WrittenValueTexts {
 public:
  virtual ~WrittenValueTexts() = default;

  // The operation whose own text the texts come from; the printer asks
  // only while it prints that operation's own text and the headers of the
  // entry blocks of its regions.
  virtual semantic::OperationId operation() const = 0;
  // The text to write for a value whose canonical text is `canonical`:
  // one the source wrote that reads as that text. None where the source
  // wrote none, or wrote the comments of each such text out already.
  virtual std::optional<std::string_view> take(std::string_view canonical) = 0;
};

}  // namespace kavrel::printer
