#pragma once
// The items a format text is scanned into, and the three phases of
// OperationFormat::parse: scan, validate, compile.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dialect/format/operation_format.hpp"

namespace kavrel::dialect::format {

// One item of a format text, in text order.
struct FormatItem {
  struct AttrDict {
    friend bool operator==(const AttrDict&, const AttrDict&) = default;
  };
  struct Literal {
    std::string text;
    friend bool operator==(const Literal&, const Literal&) = default;
  };

  // A capture, `attr-dict`, a backquoted literal or a type directive.
  std::variant<FormatCapture, AttrDict, Literal, FormatTypeCapture> value;

  friend bool operator==(const FormatItem&, const FormatItem&) = default;
};

// Splits `text` into items; refuses bad literals, type directives and words.
std::expected<std::vector<FormatItem>, FormatError> scan(std::string_view text);

// Checks captures, type assignments and their coverage across the items.
std::expected<void, FormatError> validate(std::span<const FormatItem> items);

// Turns validated items into the step program.
std::vector<FormatStep> compile(std::span<const FormatItem> items);

}  // namespace kavrel::dialect::format
