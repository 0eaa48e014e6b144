#pragma once
// Helpers of the value printing tests: printing through every sink kind at
// once, and making affine entries in a document.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "printer/io_adapter.hpp"
#include "printer/text_sink.hpp"
#include "printer/values/value_printer.hpp"
#include "semantic/document.hpp"

namespace kavrel::testing {

// What a print left in the sink, and whether it succeeded.
struct Printed {
  bool ok = false;
  std::string text;
  friend bool operator==(const Printed&, const Printed&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Printed& printed) {
  return out << (printed.ok ? "ok " : "failed after ") << '"' << printed.text << '"';
}

// Runs `print(printer)` once into a string and once into a byte array
// behind an IoAdapter, checks that both sinks received the same bytes and
// the same outcome, and answers the string's.
template <typename Print>
Printed print_both(const semantic::Document& document, Print&& print) {
  Printed through_string;
  {
    printer::StringSink sink(through_string.text);
    printer::ValuePrinter value_printer(document, sink);
    through_string.ok = print(value_printer).has_value();
  }
  std::vector<std::uint8_t> bytes;
  bool bytes_ok = false;
  {
    printer::ByteArraySink byte_sink(bytes);
    printer::IoAdapter adapter(byte_sink);
    printer::ValuePrinter value_printer(document, adapter);
    bytes_ok = print(value_printer).has_value();
    EXPECT_TRUE(adapter.flush().has_value());
    EXPECT_FALSE(adapter.error().has_value());
  }
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), through_string.text);
  EXPECT_EQ(bytes_ok, through_string.ok);
  return through_string;
}

inline Printed ok(std::string text) { return {true, std::move(text)}; }
// A failed print that left `text` in the sink.
inline Printed failed(std::string text = "") { return {false, std::move(text)}; }

// Affine expressions, maps and sets interned into one document.
class AffineEntries {
 public:
  explicit AffineEntries(semantic::Document& document) : document_(document) {}

  semantic::AffineExprId d(std::uint32_t position) {
    return expr(semantic::AffineExprValue::Dimension{position});
  }
  semantic::AffineExprId s(std::uint32_t position) {
    return expr(semantic::AffineExprValue::Symbol{position});
  }
  semantic::AffineExprId c(std::int64_t value) {
    return expr(semantic::AffineExprValue::Constant{value});
  }
  semantic::AffineExprId binary(semantic::AffineOperator op, semantic::AffineExprId lhs,
                                semantic::AffineExprId rhs) {
    return expr(semantic::AffineExprValue::Arithmetic{op, lhs, rhs});
  }
  semantic::AffineExprId add(semantic::AffineExprId a, semantic::AffineExprId b) {
    return binary(semantic::AffineOperator::Add, a, b);
  }
  semantic::AffineExprId sub(semantic::AffineExprId a, semantic::AffineExprId b) {
    return binary(semantic::AffineOperator::Subtract, a, b);
  }
  semantic::AffineExprId mul(semantic::AffineExprId a, semantic::AffineExprId b) {
    return binary(semantic::AffineOperator::Multiply, a, b);
  }
  semantic::AffineExprId floordiv(semantic::AffineExprId a, semantic::AffineExprId b) {
    return binary(semantic::AffineOperator::FloorDiv, a, b);
  }
  semantic::AffineExprId ceildiv(semantic::AffineExprId a, semantic::AffineExprId b) {
    return binary(semantic::AffineOperator::CeilDiv, a, b);
  }
  semantic::AffineExprId mod(semantic::AffineExprId a, semantic::AffineExprId b) {
    return binary(semantic::AffineOperator::Mod, a, b);
  }
  // A unary minus, stored as 0 - e.
  semantic::AffineExprId neg(semantic::AffineExprId e) { return sub(c(0), e); }
  semantic::AffineExprId invalid(semantic::DiagnosticId diagnostic) {
    return expr(semantic::AffineExprValue::Invalid{diagnostic});
  }

  semantic::AffineMapId map(std::uint32_t dimensions, std::uint32_t symbols,
                            std::vector<semantic::AffineExprId> results) {
    return check(document_.intern_affine_map({std::move(results), dimensions, symbols}));
  }
  semantic::IntegerSetId set(std::uint32_t dimensions, std::uint32_t symbols,
                             std::vector<semantic::IntegerSetConstraint> constraints) {
    return check(document_.intern_integer_set({std::move(constraints), dimensions, symbols}));
  }

 private:
  semantic::AffineExprId expr(semantic::AffineExprValue value) {
    return check(document_.intern_affine_expression(std::move(value)));
  }
  template <typename T>
  static T check(std::expected<T, semantic::StoreError> result) {
    if (!result) {
      throw std::runtime_error(semantic::to_string(result.error()));
    }
    return *result;
  }

  semantic::Document& document_;
};

}  // namespace kavrel::testing
