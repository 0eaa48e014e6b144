/*
 * Describes a failed parse by prefixing the nested error's own text or formatting the two file
 * sizes.
 */
#include "parser/parse_file_error.hpp"

#include <format>

namespace kavrel::parser {

std::string to_string(const ParseFileError& error) {
  // std::visit needs an overload for each alternative, so a new failure type does not compile
  // until it has one here.
  struct Text {
    std::string operator()(const ParseFileError::Source& e) const {
      return "invalid source: " + source::to_string(e.error);
    }
    std::string operator()(const ParseFileError::Syntax& e) const {
      return "syntax tree construction failed: " + representation::to_string(e.error);
    }
    std::string operator()(const ParseFileError::FileSize& e) const {
      return std::format("file size {} exceeds limit {}", e.size, e.limit);
    }
  };
  return std::visit(Text{}, error.error);
}

}  // namespace kavrel::parser
