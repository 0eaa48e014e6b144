/*
 * Renders an error as one line of text, leaving out the place when the error has none.
 */
#include "json/error.hpp"

#include <format>

namespace kavrel::json {

std::string to_string(const Error& error) {
  if (!error.position) {
    return error.message;
  }
  return std::format("{} at line {} column {}", error.message, error.position->line,
                     error.position->column);
}

}  // namespace kavrel::json
