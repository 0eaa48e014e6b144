#include "query/eval/predicate_evaluation.hpp"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>

#include "query/builder/limits.hpp"
#include "semantic/values/string_literal.hpp"

namespace kavrel::query {
namespace {

using model::Predicate;
using semantic::Document;
using semantic::OperationId;

// The operation under test, with its record looked up once for all leaves.
struct Subject {
  const Document& document;
  const OperationId& operation;
  // Null when the handle is not usable: every leaf is then false.
  const semantic::Operation* record;
};

bool has_name(const Subject& subject, std::string_view name) {
  return subject.record != nullptr && subject.document.string(subject.record->name) == name;
}

bool has_dialect(const Subject& subject, std::string_view dialect) {
  if (subject.record == nullptr) {
    return false;
  }
  const auto name = subject.document.string(subject.record->name);
  if (!name) {
    return false;
  }
  const std::size_t dot = name->find('.');
  return dot != std::string_view::npos && name->substr(0, dot) == dialect;
}

bool has_result_type(const Subject& subject, std::string_view spelling) {
  if (subject.record == nullptr) {
    return false;
  }
  const auto types = subject.document.type_id_pool.list(subject.record->results);
  if (!types) {
    return false;
  }
  return std::ranges::any_of(*types, [&](const semantic::TypeId& type) {
    return subject.document.type_spelling(type) == spelling;
  });
}

// Entries whose name does not resolve match no name.
bool has_attribute(const Subject& subject, std::string_view name) {
  if (subject.record == nullptr) {
    return false;
  }
  const auto entries = subject.document.named_entry_pool.list(subject.record->attributes);
  if (!entries) {
    return false;
  }
  return std::ranges::any_of(*entries, [&](const semantic::NamedEntry& entry) {
    return subject.document.string(entry.name) == name;
  });
}

// Only the first entry of that name counts, even when a later one would
// match.
bool has_string_attribute(const Subject& subject, std::string_view name, std::string_view value) {
  if (subject.record == nullptr) {
    return false;
  }
  const auto attribute = subject.document.attribute_id(subject.operation, name);
  if (!attribute) {
    return false;
  }
  const semantic::AttributeValue* stored = subject.document.attribute_value(*attribute);
  const auto* string =
      stored == nullptr ? nullptr : stored->get_if<semantic::AttributeValue::String>();
  if (string == nullptr) {
    return false;
  }
  const auto decoded = semantic::decode_mlir_string(string->text);
  return decoded && *decoded == value;
}

class PredicateEvaluator {
 public:
  PredicateEvaluator(const Subject& subject, EvaluationState& state)
      : subject_(subject), state_(state) {}

  // `depth` is 1 for the root; a built predicate is at most
  // MAX_PREDICATE_DEPTH deep, so the recursion is bounded.
  std::expected<bool, EvaluationError> evaluate(const Predicate& predicate, std::size_t depth) {
    if (depth > builder::MAX_PREDICATE_DEPTH) {
      return std::unexpected(EvaluationError::from_text(builder::PREDICATE_NESTING_LIMIT_EXCEEDED));
    }
    if (state_.remaining_work == 0) {
      return std::unexpected(EvaluationError::from_text(evaluation_text::WORK_LIMIT_EXCEEDED));
    }
    --state_.remaining_work;
    return std::visit([&](const auto& node) { return test(node, depth); }, predicate.value);
  }

 private:
  using Result = std::expected<bool, EvaluationError>;

  Result test(const Predicate::Always& node, std::size_t /*depth*/) { return node.value; }
  Result test(const Predicate::Op& node, std::size_t /*depth*/) {
    return has_name(subject_, node.name);
  }
  Result test(const Predicate::Dialect& node, std::size_t /*depth*/) {
    return has_dialect(subject_, node.name);
  }
  Result test(const Predicate::ResultType& node, std::size_t /*depth*/) {
    return has_result_type(subject_, node.spelling);
  }
  Result test(const Predicate::HasAttr& node, std::size_t /*depth*/) {
    return has_attribute(subject_, node.name);
  }
  Result test(const Predicate::StringAttrEq& node, std::size_t /*depth*/) {
    return has_string_attribute(subject_, node.name, node.value);
  }
  Result test(const Predicate::Not& node, std::size_t depth) {
    // A box left empty by a move holds nothing to negate: Always(false).
    if (!node.inner) {
      return evaluate(Predicate(), depth + 1).transform([](bool held) { return !held; });
    }
    return evaluate(*node.inner, depth + 1).transform([](bool held) { return !held; });
  }
  Result test(const Predicate::All& node, std::size_t depth) {
    for (const Predicate& member : node.members) {
      auto held = evaluate(member, depth + 1);
      if (!held || !*held) {
        return held;
      }
    }
    return true;
  }
  Result test(const Predicate::Any& node, std::size_t depth) {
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
};

}  // namespace

std::expected<bool, EvaluationError> evaluate_predicate(const model::Predicate& predicate,
                                                        const semantic::Document& document,
                                                        const semantic::OperationId& operation,
                                                        EvaluationState& state) {
  const Subject subject{
      .document = document, .operation = operation, .record = document.operation(operation)};
  return PredicateEvaluator(subject, state).evaluate(predicate, 1);
}

}  // namespace kavrel::query
