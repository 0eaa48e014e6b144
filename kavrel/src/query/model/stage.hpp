#pragma once
// One step of a query pipeline. Include "query/model/expression.hpp" to
// use stages: a stage may box a whole expression, so the two are defined
// together there.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "query/model/box.hpp"
#include "query/model/predicate.hpp"

namespace kavrel::query::model {

class Expression;

// How a set-tail entry combines the running result with its own output.
enum class SetOperator : std::uint8_t { Union, Intersect, Difference };

// The stages that turn operations into other outputs, or a string stream
// into one string.
class StructuredStage {
 public:
  // The variants, in the order of `Variant`.
  enum class Kind : std::uint8_t {
    One,
    MapBy,
    WhereExists,
    StringAttr,
    Attributes,
    Types,
    Spellings
  };

  struct One {
    friend bool operator==(One, One) = default;
  };
  // A map from each operation's key string to its value output.
  struct MapBy {
    Box<Expression> key;
    Box<Expression> value;
  };
  // The operations on which `expression`, started from that operation
  // alone, yields at least one operation.
  struct WhereExists {
    Box<Expression> expression;
  };
  struct StringAttr {
    std::string name;
    friend bool operator==(const StringAttr&, const StringAttr&) = default;
  };
  struct Attributes {
    std::string name;
    friend bool operator==(const Attributes&, const Attributes&) = default;
  };
  // Operand types when `operands` is set, result types otherwise.
  struct Types {
    bool operands = false;
    friend bool operator==(Types, Types) = default;
  };
  struct Spellings {
    friend bool operator==(Spellings, Spellings) = default;
  };

  using Variant = std::variant<One, MapBy, WhereExists, StringAttr, Attributes, Types, Spellings>;

  StructuredStage() = default;
  // Implicit, as a variant converts from its alternatives.
  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, StructuredStage> &&
             std::is_constructible_v<Variant, T &&>)
  StructuredStage(T&& alternative)  // NOLINT(google-explicit-constructor)
      : value(std::forward<T>(alternative)) {}

  Kind kind() const { return static_cast<Kind>(value.index()); }

  Variant value;
};

class Stage {
 public:
  // The variants, in the order of `Variant`.
  enum class Kind : std::uint8_t {
    Ops,
    Filter,
    Root,
    Defs,
    Users,
    Parent,
    Children,
    Subtree,
    Closure,
    Slice,
    Reachable,
    Fixpoint,
    Names,
    Tally,
    Count,
    Unique,
    Reverse,
    Head,
    Tail,
    Sort,
    Min,
    Max,
    MinAll,
    MaxAll,
    SortBy,
    MinBy,
    MaxBy,
    MinAllBy,
    MaxAllBy,
    Group,
    Structured,
  };
  static constexpr std::size_t KIND_COUNT = static_cast<std::size_t>(Kind::Structured) + 1;

  // A stage without payload.
  template <Kind K>
  struct Plain {
    static constexpr Kind KIND = K;
    friend bool operator==(Plain, Plain) = default;
  };
  // Filter and Root: a stage that tests operations.
  template <Kind K>
  struct Tested {
    static constexpr Kind KIND = K;
    Predicate predicate;
    friend bool operator==(const Tested&, const Tested&) = default;
  };
  // Defs and Users: all operands or results, or the one at `index`.
  template <Kind K>
  struct Indexed {
    static constexpr Kind KIND = K;
    std::optional<std::size_t> index;
    friend bool operator==(Indexed, Indexed) = default;
  };
  // Head and Tail.
  template <Kind K>
  struct Counted {
    static constexpr Kind KIND = K;
    std::size_t count = 0;
    friend bool operator==(Counted, Counted) = default;
  };
  // The by-stages: operations ordered or selected by a key query run from
  // each operation alone.
  template <Kind K>
  struct Keyed {
    static constexpr Kind KIND = K;
    Box<Expression> key;
  };
  // Fixpoint and Group: a stage that runs a whole expression.
  template <Kind K>
  struct Nested {
    static constexpr Kind KIND = K;
    Box<Expression> expression;
  };

  using Ops = Plain<Kind::Ops>;
  using Filter = Tested<Kind::Filter>;
  using Root = Tested<Kind::Root>;
  using Defs = Indexed<Kind::Defs>;
  using Users = Indexed<Kind::Users>;
  using Parent = Plain<Kind::Parent>;
  using Children = Plain<Kind::Children>;
  using Subtree = Plain<Kind::Subtree>;
  using Closure = Plain<Kind::Closure>;
  using Slice = Plain<Kind::Slice>;
  using Reachable = Plain<Kind::Reachable>;
  using Fixpoint = Nested<Kind::Fixpoint>;
  using Names = Plain<Kind::Names>;
  using Tally = Plain<Kind::Tally>;
  using Count = Plain<Kind::Count>;
  using Unique = Plain<Kind::Unique>;
  using Reverse = Plain<Kind::Reverse>;
  using Head = Counted<Kind::Head>;
  using Tail = Counted<Kind::Tail>;
  using Sort = Plain<Kind::Sort>;
  using Min = Plain<Kind::Min>;
  using Max = Plain<Kind::Max>;
  using MinAll = Plain<Kind::MinAll>;
  using MaxAll = Plain<Kind::MaxAll>;
  using SortBy = Keyed<Kind::SortBy>;
  using MinBy = Keyed<Kind::MinBy>;
  using MaxBy = Keyed<Kind::MaxBy>;
  using MinAllBy = Keyed<Kind::MinAllBy>;
  using MaxAllBy = Keyed<Kind::MaxAllBy>;
  using Group = Nested<Kind::Group>;
  struct Structured {
    static constexpr Kind KIND = Kind::Structured;
    Structured() = default;
    // Builds the payload in place from a StructuredStage or one of its
    // variants.
    template <typename P>
      requires std::is_constructible_v<StructuredStage, P&&>
    explicit Structured(P&& payload) : structured(std::forward<P>(payload)) {}
    StructuredStage structured;
  };

  using Variant = std::variant<Ops, Filter, Root, Defs, Users, Parent, Children, Subtree, Closure,
                               Slice, Reachable, Fixpoint, Names, Tally, Count, Unique, Reverse,
                               Head, Tail, Sort, Min, Max, MinAll, MaxAll, SortBy, MinBy, MaxBy,
                               MinAllBy, MaxAllBy, Group, Structured>;

  Stage() = default;
  // Implicit, as a variant converts from its alternatives.
  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Stage> &&
             std::is_constructible_v<Variant, T &&>)
  Stage(T&& alternative)  // NOLINT(google-explicit-constructor)
      : value(std::forward<T>(alternative)) {}
  // A Structured stage from a StructuredStage or one of its variants,
  // built in place.
  template <typename P>
    requires(!std::is_same_v<std::remove_cvref_t<P>, Stage> &&
             std::is_constructible_v<StructuredStage, P &&>)
  Stage(P&& payload)  // NOLINT(google-explicit-constructor)
      : value(std::in_place_type<Structured>, std::forward<P>(payload)) {}

  Kind kind() const { return static_cast<Kind>(value.index()); }

  // Structural equality, nested expressions included.
  friend bool operator==(const Stage& left, const Stage& right);

  Variant value;
};

namespace detail {
template <std::size_t... I>
consteval bool stage_kinds_in_order(std::index_sequence<I...> /*unused*/) {
  return ((std::variant_alternative_t<I, Stage::Variant>::KIND == static_cast<Stage::Kind>(I)) &&
          ...);
}
}  // namespace detail

static_assert(std::variant_size_v<Stage::Variant> == Stage::KIND_COUNT);
static_assert(detail::stage_kinds_in_order(std::make_index_sequence<Stage::KIND_COUNT>{}),
              "Stage::Kind names the variants of Stage::Variant in order");

}  // namespace kavrel::query::model
