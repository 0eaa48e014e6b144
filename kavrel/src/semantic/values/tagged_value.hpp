#pragma once
// The common shape of the value families: a variant of alternatives with a
// fixed kind index, converting implicitly from exactly its alternatives.

#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

namespace kavrel::semantic {

// Whether `T` is one of the alternatives of the variant `V`.
template <typename T, typename V>
struct IsAlternativeOf : std::false_type {};
template <typename T, typename... Alternatives>
struct IsAlternativeOf<T, std::variant<Alternatives...>>
    : std::bool_constant<(std::is_same_v<T, Alternatives> || ...)> {};
template <typename T, typename V>
concept AlternativeOf = IsAlternativeOf<std::remove_cvref_t<T>, V>::value;

// `Variant`'s alternatives are declared in a record of their own, which the
// value derives from beside this, so that `TypeValue::Integer` names one.
// Members of a template are made where they are used, when every
// alternative is complete, even though the alternatives of one family hold
// values of another.
template <typename VariantType, typename KindType>
class TaggedValue {
 public:
  // The first alternative.
  TaggedValue() : value_(std::in_place_index<0>) {}
  template <typename Alternative>
    requires AlternativeOf<Alternative, VariantType>
  TaggedValue(Alternative&& alternative)  // NOLINT(google-explicit-constructor)
      : value_(std::forward<Alternative>(alternative)) {}

  // The kind is the alternative's position.
  KindType kind() const { return static_cast<KindType>(value_.index()); }
  const VariantType& variant() const { return value_; }
  VariantType& variant() { return value_; }
  template <typename Alternative>
  const Alternative* get_if() const {
    return std::get_if<Alternative>(&value_);
  }

 private:
  VariantType value_;
};

}  // namespace kavrel::semantic
