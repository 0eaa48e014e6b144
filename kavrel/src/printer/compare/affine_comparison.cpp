// Affine maps, integer sets and expressions across two documents. Each
// document keeps its own tables, so handles are resolved on their own side
// and the forms compared node by node.

#include <cstddef>
#include <cstdint>

#include "printer/compare/pairwise.hpp"
#include "printer/compare/value_comparison.hpp"

namespace kavrel::printer::compare {

using semantic::AffineExprValue;

namespace {

// A handle resolves only in the document whose identity it carries and within the table's bounds.
// With a table of 3 entries, index 2 resolves and index 3 gives null. Callers take null as "not
// equal", so two handles that both fail to resolve do not match.
template <typename Value, typename Id, typename Table>
const Value* resolve(const semantic::Document& document, const Id& id, const Table& table) {
  if (id.owner != document.identity_value || id.index.index() >= table.size()) {
    return nullptr;
  }
  return &table[id.index.index()];
}

}  // namespace

bool ValueComparison::affine_maps(const semantic::AffineMapId& a, const semantic::AffineMapId& b) {
  const auto* x = resolve<semantic::AffineMapValue>(first_, a, first_.affine_maps);
  const auto* y = resolve<semantic::AffineMapValue>(second_, b, second_.affine_maps);
  return x != nullptr && y != nullptr && x->dimension_count == y->dimension_count &&
         x->symbol_count == y->symbol_count &&
         pairwise(x->results, y->results,
                  [&](const semantic::AffineExprId& p, const semantic::AffineExprId& q) {
                    // Each call runs to its end before the next pair of results is taken, which
                    // matters because all of them use the one expression_work_ list.
                    return affine_exprs(p, q);
                  });
}

bool ValueComparison::integer_sets(const semantic::IntegerSetId& a,
                                   const semantic::IntegerSetId& b) {
  const auto* x = resolve<semantic::IntegerSetValue>(first_, a, first_.integer_sets);
  const auto* y = resolve<semantic::IntegerSetValue>(second_, b, second_.integer_sets);
  // An invalid relation equals only one carrying the same diagnostic.
  return x != nullptr && y != nullptr && x->dimension_count == y->dimension_count &&
         x->symbol_count == y->symbol_count &&
         pairwise(
             x->constraints, y->constraints,
             [&](const semantic::IntegerSetConstraint& p, const semantic::IntegerSetConstraint& q) {
               // The relation and the side of each operand count as written: swapped sides are not
               // recognised as the same constraint.
               return p.relation == q.relation && affine_exprs(p.lhs, q.lhs) &&
                      affine_exprs(p.rhs, q.rhs);
             });
}

// Looks up an expression whose index must lie under `below`, the index of the node that names it.
// An operand of node 5 may be node 4 or lower; node 5 itself or a later one gives null. Indices
// therefore fall at every step down, so the loop in affine_exprs ends even if the table holds a
// cycle.
const AffineExprValue* ValueComparison::expression(const semantic::Document& document,
                                                   const semantic::AffineExprId& id,
                                                   std::uint32_t below) {
  if (id.index.value() >= below) {
    return nullptr;
  }
  return resolve<AffineExprValue>(document, id, document.affine_expressions);
}

bool ValueComparison::affine_exprs(const semantic::AffineExprId& a,
                                   const semantic::AffineExprId& b) {
  using E = AffineExprValue;
  // An earlier call that returned false may have left pairs behind.
  expression_work_.clear();
  // The root has no parent, so its bound is the largest 32-bit value, which turns away only that
  // index itself.
  expression_work_.push_back({a, b, 0xFFFFFFFF, 0xFFFFFFFF});
  while (!expression_work_.empty()) {
    // Copied, not referenced, because the pop and the pushes below would invalidate a reference
    // into the list.
    const ExpressionPair pair = expression_work_.back();
    expression_work_.pop_back();
    const E* x = expression(first_, pair.a, pair.a_below);
    const E* y = expression(second_, pair.b, pair.b_below);
    // Past this check both kinds agree, which is what lets the cases below dereference get_if on
    // both sides.
    if (x == nullptr || y == nullptr || x->kind() != y->kind()) {
      return false;
    }
    switch (x->kind()) {
      case E::Kind::Dimension:
        if (x->get_if<E::Dimension>()->position != y->get_if<E::Dimension>()->position) {
          return false;
        }
        break;
      case E::Kind::Symbol:
        if (x->get_if<E::Symbol>()->position != y->get_if<E::Symbol>()->position) {
          return false;
        }
        break;
      case E::Kind::Constant:
        if (x->get_if<E::Constant>()->value != y->get_if<E::Constant>()->value) {
          return false;
        }
        break;
      case E::Kind::Arithmetic: {
        const auto& p = *x->get_if<E::Arithmetic>();
        const auto& q = *y->get_if<E::Arithmetic>();
        if (p.op != q.op) {
          return false;
        }
        // The left operands are compared first: they are taken last.
        const std::uint32_t a_below = pair.a.index.value();
        // Each side keeps its own bound, since equal expressions may sit at different indices in
        // the two tables.
        const std::uint32_t b_below = pair.b.index.value();
        expression_work_.push_back({p.rhs, q.rhs, a_below, b_below});
        expression_work_.push_back({p.lhs, q.lhs, a_below, b_below});
        break;
      }
      // An invalid expression equals nothing, not even another invalid one.
      case E::Kind::Invalid:
        return false;
    }
  }
  return true;
}

}  // namespace kavrel::printer::compare
