#pragma once
// Typed queries: immutable values built one stage at a time, whose type
// says what the query yields. Building never fails and never changes a
// receiver or an argument: a nesting limit exceeded, or an error carried by
// an argument, travels in the new value and is reported on evaluation.

#include <concepts>
#include <cstddef>
#include <string>
#include <utility>

#include "query/builder/output_kind.hpp"
#include "query/builder/predicate.hpp"
#include "query/builder/query_rules.hpp"
#include "query/model/expression.hpp"

namespace kavrel::query::builder {

// `T` is one of the tags of output_kind.hpp. Every operation copies the
// receiver's expression and its arguments' into the result; no two values
// share any part.
template <typename T>
class QueryExpr : public UntypedQuery {
 public:
  explicit QueryExpr(UntypedQuery query) : UntypedQuery(std::move(query)) {}

  // Any typed query, its output kind forgotten, as the evaluator takes it;
  // all four fields are copied.
  template <typename U>
    requires(std::same_as<T, output::Any> && !std::same_as<U, output::Any>)
  explicit QueryExpr(const QueryExpr<U>& typed) : UntypedQuery(typed) {}

  // The append rule, for stages without a builder operation of their own.
  template <typename U>
  QueryExpr<U> append(model::Stage stage, std::size_t stage_depth, std::size_t stage_size,
                      DeferredError stage_error) const {
    return QueryExpr<U>(
        append_stage(*this, std::move(stage), stage_depth, stage_size, stage_error));
  }

  // Operations to operations.

  QueryExpr filter(const Predicate& predicate) const
    requires std::same_as<T, output::Operations>
  {
    return QueryExpr(
        append_with_predicate(*this, model::Stage::Filter{predicate.predicate}, predicate));
  }
  QueryExpr root(const Predicate& predicate) const
    requires std::same_as<T, output::Operations>
  {
    return QueryExpr(
        append_with_predicate(*this, model::Stage::Root{predicate.predicate}, predicate));
  }
  QueryExpr defs() const
    requires std::same_as<T, output::Operations>
  {
    return plain<T>(model::Stage::Defs{});
  }
  QueryExpr defs_at(std::size_t index) const
    requires std::same_as<T, output::Operations>
  {
    return plain<T>(model::Stage::Defs{index});
  }
  QueryExpr users() const
    requires std::same_as<T, output::Operations>
  {
    return plain<T>(model::Stage::Users{});
  }
  QueryExpr users_at(std::size_t index) const
    requires std::same_as<T, output::Operations>
  {
    return plain<T>(model::Stage::Users{index});
  }
  QueryExpr parent() const
    requires std::same_as<T, output::Operations>
  {
    return plain<T>(model::Stage::Parent{});
  }
  QueryExpr children() const
    requires std::same_as<T, output::Operations>
  {
    return plain<T>(model::Stage::Children{});
  }
  QueryExpr subtree() const
    requires std::same_as<T, output::Operations>
  {
    return plain<T>(model::Stage::Subtree{});
  }
  QueryExpr closure() const
    requires std::same_as<T, output::Operations>
  {
    return plain<T>(model::Stage::Closure{});
  }
  QueryExpr slice() const
    requires std::same_as<T, output::Operations>
  {
    return plain<T>(model::Stage::Slice{});
  }
  QueryExpr reachable() const
    requires std::same_as<T, output::Operations>
  {
    return plain<T>(model::Stage::Reachable{});
  }
  QueryExpr where_exists(const QueryExpr<output::Operations>& query) const
    requires std::same_as<T, output::Operations>
  {
    return with_argument<T>(model::Stage(model::StructuredStage::WhereExists{
                                model::Box<model::Expression>(query.expression)}),
                            query);
  }
  QueryExpr fixpoint(const QueryExpr<output::Operations>& query) const
    requires std::same_as<T, output::Operations>
  {
    return with_argument<T>(model::Stage::Fixpoint{model::Box<model::Expression>(query.expression)},
                            query);
  }

  // Ordering by a key query run from each operation alone.

  template <output::SortKey K>
  QueryExpr sort_by(const QueryExpr<K>& key) const
    requires std::same_as<T, output::Operations>
  {
    return keyed<model::Stage::SortBy>(key);
  }
  template <output::SortKey K>
  QueryExpr min_by(const QueryExpr<K>& key) const
    requires std::same_as<T, output::Operations>
  {
    return keyed<model::Stage::MinBy>(key);
  }
  template <output::SortKey K>
  QueryExpr max_by(const QueryExpr<K>& key) const
    requires std::same_as<T, output::Operations>
  {
    return keyed<model::Stage::MaxBy>(key);
  }
  template <output::SortKey K>
  QueryExpr min_all_by(const QueryExpr<K>& key) const
    requires std::same_as<T, output::Operations>
  {
    return keyed<model::Stage::MinAllBy>(key);
  }
  template <output::SortKey K>
  QueryExpr max_all_by(const QueryExpr<K>& key) const
    requires std::same_as<T, output::Operations>
  {
    return keyed<model::Stage::MaxAllBy>(key);
  }

  // Operations to other outputs. `value` is any query.

  QueryExpr<output::Map> map_by(const QueryExpr<output::ScalarString>& key,
                                const UntypedQuery& value) const
    requires std::same_as<T, output::Operations>
  {
    return QueryExpr<output::Map>(append_map_by(*this, key, value));
  }
  QueryExpr<output::Strings> string_attr(std::string name) const
    requires std::same_as<T, output::Operations>
  {
    return plain<output::Strings>(
        model::Stage(model::StructuredStage::StringAttr{std::move(name)}));
  }
  QueryExpr<output::Attributes> attributes(std::string name) const
    requires std::same_as<T, output::Operations>
  {
    return plain<output::Attributes>(
        model::Stage(model::StructuredStage::Attributes{std::move(name)}));
  }
  QueryExpr<output::Strings> names() const
    requires std::same_as<T, output::Operations>
  {
    return plain<output::Strings>(model::Stage::Names{});
  }
  QueryExpr<output::Types> result_types() const
    requires std::same_as<T, output::Operations>
  {
    return plain<output::Types>(model::Stage(model::StructuredStage::Types{.operands = false}));
  }
  QueryExpr<output::Types> operand_types() const
    requires std::same_as<T, output::Operations>
  {
    return plain<output::Types>(model::Stage(model::StructuredStage::Types{.operands = true}));
  }

  // Streams.

  QueryExpr head(std::size_t count) const
    requires output::Stream<T>
  {
    return plain<T>(model::Stage::Head{.count = count});
  }
  QueryExpr tail(std::size_t count) const
    requires output::Stream<T>
  {
    return plain<T>(model::Stage::Tail{.count = count});
  }
  QueryExpr unique() const
    requires output::Stream<T>
  {
    return plain<T>(model::Stage::Unique{});
  }
  QueryExpr reverse() const
    requires output::Stream<T>
  {
    return plain<T>(model::Stage::Reverse{});
  }
  QueryExpr<output::Count> count() const
    requires output::Countable<T>
  {
    return plain<output::Count>(model::Stage::Count{});
  }

  // Strings.

  QueryExpr sort() const
    requires std::same_as<T, output::Strings>
  {
    return plain<T>(model::Stage::Sort{});
  }
  // A stream of at most one string; `one` makes a scalar.
  QueryExpr min() const
    requires std::same_as<T, output::Strings>
  {
    return plain<T>(model::Stage::Min{});
  }
  QueryExpr max() const
    requires std::same_as<T, output::Strings>
  {
    return plain<T>(model::Stage::Max{});
  }
  QueryExpr min_all() const
    requires std::same_as<T, output::Strings>
  {
    return plain<T>(model::Stage::MinAll{});
  }
  QueryExpr max_all() const
    requires std::same_as<T, output::Strings>
  {
    return plain<T>(model::Stage::MaxAll{});
  }
  QueryExpr<output::ScalarString> one() const
    requires std::same_as<T, output::Strings>
  {
    return plain<output::ScalarString>(model::Stage(model::StructuredStage::One{}));
  }
  QueryExpr<output::Map> tally() const
    requires std::same_as<T, output::Strings>
  {
    return plain<output::Map>(model::Stage::Tally{});
  }

  // Types and attributes.

  QueryExpr<output::Strings> spellings() const
    requires output::Spelled<T>
  {
    return plain<output::Strings>(model::Stage(model::StructuredStage::Spellings{}));
  }

  // Set operators over two queries of one kind. `union` is a keyword, so
  // that operator is `union_with`.

  QueryExpr set(model::SetOperator op, const QueryExpr& other) const
    requires output::SetOperand<T>
  {
    return QueryExpr(apply_set_operator(*this, op, other));
  }
  QueryExpr union_with(const QueryExpr& other) const
    requires output::SetOperand<T>
  {
    return set(model::SetOperator::Union, other);
  }
  QueryExpr intersect(const QueryExpr& other) const
    requires output::SetOperand<T>
  {
    return set(model::SetOperator::Intersect, other);
  }
  QueryExpr difference(const QueryExpr& other) const
    requires output::SetOperand<T>
  {
    return set(model::SetOperator::Difference, other);
  }

 private:
  // A stage without argument: depth 1, size 1, no error.
  template <typename U>
  QueryExpr<U> plain(model::Stage stage) const {
    return append<U>(std::move(stage), 1, 1, std::nullopt);
  }

  template <typename U>
  QueryExpr<U> with_argument(model::Stage stage, const UntypedQuery& argument) const {
    return QueryExpr<U>(append_with_argument(*this, std::move(stage), argument));
  }

  template <typename S>
  QueryExpr keyed(const UntypedQuery& key) const {
    return with_argument<T>(S{model::Box<model::Expression>(key.expression)}, key);
  }
};

using OpQuery = QueryExpr<output::Operations>;
using StringQuery = QueryExpr<output::Strings>;
using TypeQuery = QueryExpr<output::Types>;
using AttributeQuery = QueryExpr<output::Attributes>;
using ScalarStringQuery = QueryExpr<output::ScalarString>;
using CountQuery = QueryExpr<output::Count>;
using MapQuery = QueryExpr<output::Map>;

// Every live operation of the document, in arena order: depth 1, size 1.
inline OpQuery ops() { return OpQuery(ops_root()); }

// The current input: all live operations at the top of an evaluation, the
// operation or selection handed to a nested query (where_exists, fixpoint,
// map_by, a sort key) elsewhere. Depth 1, size 0.
inline OpQuery input() { return OpQuery(input_root()); }

}  // namespace kavrel::query::builder
