#include "query/eval/predicate_evaluation.hpp"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "query/builder/limits.hpp"
#include "query/eval/attribute_lookup.hpp"
#include "query/eval/text_charges.hpp"
#include "semantic/values/string_literal.hpp"
#include "support/hot_inline.hpp"
#include "support/utf8.hpp"

namespace kavrel::query {
namespace {

using model::Predicate;
using semantic::Document;
using semantic::OperationId;
using Result = std::expected<bool, EvaluationError>;

// The operation under test, with its record looked up once for all leaves.
struct Subject {
  const Document& document;
  const OperationId& operation;
  // Null when the handle is not usable: every leaf is then false.
  const semantic::Operation* record;
};

// Texts of another length differ at once; texts of the same length are
// compared byte by byte, which is charged.
KAVREL_HOT_INLINE Result same_text(std::string_view text, std::string_view wanted,
                                   EvaluationState& state) {
  if (text.size() != wanted.size()) {
    return false;
  }
  if (auto charged = state.charge_bytes(text.size()); !charged) [[unlikely]] {
    return std::unexpected(std::move(charged.error()));
  }
  return text == wanted;
}

Result has_name(const Subject& subject, std::string_view name, EvaluationState& state) {
  if (subject.record == nullptr) {
    return false;
  }
  const auto own = subject.document.string(subject.record->name);
  return own ? same_text(*own, name, state) : Result(false);
}

// The name is read up to its first dot.
Result has_dialect(const Subject& subject, std::string_view dialect, EvaluationState& state) {
  if (subject.record == nullptr) {
    return false;
  }
  const auto name = subject.document.string(subject.record->name);
  if (!name) {
    return false;
  }
  const std::size_t dot = name->find('.');
  if (auto charged = state.charge_bytes(dot == std::string_view::npos ? name->size() : dot);
      !charged) {
    return std::unexpected(std::move(charged.error()));
  }
  return dot == std::string_view::npos ? Result(false)
                                       : same_text(name->substr(0, dot), dialect, state);
}

// Every result read and every spelling compared is charged, so that an
// operation of a great many results costs what reading them costs.
Result has_result_type(const Subject& subject, std::string_view spelling, EvaluationState& state) {
  if (subject.record == nullptr) {
    return false;
  }
  const auto types = subject.document.type_id_pool.list(subject.record->results);
  if (!types) {
    return false;
  }
  std::size_t read = 0;
  std::size_t compared = 0;
  bool found = false;
  while (read < types->size() && !found) {
    const auto own = subject.document.type_spelling((*types)[read++]);
    if (own && own->size() == spelling.size()) {
      compared += spelling.size();
      found = *own == spelling;
    }
  }
  if (read >= ENTRIES_PER_UNIT || compared >= BYTES_PER_UNIT) [[unlikely]] {
    if (auto charged = state.charge_entries(read); !charged) {
      return std::unexpected(std::move(charged.error()));
    }
    if (auto charged = state.charge_bytes(compared); !charged) {
      return std::unexpected(std::move(charged.error()));
    }
  }
  return found;
}

Result has_attribute(const Subject& subject, std::string_view name, EvaluationState& state) {
  if (subject.record == nullptr) {
    return false;
  }
  return find_attribute(subject.document, *subject.record, name, state)
      .transform([](const auto& found) { return found.has_value(); });
}

// Only the first entry of that name counts, even when a later one would
// match. Decoding reads the whole stored literal, decodes its escapes and
// makes a copy, all of which is charged.
Result has_string_attribute(const Subject& subject, std::string_view name, std::string_view value,
                            EvaluationState& state) {
  if (subject.record == nullptr) {
    return false;
  }
  const auto attribute = find_attribute(subject.document, *subject.record, name, state);
  if (!attribute || !*attribute) {
    return attribute.transform([](const auto&) { return false; });
  }
  const semantic::AttributeValue* stored = subject.document.attribute_value(**attribute);
  const auto* string =
      stored == nullptr ? nullptr : stored->get_if<semantic::AttributeValue::String>();
  if (string == nullptr) {
    return false;
  }
  if (auto charged = state.charge_bytes(string->text.size()); !charged) {
    return std::unexpected(std::move(charged.error()));
  }
  // The escapes are paid for even when the bytes they make are not UTF-8.
  const auto decoded = semantic::decode_mlir_bytes(string->text);
  if (!decoded) {
    return false;
  }
  if (auto charged = charge_escapes(state, string->text.size(), decoded->size()); !charged) {
    return std::unexpected(std::move(charged.error()));
  }
  if (auto charged = charge_made_bytes(state, decoded->capacity()); !charged) {
    return std::unexpected(std::move(charged.error()));
  }
  return *decoded == value && !support::first_invalid_utf8(*decoded).has_value();
}

class PredicateEvaluator {
 public:
  PredicateEvaluator(const Subject& subject, EvaluationState& state,
                     const support::StackBudget& stack)
      : subject_(subject), state_(state), stack_(stack) {}

  // `depth` is 1 for the root. A composite node checks, before it enters
  // its members, that they are not deeper than a built predicate may be
  // (MAX_PREDICATE_DEPTH) and that the thread's stack has room for them.
  Result evaluate(const Predicate& predicate, std::size_t depth) {
    if (state_.remaining_work == 0) {
      return std::unexpected(EvaluationError::from_text(evaluation_text::WORK_LIMIT_EXCEEDED));
    }
    --state_.remaining_work;
    return std::visit([&](const auto& node) { return test(node, depth); }, predicate.value);
  }

 private:
  bool may_descend(std::size_t depth) const {
    return depth < builder::MAX_PREDICATE_DEPTH && stack_.has_room();
  }
  static Result too_deep() {
    return std::unexpected(EvaluationError::from_text(builder::PREDICATE_NESTING_LIMIT_EXCEEDED));
  }

  Result test(const Predicate::Always& node, std::size_t /*depth*/) { return node.value; }
  Result test(const Predicate::Op& node, std::size_t /*depth*/) {
    return has_name(subject_, node.name, state_);
  }
  Result test(const Predicate::Dialect& node, std::size_t /*depth*/) {
    return has_dialect(subject_, node.name, state_);
  }
  Result test(const Predicate::ResultType& node, std::size_t /*depth*/) {
    return has_result_type(subject_, node.spelling, state_);
  }
  Result test(const Predicate::HasAttr& node, std::size_t /*depth*/) {
    return has_attribute(subject_, node.name, state_);
  }
  Result test(const Predicate::StringAttrEq& node, std::size_t /*depth*/) {
    return has_string_attribute(subject_, node.name, node.value, state_);
  }
  Result test(const Predicate::Not& node, std::size_t depth) {
    if (!may_descend(depth)) {
      return too_deep();
    }
    // A box left empty by a move holds nothing to negate: Always(false).
    if (!node.inner) {
      return evaluate(Predicate(), depth + 1).transform([](bool held) { return !held; });
    }
    return evaluate(*node.inner, depth + 1).transform([](bool held) { return !held; });
  }
  Result test(const Predicate::All& node, std::size_t depth) {
    if (!node.members.empty() && !may_descend(depth)) {
      return too_deep();
    }
    for (const Predicate& member : node.members) {
      auto held = evaluate(member, depth + 1);
      if (!held || !*held) {
        return held;
      }
    }
    return true;
  }
  Result test(const Predicate::Any& node, std::size_t depth) {
    if (!node.members.empty() && !may_descend(depth)) {
      return too_deep();
    }
    for (const Predicate& member : node.members) {
      auto held = evaluate(member, depth + 1);
      if (!held || *held) {
        return held;
      }
    }
    return false;
  }

  const Subject& subject_;
  EvaluationState& state_;
  const support::StackBudget& stack_;
};

}  // namespace

std::expected<bool, EvaluationError> evaluate_predicate(const model::Predicate& predicate,
                                                        const semantic::Document& document,
                                                        const semantic::OperationId& operation,
                                                        EvaluationState& state,
                                                        const support::StackBudget& stack) {
  const Subject subject{
      .document = document, .operation = operation, .record = document.operation(operation)};
  return PredicateEvaluator(subject, state, stack).evaluate(predicate, 1);
}

std::expected<bool, EvaluationError> evaluate_predicate(const model::Predicate& predicate,
                                                        const semantic::Document& document,
                                                        const semantic::OperationId& operation,
                                                        EvaluationState& state) {
  const support::StackBudget stack;
  return evaluate_predicate(predicate, document, operation, state, stack);
}

}  // namespace kavrel::query
