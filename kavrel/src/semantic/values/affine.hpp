#pragma once
// The affine forms a document keeps in its three affine tables: expression
// nodes, maps and integer sets. Entries refer to one another by id, so
// equality compares children by id.

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "semantic/document_reference.hpp"
#include "semantic/values/box.hpp"

namespace kavrel::semantic {

// Add and subtract bind less tightly than the other four; all six are
// left-associative.
enum class AffineOperator : std::uint8_t { Add, Subtract, Multiply, FloorDiv, CeilDiv, Mod };

// "+", "-", "*", "floordiv", "ceildiv", "mod".
std::string_view affine_operator_text(AffineOperator op);

struct AffineExprValueForms {
  enum class Kind : std::uint8_t { Dimension, Symbol, Constant, Arithmetic, Invalid };

  struct Dimension {
    std::uint32_t position = 0;
    friend bool operator==(const Dimension&, const Dimension&) = default;
  };
  struct Symbol {
    std::uint32_t position = 0;
    friend bool operator==(const Symbol&, const Symbol&) = default;
  };
  struct Constant {
    std::int64_t value = 0;
    friend bool operator==(const Constant&, const Constant&) = default;
  };
  struct Arithmetic {
    AffineOperator op = AffineOperator::Add;
    AffineExprId lhs;
    AffineExprId rhs;
    friend bool operator==(const Arithmetic&, const Arithmetic&) = default;
  };
  // An expression that lowering could not read.
  struct Invalid {
    DiagnosticId diagnostic;
    friend bool operator==(const Invalid&, const Invalid&) = default;
  };

  using Variant = std::variant<Dimension, Symbol, Constant, Arithmetic, Invalid>;
};

class AffineExprValue : public AffineExprValueForms,
    public TaggedValue<AffineExprValueForms::Variant, AffineExprValueForms::Kind> {
 public:
  using TaggedValue::TaggedValue;

  friend bool operator==(const AffineExprValue& a, const AffineExprValue& b) {
    return a.variant() == b.variant();
  }
};

struct AffineMapValue {
  std::vector<AffineExprId> results;
  std::uint32_t dimension_count = 0;
  std::uint32_t symbol_count = 0;

  friend bool operator==(const AffineMapValue&, const AffineMapValue&) = default;
};

// `==`, `>=`, `<=`, or a constraint without a readable relation.
class ConstraintRelation {
 public:
  enum class Kind : std::uint8_t { Equal, GreaterEqual, LessEqual, Invalid };

  static constexpr ConstraintRelation equal() { return ConstraintRelation(Kind::Equal); }
  static constexpr ConstraintRelation greater_equal() {
    return ConstraintRelation(Kind::GreaterEqual);
  }
  static constexpr ConstraintRelation less_equal() { return ConstraintRelation(Kind::LessEqual); }
  static constexpr ConstraintRelation invalid(DiagnosticId diagnostic) {
    ConstraintRelation relation(Kind::Invalid);
    relation.diagnostic_ = diagnostic;
    return relation;
  }

  constexpr ConstraintRelation() = default;
  constexpr Kind kind() const { return kind_; }
  // The diagnostic of an invalid relation.
  constexpr std::optional<DiagnosticId> diagnostic() const {
    return kind_ == Kind::Invalid ? std::optional<DiagnosticId>(diagnostic_) : std::nullopt;
  }

  friend constexpr bool operator==(const ConstraintRelation& a, const ConstraintRelation& b) {
    return a.kind_ == b.kind_ && (a.kind_ != Kind::Invalid || a.diagnostic_ == b.diagnostic_);
  }

 private:
  constexpr explicit ConstraintRelation(Kind kind) : kind_(kind) {}
  Kind kind_ = Kind::Equal;
  DiagnosticId diagnostic_;
};

struct IntegerSetConstraint {
  ConstraintRelation relation;
  AffineExprId lhs;
  AffineExprId rhs;

  friend bool operator==(const IntegerSetConstraint&, const IntegerSetConstraint&) = default;
};

struct IntegerSetValue {
  std::vector<IntegerSetConstraint> constraints;
  std::uint32_t dimension_count = 0;
  std::uint32_t symbol_count = 0;

  friend bool operator==(const IntegerSetValue&, const IntegerSetValue&) = default;
};

// Hashes consistent with the equalities above, for the affine tables.
std::uint64_t hash_value(const AffineExprValue& value);
std::uint64_t hash_value(const AffineMapValue& value);
std::uint64_t hash_value(const IntegerSetValue& value);

}  // namespace kavrel::semantic
