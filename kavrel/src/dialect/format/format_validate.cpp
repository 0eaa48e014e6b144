// Validation of scanned format items: unique captures, operand order, the
// placement of attribute types, and that every SSA operand gets a type.

#include <algorithm>
#include <cstddef>
#include <format>
#include <set>
#include <string>

#include "dialect/format/format_item.hpp"

namespace kavrel::dialect::format {
namespace {

std::unexpected<FormatError> refuse(std::string message) {
  return std::unexpected(FormatError{std::move(message)});
}

// Looks through two nested variants: the item must hold a FormatCapture, and that capture must
// hold a T. Null covers both misses, so callers need not test the item's kind first. The pointer
// refers into `item` and is valid only as long as the item is.
template <typename T>
const T* item_capture(const FormatItem& item) {
  const auto* capture = std::get_if<FormatCapture>(&item.value);
  return capture == nullptr ? nullptr : std::get_if<T>(&capture->value);
}

// What the items capture, gathered once.
struct Captures {
  std::size_t attr_dicts = 0;
  std::size_t operands = 0;
  std::size_t callees = 0;
  std::vector<std::size_t> operand_indices;
  // (item position, name) of each attribute capture, in text order.
  std::vector<std::pair<std::size_t, std::string_view>> attributes;

  // Literals and type directives match no branch but still advance `i`, so stored positions index
  // the full item list. The attribute names are views into the items' own strings, so a Captures
  // object must not outlive the items it was built from.
  explicit Captures(std::span<const FormatItem> items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      const FormatItem& item = items[i];
      if (std::holds_alternative<FormatItem::AttrDict>(item.value)) {
        ++attr_dicts;
      } else if (item_capture<FormatCapture::Operands>(item) != nullptr) {
        ++operands;
      } else if (item_capture<FormatCapture::Callee>(item) != nullptr) {
        ++callees;
      } else if (const auto* operand = item_capture<FormatCapture::Operand>(item)) {
        operand_indices.push_back(operand->index);
      } else if (const auto* attribute = item_capture<FormatCapture::Attribute>(item)) {
        attributes.emplace_back(i, attribute->name);
      }
    }
  }

  bool has_attribute(std::string_view name) const {
    return std::ranges::any_of(attributes, [&](const auto& a) { return a.second == name; });
  }
  bool has_operand_index(std::size_t index) const {
    return std::ranges::find(operand_indices, index) != operand_indices.end();
  }
};

bool targets_attribute(const FormatItem& item, std::string_view name) {
  const auto* types = std::get_if<FormatTypeCapture>(&item.value);
  if (types == nullptr) {
    return false;
  }
  return std::ranges::any_of(types->targets, [&](const FormatTarget& t) {
    const auto* attribute = std::get_if<FormatTarget::Attribute>(&t.value);
    return attribute != nullptr && attribute->name == name;
  });
}

std::expected<void, FormatError> check_unique_captures(const Captures& c) {
  if (c.attr_dicts > 1) {
    return refuse("attr-dict may appear at most once");
  }
  std::set<std::string_view> names;
  for (const auto& [position, name] : c.attributes) {
    // insert reports false for a name already present, so the second capture of a name is refused.
    // Uniqueness lets the later checks find a type directive by name alone.
    if (!names.insert(name).second) {
      return refuse("literal attribute capture names must be unique");
    }
  }
  if (c.callees > 1) {
    return refuse("$callee may appear at most once");
  }
  if (c.operands > 0 && !c.operand_indices.empty()) {
    return refuse("$operands cannot be mixed with indexed operands");
  }
  if (c.operands > 1) {
    return refuse("$operands may appear only once");
  }
  // Comparing each index with its place rejects gaps, repeats and swaps at once. For `$operands[0]
  // $operands[2]` the second entry is 2 where 1 is due; for `$operands[0] $operands[0]` it is 0.
  for (std::size_t i = 0; i < c.operand_indices.size(); ++i) {
    if (c.operand_indices[i] != i) {
      return refuse("indexed operands must appear once in order starting at zero");
    }
  }
  return {};
}

// An attribute's type directive must follow its capture with only literals
// between, so the attribute and its type form one node.
std::expected<void, FormatError> check_attribute_types(std::span<const FormatItem> items,
                                                       const Captures& c) {
  if (c.attributes.empty()) {
    return {};
  }
  if (c.operands > 0 || !c.operand_indices.empty() || c.callees > 0) {
    return refuse("literal attributes cannot be combined with SSA operands or $callee");
  }
  for (const auto& [position, name] : c.attributes) {
    // Only the first directive naming the attribute is looked at; a second one is refused as an
    // overlap by check_type_assignments.
    auto typed = std::ranges::find_if(
        items, [&](const FormatItem& item) { return targets_attribute(item, name); });
    if (typed == items.end()) {
      continue;
    }
    auto type_position = static_cast<std::size_t>(typed - items.begin());
    // A directive ahead of its capture fails here and the loop is skipped. For `$attr(x) ":"
    // type($attr(x))`, with a literal in the middle, the positions are 0 and 2, so only item 1 is
    // tested. One directive cannot type two captured attributes, since the later capture would lie
    // between the earlier one and the directive.
    bool follows = type_position > position;
    for (std::size_t i = position + 1; follows && i < type_position; ++i) {
      follows = std::holds_alternative<FormatItem::Literal>(items[i].value);
    }
    if (!follows) {
      return refuse(std::format(
          "type($attr({})) must follow its capture with only literals between them", name));
    }
  }
  return {};
}

// type($operands) accepts either style of operand capture, while type($operands[N]) needs that
// very index captured. Result targets match no branch and pass, since no capture reads results.
std::expected<void, FormatError> check_captured(const FormatTarget& target, const Captures& c) {
  if (std::holds_alternative<FormatTarget::Operands>(target.value)) {
    if (c.operands == 0 && c.operand_indices.empty()) {
      return refuse("type($operands) requires an operand capture");
    }
  } else if (const auto* operand = std::get_if<FormatTarget::Operand>(&target.value)) {
    if (c.operands > 0 || !c.has_operand_index(operand->index)) {
      return refuse(std::format("type target $operands[{}] is not captured", operand->index));
    }
  } else if (const auto* attribute = std::get_if<FormatTarget::Attribute>(&target.value)) {
    if (!c.has_attribute(attribute->name)) {
      return refuse(std::format("type target $attr({}) is not captured", attribute->name));
    }
  }
  return {};
}

template <typename T>
bool is(const FormatTarget& target) {
  return std::holds_alternative<T>(target.value);
}

// Whether `target` assigns a type that an earlier directive already gave:
// $operands covers every indexed operand, $results and $result are one list.
bool overlaps(const FormatTarget& target, const std::set<FormatTarget>& assigned) {
  using T = FormatTarget;
  auto any_assigned = [&](auto predicate) { return std::ranges::any_of(assigned, predicate); };
  if (is<T::Operands>(target)) {
    return any_assigned([](const T& t) { return is<T::Operands>(t) || is<T::Operand>(t); });
  }
  // Two indexed operands are not compared here, even when equal; the insert in
  // check_type_assignments catches a repeated index.
  if (is<T::Operand>(target)) {
    return any_assigned([](const T& t) { return is<T::Operands>(t); });
  }
  if (is<T::Results>(target) || is<T::Result>(target)) {
    return any_assigned([](const T& t) { return is<T::Results>(t) || is<T::Result>(t); });
  }
  // Only attribute targets get this far, and they clash only on an equal name.
  return assigned.contains(target);
}

std::expected<void, FormatError> check_type_assignments(std::span<const FormatItem> items,
                                                        const Captures& c) {
  std::set<FormatTarget> assigned;
  for (const FormatItem& item : items) {
    const auto* types = std::get_if<FormatTypeCapture>(&item.value);
    if (types == nullptr) {
      continue;
    }
    for (const FormatTarget& target : types->targets) {
      if (auto captured = check_captured(target, c); !captured) {
        return captured;
      }
      if (overlaps(target, assigned)) {
        return refuse(
            std::format("type target {} overlaps an earlier assignment", debug_string(target)));
      }
      // Only a repeated indexed operand reaches this refusal, such as a second type($operands[0]);
      // overlaps has already caught repeats of the other kinds.
      if (!assigned.insert(target).second) {
        return refuse(
            std::format("type target {} is assigned more than once", debug_string(target)));
      }
    }
  }
  if (assigned.contains(FormatTarget{FormatTarget::Operands{}})) {
    return {};
  }
  // With $operands captured, only type($operands) could cover it, and that case has returned
  // above. With indices 0 and 1 captured and a type for 0 alone, the search stops at 1. A format
  // without operand captures leaves nothing uncovered.
  bool uncovered = c.operands > 0 || std::ranges::any_of(c.operand_indices, [&](std::size_t i) {
                     return !assigned.contains(FormatTarget{FormatTarget::Operand{i}});
                   });
  if (uncovered) {
    return refuse("every SSA operand capture needs a type assignment");
  }
  return {};
}

}  // namespace

// The order matters: the attribute check relies on unique names, and compile relies on all the
// checks having passed to emit matching Open and Close steps. The first refusal is returned, so
// the order also decides which message a text with several problems gets.
std::expected<void, FormatError> validate(std::span<const FormatItem> items) {
  Captures captures(items);
  if (auto unique = check_unique_captures(captures); !unique) {
    return unique;
  }
  if (auto attribute_types = check_attribute_types(items, captures); !attribute_types) {
    return attribute_types;
  }
  return check_type_assignments(items, captures);
}

}  // namespace kavrel::dialect::format
