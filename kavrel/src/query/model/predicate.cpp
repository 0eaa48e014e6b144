#include "query/model/predicate.hpp"

#include <utility>
#include <variant>
#include <vector>

#include "query/model/work_list.hpp"

namespace kavrel::query::model {
namespace {

bool is_leaf(const Predicate& predicate) { return predicate.kind() < Predicate::Kind::Not; }

template <typename V>
auto* members_of(V& value) {
  if (auto* all = std::get_if<Predicate::All>(&value)) {
    return &all->members;
  }
  auto* any = std::get_if<Predicate::Any>(&value);
  return any != nullptr ? &any->members : nullptr;
}

// A predicate whose children are all leaves is destroyed by its members'
// own destructors one level deep.
bool is_flat(const Predicate& predicate) {
  if (const auto* negation = std::get_if<Predicate::Not>(&predicate.value)) {
    return !negation->inner || is_leaf(*negation->inner);
  }
  if (const auto* members = members_of(predicate.value)) {
    for (const Predicate& member : *members) {
      if (!is_leaf(member)) {
        return false;
      }
    }
  }
  return true;
}

// Moves every child that has children of its own out to `work`; what stays
// behind is destroyed without recursion.
void detach_nested(Predicate& predicate, std::vector<Predicate>& work) {
  if (auto* negation = std::get_if<Predicate::Not>(&predicate.value)) {
    if (negation->inner && !is_leaf(*negation->inner)) {
      work.push_back(std::move(*negation->inner));
    }
    return;
  }
  if (auto* members = members_of(predicate.value)) {
    for (Predicate& member : *members) {
      if (!is_leaf(member)) {
        work.push_back(std::move(member));
      }
    }
  }
}

// The node itself with placeholders for its children: leaves are copied
// whole, Not gets a fresh box (or none, for a moved-from one), All and Any
// get one placeholder per member.
Predicate::Variant shell_of(const Predicate::Variant& value) {
  if (const auto* negation = std::get_if<Predicate::Not>(&value)) {
    return Predicate::Not{negation->inner ? Box<Predicate>() : negation->inner};
  }
  if (const auto* members = members_of(value)) {
    std::vector<Predicate> placeholders(members->size());
    if (std::holds_alternative<Predicate::All>(value)) {
      return Predicate::All{std::move(placeholders)};
    }
    return Predicate::Any{std::move(placeholders)};
  }
  return value;
}

using CopyWork = std::vector<std::pair<const Predicate*, Predicate*>>;

// Fills the placeholders of `target` (a shell of `source`) with shells of
// the source's children and queues each child pair.
void queue_children(const Predicate& source, Predicate& target, CopyWork& work) {
  if (const auto* negation = std::get_if<Predicate::Not>(&source.value)) {
    auto& inner = std::get<Predicate::Not>(target.value).inner;
    if (negation->inner) {
      inner->value = shell_of(negation->inner->value);
      work.emplace_back(&*negation->inner, &*inner);
    }
    return;
  }
  if (const auto* members = members_of(source.value)) {
    auto& copies = *members_of(target.value);
    for (std::size_t i = 0; i < members->size(); ++i) {
      copies[i].value = shell_of((*members)[i].value);
      work.emplace_back(&(*members)[i], &copies[i]);
    }
  }
}

void copy_tree(const Predicate& source, Predicate& target) {
  target.value = shell_of(source.value);
  CopyWork work{{&source, &target}};
  drain(work, [](const auto& pair, CopyWork& more) {
    queue_children(*pair.first, *pair.second, more);
    return true;
  });
}

// Compares the two nodes without their children and queues the child
// pairs that still have to be compared.
bool same_node(const Predicate& left, const Predicate& right,
               std::vector<std::pair<const Predicate*, const Predicate*>>& work) {
  if (left.value.index() != right.value.index()) {
    return false;
  }
  if (const auto* negation = std::get_if<Predicate::Not>(&left.value)) {
    const auto& other = std::get<Predicate::Not>(right.value).inner;
    if (!negation->inner || !other) {
      return !negation->inner && !other;
    }
    work.emplace_back(&*negation->inner, &*other);
    return true;
  }
  if (const auto* members = members_of(left.value)) {
    const auto& others = *members_of(right.value);
    if (members->size() != others.size()) {
      return false;
    }
    for (std::size_t i = 0; i < members->size(); ++i) {
      work.emplace_back(&(*members)[i], &others[i]);
    }
    return true;
  }
  return std::visit(
      [&right](const auto& leaf) -> bool {
        using Leaf = std::remove_cvref_t<decltype(leaf)>;
        if constexpr (std::is_same_v<Leaf, Predicate::Not> ||
                      std::is_same_v<Leaf, Predicate::All> ||
                      std::is_same_v<Leaf, Predicate::Any>) {
          return false;
        } else {
          return leaf == std::get<Leaf>(right.value);
        }
      },
      left.value);
}

}  // namespace

Predicate::Predicate(const Predicate& other) : value(Always{}) { copy_tree(other, *this); }

Predicate::Predicate(Predicate&& other) noexcept
    : value(std::exchange(other.value, Variant(Always{}))) {}

Predicate& Predicate::operator=(const Predicate& other) {
  if (this != &other) {
    Predicate copy(other);
    std::swap(value, copy.value);
  }
  return *this;
}

Predicate& Predicate::operator=(Predicate&& other) noexcept {
  if (this != &other) {
    Predicate old(std::move(*this));
    value = std::exchange(other.value, Variant(Always{}));
  }
  return *this;
}

Predicate::~Predicate() {
  release_nested(*this, [](const Predicate& node) { return !is_flat(node); }, detach_nested);
}

bool operator==(const Predicate& left, const Predicate& right) {
  std::vector<std::pair<const Predicate*, const Predicate*>> work{{&left, &right}};
  return drain(work, [](const auto& pair, auto& more) {
    return same_node(*pair.first, *pair.second, more);
  });
}

}  // namespace kavrel::query::model
