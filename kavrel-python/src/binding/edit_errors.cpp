/*
 * Turns handle and edit failures into pending errors, which are plain data and so can be built
 * while the interpreter lock is released and raised later.
 */
#include "binding/edit_errors.hpp"

#include <string>

namespace kavrel::python {

// The kind goes in verbatim: "value" gives "stale semantic value handle".
PendingError stale_handle_error(std::string_view kind) {
  std::string message = "stale semantic ";
  message += kind;
  message += " handle";
  return {ErrorType::StaleHandle, std::move(message)};
}

PendingError foreign_handle_error() {
  return {ErrorType::ForeignHandle, "semantic handle belongs to another document"};
}

PendingError edit_error(const semantic::EditError& error) {
  using Kind = semantic::EditError::Kind;
  switch (error.kind()) {
    case Kind::StaleOperation:
    case Kind::StaleBlock:
    case Kind::StaleValue:
      return {ErrorType::StaleHandle, semantic::to_string(error)};
    case Kind::ForeignOperation:
    case Kind::ForeignBlock:
    case Kind::ForeignValue:
      return {ErrorType::ForeignHandle, semantic::to_string(error)};
    // Takes the text of the wrapped error, not of the edit error around it; std::get throws unless
    // the alternative held matches kind().
    case Kind::StructurallyInvalid:
      return {ErrorType::StructuralVerification,
              semantic::to_string(
                  std::get<semantic::EditError::StructurallyInvalid>(error.value).error)};
    case Kind::SemanticallyInvalid:
      return {ErrorType::SemanticVerification,
              semantic::to_string(
                  std::get<semantic::EditError::SemanticallyInvalid>(error.value).error)};
    // Kinds without a case, later additions included, fall through to SemanticEdit below.
    default:
      break;
  }
  return {ErrorType::SemanticEdit, semantic::to_string(error)};
}

}  // namespace kavrel::python
