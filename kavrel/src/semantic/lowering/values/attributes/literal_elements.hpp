#pragma once
// What the element type of a dense or sparse literal makes of the elements
// of its payload, as MLIR reads them: integers and floats (and complex
// numbers of them) are numbers of their own forms, and the elements of
// every other type are strings.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "semantic/lowering/values/attributes/integer_ranges.hpp"
#include "semantic/lowering/values/attributes/tensor_literal.hpp"
#include "semantic/values/types.hpp"

namespace kavrel::semantic::values::attributes {

struct LiteralElementType {
  // Unjudged stands for a type whose elements are not known (no shaped
  // type, an element type not read).
  enum class Numbers : std::uint8_t { Integer, Float, Strings, Unjudged };
  Numbers numbers = Numbers::Unjudged;
  // Complex numbers of integers or floats: two numbers an element.
  bool complex = false;
  // The width of a float element.
  std::uint32_t float_width = 0;
  // What an integer element (`index` included) holds.
  IntegerRange integers;
};

// The elements that the shaped type `type` holds; Unjudged for any type
// that is not shaped.
LiteralElementType literal_element_type(const TypeValue& type);

// The floats of MLIR's element reading: a float literal, or `0x` and a bit
// pattern of at most the width without a sign ("unexpected decimal integer
// literal for a floating point value", "hexadecimal float literal should
// not have a leading minus", "hexadecimal float constant out of range for
// type", "expected floating point literal").
class FloatJudge final : public ElementJudge {
 public:
  explicit FloatJudge(std::uint32_t width) : width_(width) {}
  std::optional<std::string> judge(const LiteralElement& element) override;

 private:
  std::uint32_t width_;
};

// The integers of a range, as integer_element_refusal() judges them.
class IntegerJudge final : public ElementJudge {
 public:
  explicit IntegerJudge(IntegerRange range) : range_(range) {}
  std::optional<std::string> judge(const LiteralElement& element) override;

 private:
  IntegerRange range_;
};

// The elements of any type that is no number: strings only ("expected
// string token, got {token}").
class StringJudge final : public ElementJudge {
 public:
  std::optional<std::string> judge(const LiteralElement& element) override;
};

// The indices of a sparse literal: integers of a 64-bit integer type, kept
// as the unsigned values that MLIR compares with the shape (`-1` is the
// largest).
class IndexJudge final : public ElementJudge {
 public:
  std::optional<std::string> judge(const LiteralElement& element) override;
  const std::vector<std::uint64_t>& values() const { return values_; }

 private:
  std::vector<std::uint64_t> values_;
};

// The judges of the values of a literal's elements.
struct ValueJudges {
  explicit ValueJudges(const LiteralElementType& element_type)
      : integers(element_type.integers), floats(element_type.float_width) {}
  IntegerJudge integers;
  FloatJudge floats;
  StringJudge strings;
};

// The judge of the values of elements of `element_type`; null for elements
// not judged.
ElementJudge* value_judge(const LiteralElementType& element_type, ValueJudges& judges);

}  // namespace kavrel::semantic::values::attributes
