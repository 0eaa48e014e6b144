// Affine maps, integer sets and affine expressions.
//
// An expression is a tree of table entries, and a long sum or product
// (`d0 + d1 + ... + d9999`) is as deep as it is long, so expressions are
// printed from a work list instead of by recursion.

#include <limits>
#include <ranges>
#include <span>
#include <string_view>

#include "printer/values/value_printer.hpp"
#include "printer/values/value_texts.hpp"

namespace kavrel::printer {

using semantic::AffineExprValue;
using semantic::AffineOperator;

namespace {

// The bound for an expression that is nobody's operand: it leaves the table size as the effective
// limit in `resolve`.
constexpr std::uint32_t ANY_INDEX = std::numeric_limits<std::uint32_t>::max();

// The text written between the operands, and the precedence class.
std::string_view operator_text(AffineOperator op) {
  switch (op) {
    case AffineOperator::Add:
      return " + ";
    case AffineOperator::Subtract:
      return " - ";
    case AffineOperator::Multiply:
      return " * ";
    case AffineOperator::FloorDiv:
      return " floordiv ";
    case AffineOperator::CeilDiv:
      return " ceildiv ";
    case AffineOperator::Mod:
      return " mod ";
  }
  return " ? ";
}

// A higher number binds tighter. Callers pass 0 as the parent of a whole expression, which is
// below both classes, so the outermost operator gets no parentheses.
std::uint8_t precedence(AffineOperator op) {
  return op == AffineOperator::Add || op == AffineOperator::Subtract ? 1 : 2;
}

std::string_view relation_text(semantic::ConstraintRelation::Kind kind) {
  switch (kind) {
    case semantic::ConstraintRelation::Kind::Equal:
      return " == ";
    case semantic::ConstraintRelation::Kind::GreaterEqual:
      return " >= ";
    case semantic::ConstraintRelation::Kind::LessEqual:
      return " <= ";
    case semantic::ConstraintRelation::Kind::Invalid:
      break;
  }
  // An empty text marks a relation that cannot be written; `integer_set` fails on it.
  return {};
}

}  // namespace

PrintStatus ValuePrinter::affine_vars(TextSink& sink, char prefix, std::uint32_t count) {
  return print_separated(
      sink, std::views::iota(std::uint32_t{0}, count), ", ",
      [&](std::uint32_t i) { return sink.put(prefix) && sink.write_decimal(i); });
}

// `open`, `(d0, d1)`, and `[s0]` when there are symbols.
PrintStatus ValuePrinter::affine_form_head(std::string_view open, std::uint32_t dimension_count,
                                           std::uint32_t symbol_count) {
  // `open` brings its own opening parenthesis, so only the closing one is written here: two
  // dimensions and one symbol after `affine_map<(` give `affine_map<(d0, d1)[s0]`.
  return print_status(
      sink_.write(open) && affine_vars(sink_, 'd', dimension_count) && sink_.put(')') &&
      (symbol_count == 0 ||
       (sink_.put('[') && affine_vars(sink_, 's', symbol_count) && sink_.put(']'))));
}

PrintStatus ValuePrinter::affine_map(const semantic::AffineMapId& map) {
  // Owner and index are both checked before the table is read, so a map handle of another document
  // fails with nothing written.
  if (map.owner != document_.identity_value || map.index.index() >= document_.affine_maps.size()) {
    return print_status(false);
  }
  const semantic::AffineMapValue& value = document_.affine_maps[map.index.index()];
  return print_status(affine_form_head("affine_map<(", value.dimension_count, value.symbol_count) &&
                      sink_.write(" -> (") && affine_results(value.results) && sink_.write(")>"));
}

PrintStatus ValuePrinter::affine_results(std::span<const semantic::AffineExprId> expressions) {
  return print_separated(sink_, expressions, ", ", [&](const semantic::AffineExprId& expression) {
    return affine_expr_prec(expression, 0, false);
  });
}

PrintStatus ValuePrinter::integer_set(const semantic::IntegerSetId& set) {
  if (set.owner != document_.identity_value || set.index.index() >= document_.integer_sets.size()) {
    return print_status(false);
  }
  const semantic::IntegerSetValue& value = document_.integer_sets[set.index.index()];
  if (!(affine_form_head("affine_set<(", value.dimension_count, value.symbol_count) &&
        sink_.write(" : ("))) {
    return print_status(false);
  }
  // The relation is looked up before the left side is printed, so an invalid one stops the
  // constraint before any of its own text is written.
  const auto constraint = [&](const semantic::IntegerSetConstraint& written) {
    const std::string_view relation = relation_text(written.relation.kind());
    return !relation.empty() && affine_expr_prec(written.lhs, 0, false) && sink_.write(relation) &&
           affine_expr_prec(written.rhs, 0, false);
  };
  return print_status(print_separated(sink_, value.constraints, ", ", constraint) &&
                      sink_.write(")>"));
}

PrintStatus ValuePrinter::affine_expr_prec(const semantic::AffineExprId& expression,
                                           std::uint8_t parent, bool right) {
  // The work list is a member reused from one expression to the next. A call must therefore finish
  // before another starts: a nested one would throw away the outer one's waiting steps.
  affine_steps_.clear();
  affine_steps_.push_back({expression, {}, ANY_INDEX, parent, right, false});
  return run_affine_steps();
}

PrintStatus ValuePrinter::run_affine_steps() {
  while (!affine_steps_.empty()) {
    // The step is copied out before the pop, because `affine_step` pushes new steps onto the same
    // list while it still reads this one.
    const AffineStep step = affine_steps_.back();
    affine_steps_.pop_back();
    if (!(step.is_text ? sink_.write(step.text) : affine_step(step))) {
      affine_steps_.clear();
      return print_status(false);
    }
  }
  return {};
}

const AffineExprValue* ValuePrinter::resolve(const semantic::AffineExprId& expression,
                                             std::uint32_t below) const {
  // `below` is the index of the enclosing expression, so entry 7 may only use entries 0 to 6 as
  // operands. This rules out cycles, and without it a table entry that refers to itself would keep
  // the work list running forever.
  const std::uint32_t index = expression.index.value();
  if (expression.owner != document_.identity_value || index >= below ||
      index >= document_.affine_expressions.size()) {
    return nullptr;
  }
  return &document_.affine_expressions[index];
}

// A subtraction from the constant 0 is how a unary minus is stored.
bool ValuePrinter::is_negation(const AffineExprValue::Arithmetic& binary,
                               std::uint32_t index) const {
  if (binary.op != AffineOperator::Subtract) {
    return false;
  }
  // Only the left operand decides: `0 - d0` counts as a negation, while `d0 - 0` stays a
  // subtraction. An operand that does not resolve gives false here, and the failure comes when
  // that operand is printed.
  const AffineExprValue* left = resolve(binary.lhs, index);
  const auto* constant = left == nullptr ? nullptr : left->get_if<AffineExprValue::Constant>();
  return constant != nullptr && constant->value == 0;
}

PrintStatus ValuePrinter::affine_leaf(const AffineExprValue& value) {
  switch (value.kind()) {
    case AffineExprValue::Kind::Dimension:
      return print_status(
          sink_.put('d') &&
          sink_.write_decimal(value.get_if<AffineExprValue::Dimension>()->position));
    case AffineExprValue::Kind::Symbol:
      return print_status(sink_.put('s') &&
                          sink_.write_decimal(value.get_if<AffineExprValue::Symbol>()->position));
    case AffineExprValue::Kind::Constant:
      return write_signed(sink_, value.get_if<AffineExprValue::Constant>()->value);
    // Arithmetic ends here as a failure, but `affine_step` sends only values that are not
    // arithmetic.
    default:
      return print_status(false);
  }
}

// Writes a leaf or a chain of negations, or schedules a binary
// expression's pieces.
PrintStatus ValuePrinter::affine_step(const AffineStep& step) {
  const AffineExprValue* value = resolve(step.expression, step.below);
  if (value == nullptr) {
    return print_status(false);
  }
  const auto* binary = value->get_if<AffineExprValue::Arithmetic>();
  if (binary == nullptr) {
    return affine_leaf(*value);
  }
  std::uint32_t index = step.expression.index.value();
  if (!is_negation(*binary, index)) {
    const std::uint8_t own = precedence(binary->op);
    // Parentheses are needed under a tighter parent, as in `(d0 + d1) * 2` (2 > 1), or on the
    // right of an equal one, as in `d0 - (d1 + d2)`. On the left of an equal one they are left
    // out, since `d0 + d1 - d2` already groups that way.
    return push_binary(*binary, index, step.parent > own || (step.parent == own && step.right));
  }
  // A negation is never enclosed; a chain of them is written `- - d0`, and
  // a binary operand under it is always enclosed. Each operand lies below
  // the one before it in the table, so the chain ends.
  while (true) {
    if (!sink_.write("- ")) {
      return print_status(false);
    }
    const AffineExprValue* operand = resolve(binary->rhs, index);
    if (operand == nullptr) {
      return print_status(false);
    }
    // The index moves down to the operand, so the next `resolve` is bounded by that operand and
    // not by the start of the chain.
    index = binary->rhs.index.value();
    binary = operand->get_if<AffineExprValue::Arithmetic>();
    if (binary == nullptr) {
      return affine_leaf(*operand);
    }
    if (!is_negation(*binary, index)) {
      // Enclosed whatever its precedence: `0 - (d0 * 2)` is written `- (d0 * 2)`.
      return push_binary(*binary, index, true);
    }
  }
}

// Schedules `left op right`, in parentheses when `enclosed`.
PrintStatus ValuePrinter::push_binary(const AffineExprValue::Arithmetic& binary,
                                      std::uint32_t index, bool enclosed) {
  const std::uint8_t own = precedence(binary.op);
  if (enclosed) {
    if (!sink_.put('(')) {
      return print_status(false);
    }
    // Pushed before the operands, so it is popped after everything they schedule in turn.
    affine_steps_.push_back({{}, ")", 0, 0, false, true});
  }
  // The list is last in, first out, so the pieces go on in reverse: for `d0 + d1` the right
  // operand, the operator text, then the left operand, which is popped first. Each operand carries
  // `index` as its upper bound, and its side for the parenthesis rule. A sum nested on the left
  // leaves two waiting steps per level, so its depth costs list space and not call stack.
  affine_steps_.push_back({binary.rhs, {}, index, own, true, false});
  affine_steps_.push_back({{}, operator_text(binary.op), 0, 0, false, true});
  affine_steps_.push_back({binary.lhs, {}, index, own, false, false});
  return {};
}

}  // namespace kavrel::printer
