#pragma once
// Scoped entry into one more level of attribute and type nesting.

#include "parser/grammar/parser.hpp"

namespace kavrel::parser::grammar::types {

// Extra levels of the attribute and type nesting bound beyond the delimiter
// depth, which already bounds the containers: room for a type nested to the
// type nesting limit and the typed values around it, several times over.
// Only input whose types restart their level inside attributes again and
// again meets the bound.
inline constexpr std::size_t ATTRIBUTE_TYPE_NESTING_MARGIN = 192;
// Delimiter depths above this do not raise the bound further: a bound that
// the limits could raise without end would let deep input exhaust the stack.
inline constexpr std::size_t ATTRIBUTE_TYPE_NESTING_DELIMITER_CAP = 512;

class NestingGuard {
 public:
  explicit NestingGuard(Parser& parser)
      : parser_(parser), entered_(parser.enter_attribute_type_nesting()) {}
  ~NestingGuard() {
    if (entered_) {
      parser_.leave_attribute_type_nesting();
    }
  }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

  bool entered() const { return entered_; }

 private:
  Parser& parser_;
  bool entered_;
};

}  // namespace kavrel::parser::grammar::types
