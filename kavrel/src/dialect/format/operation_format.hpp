#pragma once
// A declarative operation format, compiled once from its text into a flat
// program of steps that the custom-form parser runs, e.g.
//   $operands attr-dict `:` type($operands) `to` type($results)

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "representation/syntax_kind.hpp"

namespace kavrel::dialect::format {

// What a capture reads: all operands ($operands), one operand
// ($operands[N]), an attribute value ($attr(name), $value) or the callee.
struct FormatCapture {
  struct Operands {
    friend auto operator<=>(const Operands&, const Operands&) = default;
  };
  struct Operand {
    std::size_t index = 0;
    friend auto operator<=>(const Operand&, const Operand&) = default;
  };
  struct Attribute {
    std::string name;
    friend auto operator<=>(const Attribute&, const Attribute&) = default;
  };
  struct Callee {
    friend auto operator<=>(const Callee&, const Callee&) = default;
  };

  std::variant<Operands, Operand, Attribute, Callee> value;

  friend bool operator==(const FormatCapture&, const FormatCapture&) = default;
};

// The target of a type directive. Ordered by variant first, then by index or
// by the name's bytes.
struct FormatTarget {
  struct Operands {
    friend auto operator<=>(const Operands&, const Operands&) = default;
  };
  struct Operand {
    std::size_t index = 0;
    friend auto operator<=>(const Operand&, const Operand&) = default;
  };
  struct Results {
    friend auto operator<=>(const Results&, const Results&) = default;
  };
  struct Result {
    friend auto operator<=>(const Result&, const Result&) = default;
  };
  struct Attribute {
    std::string name;
    friend auto operator<=>(const Attribute&, const Attribute&) = default;
  };

  std::variant<Operands, Operand, Results, Result, Attribute> value;

  friend bool operator==(const FormatTarget&, const FormatTarget&) = default;
  friend std::strong_ordering operator<=>(const FormatTarget& a, const FormatTarget& b) {
    return a.value <=> b.value;
  }
};

// `Operands`, `Results`, `Result`, `Operand(3)`, `Attribute("name")`.
std::string debug_string(const FormatTarget& target);

// One type(...) or types(...) directive: its targets in the order written,
// no two equal; plural for types(...).
struct FormatTypeCapture {
  std::vector<FormatTarget> targets;
  bool plural = false;

  friend bool operator==(const FormatTypeCapture&, const FormatTypeCapture&) = default;
};

// One instruction of a compiled format. Open and Close come only from
// compilation and wrap an attribute capture (ArithConstantValue) or the types
// of one directive (FunctionType).
struct FormatStep {
  struct Open {
    representation::SyntaxKind kind;
    friend bool operator==(const Open&, const Open&) = default;
  };
  struct Capture {
    FormatCapture capture;
    friend bool operator==(const Capture&, const Capture&) = default;
  };
  struct AttrDict {
    friend bool operator==(const AttrDict&, const AttrDict&) = default;
  };
  // One token whose text must equal `text` (the literal without backquotes).
  struct Literal {
    std::string text;
    friend bool operator==(const Literal&, const Literal&) = default;
  };
  struct Types {
    FormatTypeCapture capture;
    friend bool operator==(const Types&, const Types&) = default;
  };
  struct Close {
    representation::SyntaxKind kind;
    friend bool operator==(const Close&, const Close&) = default;
  };

  std::variant<Open, Capture, AttrDict, Literal, Types, Close> value;

  friend bool operator==(const FormatStep&, const FormatStep&) = default;
};

// Why a format text was refused; `message` is one of the fixed texts, with
// its slots filled ("unknown directive \"x\" at byte 4").
struct FormatError {
  std::string message;

  friend bool operator==(const FormatError&, const FormatError&) = default;
};

// A compiled declarative format: its text exactly as written, the step
// program, and one type capture per type directive in text order.
class OperationFormat {
 public:
  // Compiles `text`, or refuses it with the first problem found.
  static std::expected<OperationFormat, FormatError> parse(std::string_view text);

  const std::string& text() const { return text_; }
  const std::vector<FormatStep>& steps() const { return steps_; }
  const std::vector<FormatTypeCapture>& type_captures() const { return type_captures_; }

  // The names of the attribute capture steps, in step order.
  std::vector<std::string_view> captured_attributes() const;
  // Whether a step captures the callee; such a format is direct-call.
  bool has_callee_capture() const;

  friend bool operator==(const OperationFormat&, const OperationFormat&) = default;

 private:
  OperationFormat(std::string text, std::vector<FormatStep> steps,
                  std::vector<FormatTypeCapture> type_captures)
      : text_(std::move(text)),
        steps_(std::move(steps)),
        type_captures_(std::move(type_captures)) {}

  std::string text_;
  std::vector<FormatStep> steps_;
  std::vector<FormatTypeCapture> type_captures_;
};

// N when `word` is exactly `$operands[N]` with N an unsigned decimal number
// (optional leading '+') that fits in 64 bits.
std::optional<std::size_t> parse_operand(std::string_view word);

// The name when `word` is exactly `$attr(name)` with a dotted name of
// identifier segments ([A-Za-z_][A-Za-z0-9_]*).
std::optional<std::string> parse_attribute_capture(std::string_view word);

// The Rust-style quoted debug form of a text: "a\"b", control bytes escaped.
std::string debug_quote(std::string_view text);

}  // namespace kavrel::dialect::format
