#pragma once
// A test over one operation: leaves compare the operation's name, dialect,
// result type spellings or attributes; Not, All and Any combine tests.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "query/model/box.hpp"

namespace kavrel::query::model {

// A plain value: it owns its strings, its boxed inner predicate and its
// member list. Copy, equality and destruction walk the tree with an
// explicit work list, so a chain of any length costs no call depth.
class Predicate {
 public:
  // The variants, in the order of `Variant`.
  enum class Kind : std::uint8_t {
    Always,
    Op,
    Dialect,
    ResultType,
    HasAttr,
    StringAttrEq,
    Not,
    All,
    Any
  };

  struct Always {
    bool value = false;
    friend bool operator==(const Always&, const Always&) = default;
  };
  // The operation's name equals `name`.
  struct Op {
    std::string name;
    friend bool operator==(const Op&, const Op&) = default;
  };
  // The part of the operation's name before its first dot equals `name`.
  struct Dialect {
    std::string name;
    friend bool operator==(const Dialect&, const Dialect&) = default;
  };
  // One of the operation's result types was recorded with `spelling`.
  struct ResultType {
    std::string spelling;
    friend bool operator==(const ResultType&, const ResultType&) = default;
  };
  struct HasAttr {
    std::string name;
    friend bool operator==(const HasAttr&, const HasAttr&) = default;
  };
  // The first attribute named `name` is a string whose decoded text is `value`.
  struct StringAttrEq {
    std::string name;
    std::string value;
    friend bool operator==(const StringAttrEq&, const StringAttrEq&) = default;
  };
  struct Not {
    Box<Predicate> inner;
  };
  struct All {
    std::vector<Predicate> members;
  };
  struct Any {
    std::vector<Predicate> members;
  };

  using Variant =
      std::variant<Always, Op, Dialect, ResultType, HasAttr, StringAttrEq, Not, All, Any>;

  // Always(false), also the state a move leaves behind.
  Predicate() : value(Always{}) {}
  // Implicit, as a variant converts from its alternatives.
  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Predicate> &&
             std::is_constructible_v<Variant, T &&>)
  Predicate(T&& alternative)  // NOLINT(google-explicit-constructor)
      : value(std::forward<T>(alternative)) {}

  Predicate(const Predicate& other);
  Predicate(Predicate&& other) noexcept;
  Predicate& operator=(const Predicate& other);
  Predicate& operator=(Predicate&& other) noexcept;
  ~Predicate();

  Kind kind() const { return static_cast<Kind>(value.index()); }

  // Structural equality of the whole tree: same variants, same payloads,
  // members in the same order.
  friend bool operator==(const Predicate& left, const Predicate& right);

  Variant value;
};

}  // namespace kavrel::query::model
