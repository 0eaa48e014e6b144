// Builds random queries and predicates through the typed builder, each
// input byte choosing an operation and its operands, and aborts when a
// built value breaks what the evaluator relies on:
// - a value with a deferred error has an empty expression (a predicate:
//   Always(false)), and the error is the first one its inputs carried, or
//   else a nesting limit text;
// - without an error, the depth is within its limit and equals the nesting
//   measured on the tree, and the size is at least the nodes counted on it
//   (a predicate's size exactly);
// - receivers and arguments are left unchanged, and copies compare equal
//   and are released, also after copy assignment over older values.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "query/builder/query_expr.hpp"

namespace {

namespace b = kavrel::query::builder;
namespace m = kavrel::query::model;
namespace out = kavrel::query::builder::output;

// Works in every build type, unlike assert, and abort ends the run at the first broken rule, so
// the fuzzer keeps the input that caused it.
void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Queries above this size are not combined further: self-combination
// doubles a tree per step, which only measures the allocator.
constexpr std::size_t SIZE_CAP = 4096;
// The cap is what leads to copy assignment over older values: a pool overwrites an entry only once
// it holds 12.
constexpr std::size_t POOL_CAP = 12;

// Turns the input into choices, one byte at a time. A step may start on the last byte and need
// more, so reads past the end give 0 instead of failing; only the main loop asks done().
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return position_ >= size_; }
  std::uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
  // A bound of 0 gives 0 without using a byte; any other bound uses exactly one. Since one byte
  // feeds the modulo, results stay below 256 whatever the bound.
  std::size_t below(std::size_t bound) { return bound == 0 ? 0 : byte() % bound; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Nesting and node counts measured on the trees, independently of the
// builder's own arithmetic. Values without an error nest at most 64 deep,
// so plain recursion is bounded here.
std::size_t predicate_depth(const m::Predicate& p);
std::size_t predicate_size(const m::Predicate& p);

// The pointer refers into p and lives no longer than it. Null means that p is not All or Any,
// which callers take as a leaf once they have ruled out Not.
const std::vector<m::Predicate>* members_of(const m::Predicate& p) {
  if (const auto* all = std::get_if<m::Predicate::All>(&p.value)) {
    return &all->members;
  }
  if (const auto* any = std::get_if<m::Predicate::Any>(&p.value)) {
    return &any->members;
  }
  return nullptr;
}

// A leaf is 1, and Not, All and Any each add one level over their deepest part. For ~(a & b) with
// leaves a and b this gives 1 + (1 + 1) = 3.
std::size_t predicate_depth(const m::Predicate& p) {
  if (const auto* n = std::get_if<m::Predicate::Not>(&p.value)) {
    return 1 + predicate_depth(*n->inner);
  }
  std::size_t deepest = 0;
  if (const auto* members = members_of(p)) {
    for (const m::Predicate& member : *members) {
      deepest = std::max(deepest, predicate_depth(member));
    }
  }
  return 1 + deepest;
}

// A conjunction of k members was made by k - 1 combinations, each of which
// counts one node.
std::size_t predicate_size(const m::Predicate& p) {
  if (const auto* n = std::get_if<m::Predicate::Not>(&p.value)) {
    return 1 + predicate_size(*n->inner);
  }
  const auto* members = members_of(p);
  if (members == nullptr) {
    return 1;
  }
  // An empty member list would make the subtraction below wrap around to a huge size.
  require(!members->empty());
  // For a & b & c held as three leaves, this starts at 2 and the loop adds 3, giving 5.
  std::size_t total = members->size() - 1;
  for (const m::Predicate& member : *members) {
    // Members of the same kind as their parent must have been merged into it: an All directly
    // inside an All aborts, while an Any inside an All is fine.
    require(member.kind() != p.kind());
    total += predicate_size(member);
  }
  return total;
}

struct Measure {
  std::size_t depth = 0;
  std::size_t size = 0;
};

// Declared early because stages and expressions measure each other: a stage may hold an
// expression, whose stages are measured in turn.
Measure measure_expression(const m::Expression& e);

// What a stage nests (depth 0 for nothing) and its node count.
Measure measure_stage(const m::Stage& stage) {
  // The stage itself counts one node but no level. Things nested side by side share a level, so
  // their depths combine by maximum and their sizes by sum.
  Measure measure{.depth = 0, .size = 1};
  const auto add = [&measure](const Measure& nested) {
    measure.depth = std::max(measure.depth, nested.depth);
    measure.size += nested.size;
  };
  std::visit(
      [&add](const auto& payload) {
        // The branch is picked by which member the payload type has, tested at compile time in
        // this order, so a type with several of these names takes the first match. A payload with
        // none of them nests nothing. A new payload that nests something under another member name
        // would be measured as flat until a branch is added here.
        if constexpr (requires { payload.predicate; }) {
          add({.depth = predicate_depth(payload.predicate),
               .size = predicate_size(payload.predicate)});
        } else if constexpr (requires { payload.structured; }) {
          // The structured payload is itself a variant. MapBy nests two expressions, its key and
          // its value, and WhereExists one; other alternatives add nothing.
          if (const auto* map = std::get_if<m::StructuredStage::MapBy>(&payload.structured.value)) {
            add(measure_expression(*map->key));
            add(measure_expression(*map->value));
          } else if (const auto* where =
                         std::get_if<m::StructuredStage::WhereExists>(&payload.structured.value)) {
            add(measure_expression(*where->expression));
          }
        } else if constexpr (requires { payload.expression; }) {
          add(measure_expression(*payload.expression));
        } else if constexpr (requires { payload.key; }) {
          add(measure_expression(*payload.key));
        }
      },
      stage.value);
  return measure;
}

template <typename F>
void for_each_stage(const m::Expression& e, F&& f) {
  for (const m::Stage& stage : e.stages) {
    f(stage);
  }
  // Stages in the set tail are visited at the same level as the main ones, so a set operand adds
  // no nesting of its own. The entries themselves are not passed to f and so are not counted.
  for (const m::SetTailEntry& entry : e.set_tail) {
    for (const m::Stage& stage : entry.stages) {
      f(stage);
    }
  }
}

// Depth 1 for a pipeline that nests nothing; size: the stages and all
// they nest.
Measure measure_expression(const m::Expression& e) {
  Measure measure{.depth = 1, .size = 0};
  for_each_stage(e, [&measure](const m::Stage& stage) {
    const Measure nested = measure_stage(stage);
    // A stage's nested depth lies one level below this pipeline: a stage holding a predicate of
    // depth 2 makes the expression depth 3.
    if (nested.depth > 0) {
      measure.depth = std::max(measure.depth, nested.depth + 1);
    }
    measure.size += nested.size;
  });
  return measure;
}

// The first error among the inputs, in the order the builder takes them.
b::DeferredError first_error(std::initializer_list<b::DeferredError> errors) {
  for (const b::DeferredError& error : errors) {
    if (error) {
      return error;
    }
  }
  return std::nullopt;
}

// Checks one result against the error its inputs carried. An inherited error must come through
// unchanged, even if the step would also exceed the nesting limit; without one, the nesting limit
// is the sole error a step may raise.
void check_query(const b::UntypedQuery& query, b::DeferredError inherited) {
  require(query.depth >= 1);
  if (inherited) {
    require(query.error == inherited);
  } else {
    require(!query.error || query.error == b::QUERY_NESTING_LIMIT_EXCEEDED);
  }
  // A failed query has dropped its tree, so its depth and size have nothing to be compared with
  // and the checks below would not apply.
  if (query.error) {
    require(query.expression.empty());
    return;
  }
  require(query.depth <= b::MAX_QUERY_DEPTH);
  const Measure measure = measure_expression(query.expression);
  require(measure.depth == query.depth);
  // Only a lower bound, because the walk counts stages and what they nest but not the set tail
  // entries. Depth, in contrast, has to match exactly.
  require(measure.size <= query.size);
  // The copy is compared and then destroyed at the end of the function, while the original stays
  // in use, so a sharing or release error in the tree can show up.
  const m::Expression copy = query.expression;
  require(copy == query.expression);
  (void)query.expression.is_single_closure();
}

void check_predicate(const b::Predicate& predicate, b::DeferredError inherited) {
  require(predicate.depth >= 1);
  if (inherited) {
    require(predicate.error == inherited);
  } else {
    require(!predicate.error || predicate.error == b::PREDICATE_NESTING_LIMIT_EXCEEDED);
  }
  if (predicate.error) {
    // The replacement for a failed predicate is Always(false), not an empty value.
    require(predicate.predicate == m::Predicate(m::Predicate::Always{false}));
    return;
  }
  require(predicate.depth <= b::MAX_PREDICATE_DEPTH);
  require(predicate_depth(predicate.predicate) == predicate.depth);
  // Exact, unlike the size of a query: every node of a predicate is reachable by the walk.
  require(predicate_size(predicate.predicate) == predicate.size);
  const m::Predicate copy = predicate.predicate;
  require(copy == predicate.predicate);
}

// Compares the error and both counters as well as the tree, since a step that altered only the
// bookkeeping of its receiver would otherwise pass.
bool same(const b::UntypedQuery& a, const b::UntypedQuery& c) {
  return a.expression == c.expression && a.depth == c.depth && a.size == c.size &&
         a.error == c.error;
}

// Holds up to POOL_CAP earlier results as inputs for later steps. Entries are added or overwritten
// but not removed, so a pool that has a value once stays non-empty.
template <typename T>
class Pool {
 public:
  bool empty() const { return values_.empty(); }
  // Needs a non-empty pool, as index 0 would be out of range otherwise; callers test empty()
  // first. The reference is good only until the next add to this pool, which may reallocate the
  // vector or overwrite the entry.
  const T& pick(Reader& in) const { return values_[in.below(values_.size())]; }

  // Adds a value; when full, copy-assigns it over an older one.
  void add(const T& value, Reader& in) {
    // No input byte is used until the pool is full; after that, one byte picks the entry to
    // overwrite.
    if (values_.size() < POOL_CAP) {
      values_.push_back(value);
    } else {
      values_[in.below(values_.size())] = value;
    }
  }

 private:
  std::vector<T> values_;
};

// One pool per query type, because the builder's methods depend on the type. Values flow from ops
// outwards: names() fills strings, one() turns a string query into a scalar, and scalars or counts
// then serve as keys for steps on ops.
struct Pools {
  Pool<b::OpQuery> ops;
  Pool<b::StringQuery> strings;
  Pool<b::TypeQuery> types;
  Pool<b::AttributeQuery> attributes;
  Pool<b::ScalarStringQuery> scalars;
  Pool<b::CountQuery> counts;
  Pool<b::MapQuery> maps;
  Pool<b::Predicate> predicates;
};

// A short fixed list makes equal names likely across steps and includes awkward ones: empty, with
// dots, and with quotes inside.
std::string name_from(Reader& in) {
  static constexpr std::array<const char*, 6> NAMES = {"",         "a",     "a.b",
                                                       "sym_name", "x.y.z", "\"q\""};
  return NAMES[in.below(NAMES.size())];
}

// Runs `make` on copies kept aside and checks that the receiver and the
// arguments come out unchanged and that the result is sound.
template <typename R, typename F>
void build(const R& receiver, std::initializer_list<const b::UntypedQuery*> arguments,
           b::DeferredError inherited, F&& make, auto& pool, Reader& in) {
  // Arguments are passed as pointers to the untyped base, and the copies are of that base too; it
  // holds all the fields that same() compares.
  const b::UntypedQuery before = receiver;
  std::vector<b::UntypedQuery> argument_copies;
  for (const b::UntypedQuery* argument : arguments) {
    argument_copies.push_back(*argument);
  }
  const auto result = make();
  // Compared before the result is checked or stored, while the references to receiver and
  // arguments are still good.
  require(same(receiver, before));
  std::size_t i = 0;
  for (const b::UntypedQuery* argument : arguments) {
    require(same(*argument, argument_copies[i++]));
  }
  check_query(result, inherited);
  // Has to come last: the receiver and the arguments may live in this very pool, and adding can
  // move or overwrite them.
  pool.add(result, in);
}

// Runs a step that takes no other query, so the one error that can be inherited is the receiver's.
// With an empty source pool it does nothing and uses no byte.
template <typename T, typename F>
void plain(Pool<b::QueryExpr<T>>& from, F&& step, auto& to, Reader& in) {
  if (from.empty()) {
    return;
  }
  const b::QueryExpr<T>& receiver = from.pick(in);
  build(receiver, {}, receiver.error, [&] { return step(receiver); }, to, in);
}

void stream_step(Pools& pools, Reader& in) {
  const std::uint8_t choice = in.byte();
  // A byte divisible by 5 gives the largest count without reading another; otherwise a second byte
  // gives 0 to 7. Bytes 11 and 9 give 1, for example. The count is read even when unique() or
  // reverse() ignores it.
  const std::size_t count = in.byte() % 5 == 0 ? SIZE_MAX : in.below(8);
  // Source and target are the same pool, as these four steps keep the query's type.
  auto apply = [&](auto& pool) {
    plain(
        pool,
        [&](const auto& q) {
          switch (choice % 4) {
            case 0:
              return q.head(count);
            case 1:
              return q.tail(count);
            case 2:
              return q.unique();
            default:
              return q.reverse();
          }
        },
        pool, in);
  };
  switch (in.below(4)) {
    case 0:
      apply(pools.ops);
      break;
    case 1:
      apply(pools.strings);
      break;
    case 2:
      apply(pools.types);
      break;
    default:
      apply(pools.attributes);
      break;
  }
}

void ops_step(Pools& pools, Reader& in) {
  if (pools.ops.empty()) {
    return;
  }
  switch (in.below(9)) {
    case 0:
      return plain(pools.ops, [](const b::OpQuery& r) { return r.parent(); }, pools.ops, in);
    case 1:
      // Only the end of a chain is checked here, so an error in the receiver has to survive each
      // call in between.
      return plain(
          pools.ops, [](const b::OpQuery& r) { return r.children().subtree(); }, pools.ops, in);
    case 2:
      return plain(
          pools.ops, [](const b::OpQuery& r) { return r.closure().slice().reachable(); }, pools.ops,
          in);
    case 3: {
      // The values 0 to 2 pick the indexed method and 3 the one without an index.
      const std::size_t index = in.below(4);
      return plain(
          pools.ops,
          [index](const b::OpQuery& r) { return index == 3 ? r.defs() : r.defs_at(index); },
          pools.ops, in);
    }
    case 4: {
      const std::size_t index = in.below(4);
      return plain(
          pools.ops,
          [index](const b::OpQuery& r) { return index == 3 ? r.users() : r.users_at(index); },
          pools.ops, in);
    }
    case 5:
      return plain(pools.ops, [](const b::OpQuery& r) { return r.names(); }, pools.strings, in);
    case 6: {
      const bool operands = in.byte() % 2 == 0;
      return plain(
          pools.ops,
          [operands](const b::OpQuery& r) {
            return operands ? r.operand_types() : r.result_types();
          },
          pools.types, in);
    }
    case 7: {
      // The lambda may capture this local by reference because plain() runs it before returning.
      std::string name = name_from(in);
      return plain(
          pools.ops, [&name](const b::OpQuery& r) { return r.string_attr(name); }, pools.strings,
          in);
    }
    default: {
      std::string name = name_from(in);
      return plain(
          pools.ops, [&name](const b::OpQuery& r) { return r.attributes(name); }, pools.attributes,
          in);
    }
  }
}

// The two picks are independent and may hit the same entry, so a query is also combined with
// itself, where receiver and argument are one object.
void argument_step(Pools& pools, Reader& in) {
  if (pools.ops.empty()) {
    return;
  }
  const b::OpQuery& r = pools.ops.pick(in);
  const b::OpQuery& a = pools.ops.pick(in);
  // A result above the cap still enters the pool and serves steps that take a single query; it is
  // just not combined again.
  if (r.size > SIZE_CAP || a.size > SIZE_CAP) {
    return;
  }
  // The receiver comes first, so when both carry an error the result must have the receiver's.
  const b::DeferredError inherited = first_error({r.error, a.error});
  switch (in.below(5)) {
    case 0:
      return build(r, {&a}, inherited, [&] { return r.where_exists(a); }, pools.ops, in);
    case 1:
      return build(r, {&a}, inherited, [&] { return r.fixpoint(a); }, pools.ops, in);
    case 2:
      return build(r, {&a}, inherited, [&] { return r.union_with(a); }, pools.ops, in);
    case 3:
      return build(r, {&a}, inherited, [&] { return r.intersect(a); }, pools.ops, in);
    default:
      return build(r, {&a}, inherited, [&] { return r.difference(a); }, pools.ops, in);
  }
}

void string_step(Pools& pools, Reader& in) {
  if (pools.strings.empty()) {
    return;
  }
  const b::StringQuery& r = pools.strings.pick(in);
  // One byte makes two choices: the remainder by 4 picks the group and the quotient the variant.
  // For 11, 11 % 4 = 3 selects the last group and 11 / 4 % 5 = 2 selects max().
  const std::uint8_t choice = in.byte();
  switch (choice % 4) {
    case 0:
      // The sole source of scalar queries, without which map_step does nothing and key_step can
      // use only counts.
      return build(r, {}, r.error, [&] { return r.one(); }, pools.scalars, in);
    case 1:
      return build(r, {}, r.error, [&] { return r.tally(); }, pools.maps, in);
    case 2: {
      const b::StringQuery& a = pools.strings.pick(in);
      if (r.size > SIZE_CAP || a.size > SIZE_CAP) {
        return;
      }
      const b::DeferredError inherited = first_error({r.error, a.error});
      return build(
          r, {&a}, inherited, [&] { return r.set(static_cast<m::SetOperator>(choice / 4 % 3), a); },
          pools.strings, in);
    }
    default:
      return build(
          r, {}, r.error,
          [&] {
            switch (choice / 4 % 5) {
              case 0:
                return r.sort();
              case 1:
                return r.min();
              case 2:
                return r.max();
              case 3:
                return r.min_all();
              default:
                return r.max_all();
            }
          },
          pools.strings, in);
  }
}

void key_step(Pools& pools, Reader& in) {
  if (pools.ops.empty()) {
    return;
  }
  const b::OpQuery& r = pools.ops.pick(in);
  const std::uint8_t choice = in.byte();
  // Generic because scalar and count keys are different types that share the same ordering
  // methods.
  auto by = [&](const auto& key) {
    if (r.size > SIZE_CAP || key.size > SIZE_CAP) {
      return;
    }
    build(
        r, {&key}, first_error({r.error, key.error}),
        [&] {
          switch (choice % 5) {
            case 0:
              return r.sort_by(key);
            case 1:
              return r.min_by(key);
            case 2:
              return r.max_by(key);
            case 3:
              return r.min_all_by(key);
            default:
              return r.max_all_by(key);
          }
        },
        pools.ops, in);
  };
  // For choice 7, 7 % 5 = 2 selects max_by and 7 / 5 % 2 = 1 a count key. An empty scalar pool
  // falls back to counts, but an empty count pool does not fall back to scalars.
  if (choice / 5 % 2 == 0 && !pools.scalars.empty()) {
    by(pools.scalars.pick(in));
  } else if (!pools.counts.empty()) {
    by(pools.counts.pick(in));
  }
}

// Any query of any kind, as map_by's value.
std::optional<b::UntypedQuery> any_query(Pools& pools, Reader& in) {
  // Returns a copy reduced to the untyped base, or nothing when the chosen pool is empty; no other
  // pool is tried.
  switch (in.below(7)) {
    case 0:
      return pools.ops.empty() ? std::nullopt : std::optional<b::UntypedQuery>(pools.ops.pick(in));
    case 1:
      return pools.strings.empty() ? std::nullopt
                                   : std::optional<b::UntypedQuery>(pools.strings.pick(in));
    case 2:
      return pools.types.empty() ? std::nullopt
                                 : std::optional<b::UntypedQuery>(pools.types.pick(in));
    case 3:
      return pools.attributes.empty() ? std::nullopt
                                      : std::optional<b::UntypedQuery>(pools.attributes.pick(in));
    case 4:
      return pools.scalars.empty() ? std::nullopt
                                   : std::optional<b::UntypedQuery>(pools.scalars.pick(in));
    case 5:
      return pools.counts.empty() ? std::nullopt
                                  : std::optional<b::UntypedQuery>(pools.counts.pick(in));
    default:
      return pools.maps.empty() ? std::nullopt
                                : std::optional<b::UntypedQuery>(pools.maps.pick(in));
  }
}

void map_step(Pools& pools, Reader& in) {
  if (pools.ops.empty() || pools.scalars.empty()) {
    return;
  }
  const b::OpQuery& r = pools.ops.pick(in);
  const b::ScalarStringQuery& key = pools.scalars.pick(in);
  const std::optional<b::UntypedQuery> value = any_query(pools, in);
  // The test for a missing value must stay first, since the last condition reads through it.
  if (!value || r.size > SIZE_CAP || key.size > SIZE_CAP || value->size > SIZE_CAP) {
    return;
  }
  // The order receiver, key, value is part of the check: it fixes whose error map_by has to report
  // when several carry one.
  build(
      r, {&key, &*value}, first_error({r.error, key.error, value->error}),
      [&] { return r.map_by(key, *value); }, pools.maps, in);
}

void count_step(Pools& pools, Reader& in) {
  const auto counted = [](const auto& q) { return q.count(); };
  switch (in.below(6)) {
    case 0:
      return plain(pools.ops, counted, pools.counts, in);
    case 1:
      return plain(pools.strings, counted, pools.counts, in);
    case 2:
      return plain(pools.types, counted, pools.counts, in);
    case 3:
      return plain(pools.attributes, counted, pools.counts, in);
    case 4:
      return plain(pools.maps, counted, pools.counts, in);
    // The remaining case turns types or attributes into string queries, a second way into the
    // strings pool besides the steps on ops.
    default: {
      const auto spelled = [](const auto& q) { return q.spellings(); };
      return in.byte() % 2 == 0 ? plain(pools.types, spelled, pools.strings, in)
                                : plain(pools.attributes, spelled, pools.strings, in);
    }
  }
}

void predicate_step(Pools& pools, Reader& in) {
  const std::uint8_t choice = in.byte();
  // The remainder by 4 selects a new leaf, a negation, a conjunction or a disjunction. With no
  // predicate to build on, a leaf is made whatever the byte says.
  if (choice % 4 == 0 || pools.predicates.empty()) {
    // Both strings are read for every kind of leaf, so a leaf uses the same number of bytes
    // whichever it is.
    std::string name = name_from(in);
    std::string value = name_from(in);
    b::Predicate leaf;
    switch (choice / 4 % 6) {
      case 0:
        leaf = b::always(choice % 2 == 1);
        break;
      case 1:
        leaf = b::op(name);
        break;
      case 2:
        leaf = b::dialect(name);
        break;
      case 3:
        leaf = b::result_type(name);
        break;
      case 4:
        leaf = b::has_attr(name);
        break;
      default:
        leaf = b::string_attr_eq(name, value);
        break;
    }
    // A leaf has no inputs, hence no inherited error.
    check_predicate(leaf, std::nullopt);
    pools.predicates.add(leaf, in);
    return;
  }
  const b::Predicate left = pools.predicates.pick(in);
  if (choice % 4 == 1) {
    const b::Predicate negated = ~left;
    check_predicate(negated, left.error);
    pools.predicates.add(negated, in);
    return;
  }
  const b::Predicate right = pools.predicates.pick(in);
  // Applies to the two-sided operators alone; a negation wraps one tree and cannot double it.
  if (left.size > SIZE_CAP || right.size > SIZE_CAP) {
    return;
  }
  const b::Predicate combined = choice % 4 == 2 ? left & right : left | right;
  check_predicate(combined, first_error({left.error, right.error}));
  pools.predicates.add(combined, in);
}

void filter_step(Pools& pools, Reader& in) {
  if (pools.ops.empty() || pools.predicates.empty()) {
    return;
  }
  const b::OpQuery& r = pools.ops.pick(in);
  const b::Predicate& p = pools.predicates.pick(in);
  const bool root = in.byte() % 2 == 0;
  const b::DeferredError inherited = first_error({r.error, p.error});
  // The argument list is empty because build() compares queries only; the predicate's influence is
  // checked through the inherited error, which ranks after the receiver's.
  build(r, {}, inherited, [&] { return root ? r.root(p) : r.filter(p); }, pools.ops, in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // All state is local to the call, so an input behaves the same alone as within a long run.
  Reader in(data, size);
  Pools pools;
  // add() wants a Reader, and this empty one keeps the two seeds from touching the input. With
  // them in place the ops pool is not empty at any later step.
  Reader seed(nullptr, 0);
  pools.ops.add(b::ops(), seed);
  pools.ops.add(b::input(), seed);
  // Each turn reads at least one byte, so the loop ends. Bytes 1 5 0 4 0 0 run two steps: names()
  // on the first seed, stored in strings, then one() on that query, stored in scalars.
  while (!in.done()) {
    switch (in.below(10)) {
      case 0:
        // Fresh roots remain available this way even after the seeds have been overwritten in a
        // full pool.
        pools.ops.add(in.byte() % 2 == 0 ? b::ops() : b::input(), in);
        break;
      case 1:
        ops_step(pools, in);
        break;
      case 2:
        stream_step(pools, in);
        break;
      case 3:
        argument_step(pools, in);
        break;
      case 4:
        string_step(pools, in);
        break;
      case 5:
        key_step(pools, in);
        break;
      case 6:
        map_step(pools, in);
        break;
      case 7:
        count_step(pools, in);
        break;
      case 8:
        predicate_step(pools, in);
        break;
      default:
        filter_step(pools, in);
        break;
    }
  }
  return 0;
}
