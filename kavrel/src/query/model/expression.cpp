/*
 * Copies, compares, moves and destroys expression trees with work lists, so that nested
 * expressions add no call depth. Copying and comparing split a stage into its shell, meaning the
 * payload without nested expressions, and its boxes, whose expressions are queued as pairs for a
 * later round. Both pair the boxes of two stages by position, so they depend on one fixed visiting
 * order. Destruction first moves deeper expressions out into a list, which relies on a moved-from
 * expression being empty. Predicates inside stages are handled by their own copy and equality
 * operators.
 */
#include "query/model/expression.hpp"

#include <array>
#include <concepts>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "query/model/work_list.hpp"

namespace kavrel::query::model {
namespace {

using ExpressionBox = Box<Expression>;

// Stage payloads hold nested expressions only in members named
// `expression`, `key` and `value`, and a payload that holds one holds
// nothing else, so its default value is its shell.
template <typename P>
concept HoldsExpressions = requires(P& p) {
  requires std::same_as<std::remove_cvref_t<decltype(p.expression)>, ExpressionBox>;
} || requires(P& p) { requires std::same_as<std::remove_cvref_t<decltype(p.key)>, ExpressionBox>; };

// Members are picked by name, key before value, so two payloads of the same type list their boxes
// in the same order. Copying and comparing match boxes by index and rely on that.
template <typename P, typename F>
void for_each_payload_box(P& payload, F&& f) {
  if constexpr (requires { payload.expression; }) {
    f(payload.expression);
  }
  if constexpr (requires { payload.key; }) {
    f(payload.key);
  }
  if constexpr (requires { payload.value; }) {
    f(payload.value);
  }
}

// Calls `f` on every expression box a stage owns, in field order.
template <typename S, typename F>
void for_each_box(S& stage, F&& f) {
  std::visit(
      [&f](auto& payload) {
        // Structured wraps a second variant, so its boxes sit one visit deeper than those of the
        // other stages.
        if constexpr (requires { payload.structured; }) {
          std::visit([&f](auto& inner) { for_each_payload_box(inner, f); },
                     payload.structured.value);
        } else {
          for_each_payload_box(payload, f);
        }
      },
      stage.value);
}

// At most two boxes per stage (MapBy's key and value).
template <typename B>
struct BoxList {
  // A payload with more boxes needs a larger array here, because boxes_of stores at `count`
  // without checking it.
  std::array<B*, 2> boxes{};
  std::size_t count = 0;
};

// The pointers refer to boxes inside `stage` itself, so they are good only while that stage stays
// in place. A const stage yields pointers to const boxes.
template <typename S>
auto boxes_of(S& stage) {
  using B = std::conditional_t<std::is_const_v<S>, const ExpressionBox, ExpressionBox>;
  BoxList<B> list;
  for_each_box(stage, [&list](B& box) { list.boxes[list.count++] = &box; });
  return list;
}

// A default payload already has a fresh, empty expression in each box, which gives copy_tree a
// target to fill. Copying the payload instead would copy the nested tree recursively.
template <typename P>
P shell_of_payload(const P& payload) {
  if constexpr (HoldsExpressions<P>) {
    return P{};
  } else {
    return payload;
  }
}

// The stage with every nested expression replaced by an empty one.
Stage shell_of(const Stage& stage) {
  return std::visit(
      [](const auto& payload) -> Stage {
        if constexpr (requires { payload.structured; }) {
          return Stage::Structured{std::visit(
              [](const auto& inner) -> StructuredStage { return shell_of_payload(inner); },
              payload.structured.value)};
        } else {
          return shell_of_payload(payload);
        }
      },
      stage.value);
}

// True for a payload with boxes says nothing about their contents: two MapBy payloads with
// different keys pass here, and same_stage has to compare the boxes.
template <typename P>
bool same_payload(const P& left, const P& right) {
  if constexpr (HoldsExpressions<P>) {
    return true;
  } else {
    return left == right;
  }
}

// Same variant and same payload, nested expressions aside.
bool same_shell(const Stage& left, const Stage& right) {
  if (left.value.index() != right.value.index()) {
    return false;
  }
  return std::visit(
      [&right](const auto& payload) -> bool {
        using P = std::remove_cvref_t<decltype(payload)>;
        // The indexes were found equal above and each variant type occurs once, so this get cannot
        // throw.
        const P& other = std::get<P>(right.value);
        if constexpr (requires { payload.structured; }) {
          const StructuredStage::Variant& inner = other.structured.value;
          if (payload.structured.value.index() != inner.index()) {
            return false;
          }
          return std::visit(
              [&inner](const auto& mine) {
                return same_payload(mine, std::get<std::remove_cvref_t<decltype(mine)>>(inner));
              },
              payload.structured.value);
        } else {
          return same_payload(payload, other);
        }
      },
      left.value);
}

using CopyWork = std::vector<std::pair<const Expression*, Expression*>>;

// Shells of `source`'s stages; each nested expression pair is queued.
// Boxed expressions live on the heap, so the queued targets stay put while
// the returned list grows.
std::vector<Stage> shell_list(const std::vector<Stage>& source, CopyWork& work) {
  std::vector<Stage> shells;
  shells.reserve(source.size());
  for (const Stage& stage : source) {
    shells.push_back(shell_of(stage));
    auto from = boxes_of(stage);
    auto to = boxes_of(shells.back());
    for (std::size_t i = 0; i < from.count; ++i) {
      // A moved-from box in the source has no expression to queue. Assigning it empties the fresh
      // box of the shell, so the copy compares equal to its source.
      if (*from.boxes[i]) {
        work.emplace_back(&**from.boxes[i], &**to.boxes[i]);
      } else {
        *to.boxes[i] = *from.boxes[i];
      }
    }
  }
  return shells;
}

void copy_tree(const Expression& source, Expression& target) {
  CopyWork work{{&source, &target}};
  drain(work, [](const auto& pair, CopyWork& more) {
    // Both pointers are taken by value, so they do not depend on where `pair` is stored while
    // shell_list appends to `more`.
    const auto [from, to] = pair;
    to->stages = shell_list(from->stages, more);
    to->set_tail.clear();
    to->set_tail.reserve(from->set_tail.size());
    for (const SetTailEntry& entry : from->set_tail) {
      to->set_tail.push_back({entry.op, shell_list(entry.stages, more)});
    }
    return true;
  });
}

using EqualWork = std::vector<std::pair<const Expression*, const Expression*>>;

// True is only provisional: the stages are equal once the pairs added to `work` also compare
// equal. After false, `work` may still hold pairs and is of no further use.
bool same_stage(const Stage& left, const Stage& right, EqualWork& work) {
  if (!same_shell(left, right)) {
    return false;
  }
  auto mine = boxes_of(left);
  auto theirs = boxes_of(right);
  for (std::size_t i = 0; i < mine.count; ++i) {
    const ExpressionBox& a = *mine.boxes[i];
    const ExpressionBox& b = *theirs.boxes[i];
    // Two empty boxes are equal, but an empty box differs from one that holds an expression
    // without stages.
    if (!a || !b) {
      if (a || b) {
        return false;
      }
      continue;
    }
    work.emplace_back(&*a, &*b);
  }
  return true;
}

bool same_list(const std::vector<Stage>& left, const std::vector<Stage>& right, EqualWork& work) {
  if (left.size() != right.size()) {
    return false;
  }
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (!same_stage(left[i], right[i], work)) {
      return false;
    }
  }
  return true;
}

bool same_expression(const Expression& left, const Expression& right, EqualWork& work) {
  if (!same_list(left.stages, right.stages, work) ||
      left.set_tail.size() != right.set_tail.size()) {
    return false;
  }
  for (std::size_t i = 0; i < left.set_tail.size(); ++i) {
    if (left.set_tail[i].op != right.set_tail[i].op ||
        !same_list(left.set_tail[i].stages, right.set_tail[i].stages, work)) {
      return false;
    }
  }
  return true;
}

bool drain_equal(EqualWork& work) {
  return drain(work, [](const auto& pair, EqualWork& more) {
    return same_expression(*pair.first, *pair.second, more);
  });
}

template <typename F>
void for_each_stage(Expression& expression, F&& f) {
  for (Stage& stage : expression.stages) {
    f(stage);
  }
  for (SetTailEntry& entry : expression.set_tail) {
    for (Stage& stage : entry.stages) {
      f(stage);
    }
  }
}

// Boxes holding an expression without stages or set tail do not count, so an expression emptied by
// a move no longer registers as nested.
bool holds_expressions(Expression& expression) {
  bool found = false;
  for_each_stage(expression, [&found](Stage& stage) {
    for_each_box(stage, [&found](ExpressionBox& box) { found = found || (box && !box->empty()); });
  });
  return found;
}

// Moves out every nested expression that holds nested expressions itself;
// what stays behind is destroyed at most one level deep.
void detach_nested(Expression& expression, std::vector<Expression>& work) {
  for_each_stage(expression, [&work](Stage& stage) {
    for_each_box(stage, [&work](ExpressionBox& box) {
      // If A boxes B and B boxes a non-empty C, B is moved to `work` and A keeps an empty
      // expression in its box. C stays in B when it nests nothing further.
      if (box && holds_expressions(*box)) {
        work.push_back(std::move(*box));
      }
    });
  });
}

}  // namespace

Expression::Expression(std::vector<Stage> pipeline, std::vector<SetTailEntry> tail)
    : stages(std::move(pipeline)), set_tail(std::move(tail)) {}

Expression::Expression(const Expression& other) { copy_tree(other, *this); }

// The source must end up empty, since detach_nested counts on it. Being noexcept lets a growing
// vector of expressions move its elements instead of copying whole trees.
Expression::Expression(Expression&& other) noexcept
    : stages(std::exchange(other.stages, {})), set_tail(std::exchange(other.set_tail, {})) {}

Expression& Expression::operator=(const Expression& other) {
  if (this != &other) {
    // The copy is complete before this object changes, so a throwing copy leaves it intact, and
    // `other` may be a part of this tree.
    Expression copy(other);
    std::swap(stages, copy.stages);
    std::swap(set_tail, copy.set_tail);
  }
  return *this;
}

Expression& Expression::operator=(Expression&& other) noexcept {
  if (this != &other) {
    // `old` keeps the previous tree alive until the end of the block, so `other` can still be read
    // when it is nested in this expression.
    Expression old(std::move(*this));
    stages = std::exchange(other.stages, {});
    set_tail = std::exchange(other.set_tail, {});
  }
  return *this;
}

Expression::~Expression() { release_nested(*this, holds_expressions, detach_nested); }

bool Expression::is_single_closure() const {
  const Expression* current = this;
  // A Group around a Group around Closure unwraps twice and gives true. A set tail, or a stage
  // count other than one, at any level gives false.
  while (current->set_tail.empty() && current->stages.size() == 1) {
    const auto* group = std::get_if<Stage::Group>(&current->stages.front().value);
    if (group == nullptr) {
      return current->stages.front().kind() == Stage::Kind::Closure;
    }
    if (!group->expression) {
      return false;
    }
    current = &*group->expression;
  }
  return false;
}

bool operator==(const Expression& left, const Expression& right) {
  EqualWork work{{&left, &right}};
  return drain_equal(work);
}

bool operator==(const Stage& left, const Stage& right) {
  EqualWork work;
  // same_stage has to run first, as it fills the list that drain_equal works through.
  return same_stage(left, right, work) && drain_equal(work);
}

}  // namespace kavrel::query::model
