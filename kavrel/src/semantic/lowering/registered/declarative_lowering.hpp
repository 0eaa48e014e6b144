#pragma once
// What a registered lowering gives the lowering driver for one operation:
// type spellings and attribute spellings, still to be lowered as values.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrel::semantic::lowering {

// The spelling of a type that the written text does not give.
inline constexpr std::string_view UNPARSED_TYPE = "!kavrel.unparsed<>";

// The outcome of a shape or format lowering.
struct DeclarativeLowering {
  // One type spelling per result, in order.
  std::vector<std::string> result_types;
  // The operation's function type: `(inputs) -> results`.
  std::string function_type;
  // Attribute names and spellings, in order.
  std::vector<std::pair<std::string, std::string>> attributes;
  // Property names and spellings, in order: what the text writes in a form
  // of its own (a keyword clause) and the generic form among the properties.
  std::vector<std::pair<std::string, std::string>> properties;

  friend bool operator==(const DeclarativeLowering&, const DeclarativeLowering&) = default;
};

// The outcome of a built-in assembly program or a native lowering hook;
// attribute names are fixed texts.
struct RegisteredLowering {
  std::vector<std::string> result_types;
  std::string function_type;
  std::vector<std::pair<std::string_view, std::string>> attributes;

  friend bool operator==(const RegisteredLowering&, const RegisteredLowering&) = default;
};

// The same lowering with owned attribute names, in the same order.
DeclarativeLowering to_declarative(RegisteredLowering lowering);

}  // namespace kavrel::semantic::lowering
