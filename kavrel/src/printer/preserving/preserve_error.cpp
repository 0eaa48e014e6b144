/*
 * Turns a PreserveError into the one-line message a user reads. The visitor picks its branch at
 * compile time from the type of the alternative held in `error.value`; some branches return fixed
 * text, others splice in a range, an operation name with its line, or the text of a nested error.
 */
#include "printer/preserving/preserve_error.hpp"

#include <string_view>
#include <type_traits>

#include "printer/print_error.hpp"

namespace kavrel::printer {

namespace {

std::string_view unwritable_reason(PreserveError::UnwritableOperation::Reason reason) {
  using Reason = PreserveError::UnwritableOperation::Reason;
  switch (reason) {
    case Reason::PlaceholderType:
      return "write the placeholder type `!kavrel.unparsed<>` for a type the source gives";
    case Reason::ImpliedStructure:
      return "leave out a region or terminator that its custom form implies";
    case Reason::ImpliedAttributes:
      return "leave out attributes or a region order that its custom form implies";
  }
  // Reached only by a value outside the cases above; without a default, compilers can warn when a
  // new reason has no case.
  return "";
}

}  // namespace

std::string to_string(const PreserveError& error) {
  return std::visit(
      [](const auto& variant) -> std::string {
        using V = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<V, PreserveError::NotHybrid>) {
          return "source-preserving output requires a hybrid document";
        } else if constexpr (std::is_same_v<V, PreserveError::IncompleteDocument>) {
          return "cannot regenerate an incomplete semantic document";
        } else if constexpr (std::is_same_v<V, PreserveError::InvalidDocument>) {
          return "cannot preserve invalid document: " + semantic::to_string(variant.error);
        } else if constexpr (std::is_same_v<V, PreserveError::MissingSourceRange>) {
          return "dirty semantic syntax has no retained source range";
        } else if constexpr (std::is_same_v<V, PreserveError::UnknownCustomSyntax>) {
          return "dirty replacement at " + source::to_string(variant.range) +
                 " contains unknown custom syntax";
        } else if constexpr (std::is_same_v<V, PreserveError::Format>) {
          return variant.stack_exhausted ? std::string(PRINT_STACK_EXHAUSTED_MESSAGE)
                                         : "an error occurred when formatting an argument";
        } else if constexpr (std::is_same_v<V, PreserveError::UnwritableOperation>) {
          // `variant.operation` stands between backquotes, as operation names do in the
          // DroppedComments message.
          return "cannot preserve `" + variant.operation + "` at line " +
                 std::to_string(variant.line) + ": its generic form would " +
                 std::string(unwritable_reason(variant.reason));
        } else if constexpr (std::is_same_v<V, PreserveError::DroppedComments>) {
          return "cannot preserve `" + variant.operation + "` at line " +
                 std::to_string(variant.line) +
                 ": its new text would drop the comments written in it";
        } else {
          // Takes every alternative not named above, so a new one without its own branch compiles
          // only if its `error` member has a suitable `message()`.
          return variant.error.message();
        }
      },
      error.value);
}

}  // namespace kavrel::printer
