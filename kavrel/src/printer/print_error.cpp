/*
 * Turns a PrintError into its message by visiting the variant with type tests made at compile
 * time.
 */
#include "printer/print_error.hpp"

#include <type_traits>

namespace kavrel::printer {

std::string to_string(const PrintError& error) {
  return std::visit(
      [](const auto& variant) -> std::string {
        using V = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<V, PrintError::IncompleteDocument>) {
          return "cannot print an incomplete semantic document";
        } else if constexpr (std::is_same_v<V, PrintError::InvalidDocument>) {
          return "cannot print invalid document: " + semantic::to_string(variant.error);
        } else if constexpr (std::is_same_v<V, PrintError::Format>) {
          return variant.stack_exhausted ? std::string(PRINT_STACK_EXHAUSTED_MESSAGE)
                                         : "an error occurred when formatting an argument";
        } else {
          // Io is the one alternative left here. A kind added to the variant without a branch of
          // its own lands here too, and compiles only if it has a fitting `error` member.
          return variant.error.message();
        }
      },
      error.value);
}

}  // namespace kavrel::printer
