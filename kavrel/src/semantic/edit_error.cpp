/*
 * Turns an edit error into display text by visiting its variant with a function object that has
 * one overload per alternative. Errors about a handle embed that handle's debug_string text,
 * errors that carry no data give a fixed sentence, and errors that wrap another error append or
 * return the text of that error's own to_string. No state is kept between calls.
 */
#include "semantic/edit_error.hpp"

#include <format>

namespace kavrel::semantic {
namespace {

using E = EditError;

// std::visit needs a matching call for every alternative, so adding one to EditError::Variant
// without an overload here stops the build instead of printing a wrong text.
struct Display {
  std::string operator()(const E::IncompleteDocument&) const {
    return "cannot edit an incomplete document";
  }
  std::string operator()(const E::StaleOperation& e) const {
    return std::format("operation handle {} is stale", debug_string(e.operation));
  }
  std::string operator()(const E::InvalidOperation& e) const {
    return std::format("operation handle {} is invalid", debug_string(e.operation));
  }
  std::string operator()(const E::ForeignOperation& e) const {
    return std::format("operation handle {} belongs to another document",
                       debug_string(e.operation));
  }
  std::string operator()(const E::StaleBlock& e) const {
    return std::format("block handle {} is stale", debug_string(e.block));
  }
  std::string operator()(const E::ForeignBlock& e) const {
    return std::format("block handle {} belongs to another document", debug_string(e.block));
  }
  std::string operator()(const E::StaleValue& e) const {
    return std::format("value handle {} is stale", debug_string(e.value));
  }
  std::string operator()(const E::InvalidValue& e) const {
    return std::format("value handle {} is invalid", debug_string(e.value));
  }
  std::string operator()(const E::ForeignValue& e) const {
    return std::format("value handle {} belongs to another document", debug_string(e.value));
  }
  std::string operator()(const E::InvalidPosition&) const { return "edit position is invalid"; }
  std::string operator()(const E::InvalidOperandIndex&) const {
    return "operand index is invalid";
  }
  std::string operator()(const E::InvalidSuccessorIndex&) const {
    return "successor index is invalid";
  }
  std::string operator()(const E::InvalidSuccessorArgumentIndex&) const {
    return "successor argument index is invalid";
  }
  std::string operator()(const E::ResultCountChanged&) const {
    return "editing cannot change an operation's result count";
  }
  std::string operator()(const E::IncompatibleType&) const {
    return "edited value has an incompatible type";
  }
  std::string operator()(const E::InvalidSpecification& e) const {
    // With kind "type", spelling "foo" and message "unknown", this gives: invalid type
    // specification `foo`: unknown.
    return std::format("invalid {} specification `{}`: {}", e.kind, e.spelling, e.message);
  }
  std::string operator()(const E::OwnedRegionsUnsupported&) const {
    return "editing operations with owned regions is unsupported";
  }
  std::string operator()(const E::LiveUses& e) const {
    return std::format("operation {} still has live uses", debug_string(e.operation));
  }
  std::string operator()(const E::StructurallyInvalid& e) const {
    // The wrapped error has its own type, so overload resolution picks that type's to_string and
    // does not recurse into the one for EditError.
    return "edited document is structurally invalid: " + to_string(e.error);
  }
  std::string operator()(const E::SemanticallyInvalid& e) const {
    return "edited document is semantically invalid: " + to_string(e.error);
  }
  std::string operator()(const E::StoreLimit& e) const { return to_string(e.error); }
};

}  // namespace

// std::visit throws std::bad_variant_access on a valueless variant, a state that only an
// assignment or emplace that threw can leave behind.
std::string to_string(const EditError& error) { return std::visit(Display{}, error.value); }

}  // namespace kavrel::semantic
