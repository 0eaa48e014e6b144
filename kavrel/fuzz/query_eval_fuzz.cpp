// Builds a small document and a random query from the input bytes, through
// the test document builder and the typed query builder, evaluates the
// query under a random work budget and item limit, and aborts when:
// - two evaluations under different hash keys disagree on the output, the
//   error or the work spent;
// - the work spent exceeds the budget;
// - a successful evaluation, repeated with exactly the work it spent,
//   does not give the same output with nothing left, or, with one unit
//   less, does not fail with the work limit: each stage is charged before
//   it runs and the charges do not depend on the budget, so a budget stops
//   an evaluation at the first charge it cannot pay, never later;
// - a successful output other than a count is larger than the item limit;
// - an output holds an operation handle the document never gave out, or a
//   type or attribute of another document;
// - an output of a set operator or a transitive traversal is not a list of
//   live operations in strictly ascending arena order.
//
// Documents hold calls, branches with successors, block arguments and
// unparsed operations; queries are drawn under the empty, core or baseline
// registry, strict or not, so that the traversals meet every refusal.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "dialect/registry.hpp"
#include "query/builder/query_expr.hpp"
#include "query/eval/evaluate.hpp"
#include "support/document_builder.hpp"

namespace {

namespace b = kavrel::query::builder;
namespace q = kavrel::query;
namespace s = kavrel::semantic;
using kavrel::testing::DocumentBuilder;
using kavrel::testing::OpParts;

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Past the end of its bytes, a reader goes on with a fixed pseudo-random
// sequence, so that short inputs still make documents with operands,
// results, regions and attributes.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size), state_(0x9E3779B97F4A7C15ull ^ size) {}
  std::uint8_t byte() {
    if (position_ < size_) {
      return data_[position_++];
    }
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint8_t>(state_ >> 32);
  }
  std::size_t below(std::size_t bound) { return bound == 0 ? 0 : byte() % bound; }
  bool chance(std::size_t one_in) { return below(one_in) == 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
  std::uint64_t state_;
};

constexpr std::array<const char*, 12> OPERATION_NAMES = {
    "func.func", "func.return", "arith.addi", "arith.constant", "scf.if",     "scf.yield",
    "test",      ".odd",        "func.call",  "cf.br",          "cf.cond_br", "builtin.module"};
constexpr std::array<const char*, 4> ATTRIBUTE_NAMES = {"sym_name", "value", "callee", "other"};
constexpr std::array<const char*, 4> TYPE_SPELLINGS = {"i32", "f32", "i1", "index"};

// ---- Documents --------------------------------------------------------------

struct DocumentMaker {
  Reader& in;
  DocumentBuilder builder;
  std::vector<s::TypeId> types;
  std::vector<s::AttributeId> attributes;
  std::vector<s::ValueReference> values;
  std::vector<s::BlockId> blocks;
  std::size_t operations = 0;

  explicit DocumentMaker(Reader& reader) : in(reader) {
    types = {builder.integer_type(32), builder.float_type("f32"), builder.integer_type(1),
             builder.index_type()};
    attributes = {builder.string_attribute("f"),
                  builder.string_attribute("a\"b"),
                  builder.integer_attribute(3, types[0]),
                  builder.attribute(s::AttributeValue::String{"\"\\q\""}, "\"\\q\""),
                  builder.symbol_attribute({"f"}),
                  builder.symbol_attribute({"f", "g"})};
  }

  OpParts parts() {
    OpParts parts;
    std::vector<s::ValueReference> operands;
    for (std::size_t i = in.below(3); i > 0 && !values.empty(); --i) {
      operands.push_back(values[in.below(values.size())]);
    }
    if (in.chance(8)) {
      operands.push_back(s::ValueReference::unresolved(builder.diagnostic("unresolved")));
    }
    parts.operands(std::move(operands));
    std::vector<s::TypeId> results;
    for (std::size_t i = in.below(3); i > 0; --i) {
      results.push_back(types[in.below(types.size())]);
    }
    parts.results(std::move(results));
    for (std::size_t i = in.below(3); i > 0; --i) {
      const std::string name = ATTRIBUTE_NAMES[in.below(ATTRIBUTE_NAMES.size())];
      const s::AttributeId value = attributes[in.below(attributes.size())];
      if (in.chance(3)) {
        parts.property(name, value);
      } else {
        parts.attribute(name, value);
      }
    }
    for (std::size_t i = in.chance(3) ? in.below(3) : 0; i > 0 && !blocks.empty(); --i) {
      if (in.chance(8)) {
        parts.unresolved_successor(builder.diagnostic("undefined block"));
      } else {
        std::vector<s::ValueReference> arguments;
        if (!values.empty() && in.chance(2)) {
          arguments.push_back(values[in.below(values.size())]);
        }
        parts.successor(blocks[in.below(blocks.size())], std::move(arguments));
      }
    }
    if (in.chance(4)) {
      parts.callee_attribute("callee");
    }
    if (in.chance(16)) {
      parts.unparsed_text("test.op");
    }
    return parts;
  }

  // An operation in `block` (a root without one), with up to two regions
  // of up to two blocks each, down to `depth` levels.
  void operation(std::optional<s::BlockId> block, std::size_t depth) {
    if (operations >= 40) {
      return;
    }
    ++operations;
    const std::size_t regions = depth < 3 ? in.below(3) : 0;
    const char* name = OPERATION_NAMES[in.below(OPERATION_NAMES.size())];
    OpParts op_parts = parts();
    op_parts.regions(static_cast<std::uint32_t>(regions));
    const s::OperationId id = block ? builder.append(*block, name, std::move(op_parts))
                                    : builder.root(name, std::move(op_parts));
    const auto results = builder.document().result_types(id);
    for (std::uint32_t i = 0; i < results->size(); ++i) {
      values.push_back(builder.result(id, i));
    }
    for (std::size_t r = 0; r < regions; ++r) {
      for (std::size_t k = 1 + in.below(2); k > 0; --k) {
        const s::BlockId inner =
            builder.add_block(builder.region(id, r), {types[in.below(types.size())]});
        values.push_back(builder.argument(inner, 0));
        blocks.push_back(inner);
        for (std::size_t n = in.below(4); n > 0; --n) {
          operation(inner, depth + 1);
        }
      }
    }
  }

  s::Document make() && {
    for (std::size_t n = 1 + in.below(3); n > 0; --n) {
      operation(std::nullopt, 0);
    }
    s::Document document = std::move(builder).finish();
    // Erased operations keep their slots.
    for (std::size_t n = in.below(3); n > 0 && !document.operation_live.empty(); --n) {
      document.operation_live[in.below(document.operation_live.size())] = 0;
    }
    return document;
  }
};

// ---- Queries ----------------------------------------------------------------

constexpr std::size_t MAX_DEPTH = 4;

b::Predicate predicate(Reader& in, std::size_t depth) {
  const std::size_t choice = depth >= MAX_DEPTH ? in.below(6) : in.below(9);
  switch (choice) {
    case 0:
      return b::always(in.chance(2));
    case 1:
      return b::op(OPERATION_NAMES[in.below(OPERATION_NAMES.size())]);
    case 2:
      return b::dialect(in.chance(2) ? "arith" : "");
    case 3:
      return b::result_type(TYPE_SPELLINGS[in.below(TYPE_SPELLINGS.size())]);
    case 4:
      return b::has_attr(ATTRIBUTE_NAMES[in.below(ATTRIBUTE_NAMES.size())]);
    case 5:
      return b::string_attr_eq(ATTRIBUTE_NAMES[in.below(ATTRIBUTE_NAMES.size())],
                               in.chance(2) ? "f" : "a\"b");
    case 6:
      return ~predicate(in, depth + 1);
    case 7:
      return predicate(in, depth + 1) & predicate(in, depth + 1);
    default:
      return predicate(in, depth + 1) | predicate(in, depth + 1);
  }
}

b::OpQuery op_query(Reader& in, std::size_t depth);
b::StringQuery string_query(Reader& in, std::size_t depth);

b::ScalarStringQuery scalar_query(Reader& in, std::size_t depth) {
  return string_query(in, depth).one();
}

// `by(key)` with a key of either kind the by-stages take: a single string
// or a count, mostly of the operation alone.
template <typename By>
b::OpQuery by_key(Reader& in, std::size_t depth, By&& by) {
  switch (in.below(4)) {
    case 0:
      return by(b::input().names().one());
    case 1:
      return by(b::input().operand_types().count());
    case 2:
      return by(scalar_query(in, depth + 1));
    default:
      return by(op_query(in, depth + 1).count());
  }
}

b::OpQuery by_stage(Reader& in, b::OpQuery query, std::size_t depth) {
  switch (in.below(5)) {
    case 0:
      return by_key(in, depth, [&](auto key) { return query.sort_by(std::move(key)); });
    case 1:
      return by_key(in, depth, [&](auto key) { return query.min_by(std::move(key)); });
    case 2:
      return by_key(in, depth, [&](auto key) { return query.max_by(std::move(key)); });
    case 3:
      return by_key(in, depth, [&](auto key) { return query.min_all_by(std::move(key)); });
    default:
      return by_key(in, depth, [&](auto key) { return query.max_all_by(std::move(key)); });
  }
}

b::OpQuery set_step(Reader& in, b::OpQuery query, std::size_t depth) {
  b::OpQuery other = op_query(in, depth + 1);
  switch (in.below(3)) {
    case 0:
      return query.union_with(other);
    case 1:
      return query.intersect(other);
    default:
      return query.difference(other);
  }
}

// The traversals and the stages that nest queries are drawn as often as
// the plain stream stages; queries nested past the limit rarely.
b::OpQuery op_step(Reader& in, b::OpQuery query, std::size_t depth) {
  const bool nested = depth < MAX_DEPTH;
  switch (in.below(nested ? 22 : 17)) {
    case 0:
      return query.filter(predicate(in, depth));
    case 1:
      return query.head(in.below(6));
    case 2:
      return query.tail(in.below(6));
    case 3:
      return query.reverse();
    case 4:
      return query.unique();
    case 5:
      return query.parent();
    case 6:
      return query.children();
    case 7:
      return query.subtree();
    case 8:
      return query.root(predicate(in, depth));
    case 9:
      return in.chance(2) ? query.defs() : query.defs_at(in.below(3));
    case 10:
      return in.chance(2) ? query.users() : query.users_at(in.below(3));
    case 11:
      return query.closure();
    case 12:
      return query.slice();
    case 13:
      return query.reachable();
    case 14:
      return query.fixpoint(in.chance(2) ? b::input().closure() : b::input().closure().unique());
    case 15:
      return query.filter(b::always(true));
    case 16:
      return in.chance(2) ? query : query.fixpoint(b::input().union_with(b::input().parent()));
    case 17:
      return query.where_exists(op_query(in, depth + 1));
    case 18:
      return query.fixpoint(op_query(in, depth + 1));
    case 19:
      return set_step(in, std::move(query), depth);
    case 20:
      return by_stage(in, std::move(query), depth);
    default: {
      if (!in.chance(8)) {
        return query;
      }
      // 60 to 67 levels: some past the limit, a deferred error.
      b::OpQuery deep = b::input();
      for (std::size_t level = 60 + in.below(8); level > 0; --level) {
        deep = b::input().where_exists(deep);
      }
      return query.where_exists(deep);
    }
  }
}

b::OpQuery op_query(Reader& in, std::size_t depth) {
  b::OpQuery query = in.chance(2) ? b::ops() : b::input();
  for (std::size_t n = in.below(4); n > 0; --n) {
    query = op_step(in, std::move(query), depth);
  }
  return query;
}

b::StringQuery string_query(Reader& in, std::size_t depth) {
  b::OpQuery operations = op_query(in, depth);
  b::StringQuery query =
      in.chance(3)   ? operations.string_attr(ATTRIBUTE_NAMES[in.below(ATTRIBUTE_NAMES.size())])
      : in.chance(2) ? operations.result_types().spellings()
                     : operations.names();
  for (std::size_t n = in.below(3); n > 0; --n) {
    switch (in.below(depth < MAX_DEPTH ? 12 : 11)) {
      case 0:
        query = query.head(in.below(4));
        break;
      case 1:
        query = query.tail(in.below(4));
        break;
      case 2:
        query = query.reverse();
        break;
      case 3:
        query = query.sort();
        break;
      case 4:
        query = query.unique();
        break;
      case 5:
        query = query.min();
        break;
      case 6:
        query = query.max();
        break;
      case 7:
        query = query.min_all();
        break;
      case 8:
        query = query.max_all();
        break;
      case 9:
        query = in.chance(2) ? query.union_with(operations.names())
                             : query.difference(operations.names());
        break;
      case 10:
        query =
            operations.attributes(ATTRIBUTE_NAMES[in.below(ATTRIBUTE_NAMES.size())]).spellings();
        break;
      default:
        query = query.intersect(string_query(in, depth + 1));
        break;
    }
  }
  return query;
}

b::QueryExpr<b::output::Any> any_query(Reader& in) {
  using Any = b::QueryExpr<b::output::Any>;
  switch (in.below(8)) {
    case 0:
      return Any(op_query(in, 0));
    case 1:
      return Any(string_query(in, 0));
    case 2:
      return Any(op_query(in, 0).operand_types());
    case 3:
      return Any(scalar_query(in, 0));
    case 4:
      return Any(in.chance(2) ? op_query(in, 0).count() : string_query(in, 0).count());
    case 5:
      return Any(string_query(in, 0).tally());
    case 6: {
      b::ScalarStringQuery key = scalar_query(in, 1);
      // Few operations, so that the keys can be distinct.
      return Any(op_query(in, 0)
                     .head(1 + in.below(3))
                     .map_by(key, in.chance(2) ? b::UntypedQuery(op_query(in, 1))
                                               : b::UntypedQuery(string_query(in, 1))));
    }
    default:
      return Any(op_query(in, 0).map_by(scalar_query(in, 1), op_query(in, 1)).count());
  }
}

// ---- Checks -----------------------------------------------------------------

struct Outcome {
  std::expected<q::QueryOutput, q::EvaluationError> result;
  std::size_t spent = 0;
};

struct Settings {
  const kavrel::dialect::DialectRegistry& registry;
  bool strict = false;
  std::size_t max_items = 0;
};

Outcome run(const b::UntypedQuery& query, const s::Document& document, const Settings& settings,
            std::size_t max_work, std::uint64_t seed) {
  q::EvaluationState state{
      .remaining_work = max_work, .max_items = settings.max_items, .strict = settings.strict};
  q::EvaluationContext context{.document = document,
                               .registry = settings.registry,
                               .state = state,
                               .hash_seed = seed,
                               .nesting = 0};
  auto result = q::evaluate_query(query, context);
  require(context.nesting == 0);
  require(state.remaining_work <= max_work);
  return {std::move(result), max_work - state.remaining_work};
}

void check_handles(const q::QueryOutput& output, const s::Document& document) {
  std::visit(
      [&](const auto& alternative) {
        using T = std::remove_cvref_t<decltype(alternative)>;
        if constexpr (std::is_same_v<T, q::QueryOutput::Operations>) {
          // Traversals list what the document's lists hold, erased
          // operations included, but never a handle of their own making.
          for (const s::OperationId& id : alternative.items) {
            require(id.owner == document.identity_value &&
                    id.index.index() < document.operation_generations.size() &&
                    document.operation_generations[id.index.index()] == id.generation);
          }
        } else if constexpr (std::is_same_v<T, q::QueryOutput::Types>) {
          for (const s::TypeId& id : alternative.items) {
            require(id.owner == document.identity_value);
          }
        } else if constexpr (std::is_same_v<T, q::QueryOutput::Attributes>) {
          for (const auto& [name, id] : alternative.items) {
            require(id.owner == document.identity_value);
          }
        } else if constexpr (std::is_same_v<T, q::QueryOutput::Map>) {
          for (const auto& [key, value] : alternative.entries) {
            check_handles(value, document);
          }
        }
      },
      output.value);
}

// Whether the expression's output, when it is operations, comes from a set
// operator or a transitive traversal, which list live operations in arena
// order, each once.
bool ends_in_arena_order(const kavrel::query::model::Expression& expression) {
  using kavrel::query::model::Stage;
  if (!expression.set_tail.empty()) {
    return true;
  }
  if (expression.stages.empty()) {
    return false;
  }
  const Stage& last = expression.stages.back();
  switch (last.kind()) {
    case Stage::Kind::Group: {
      const auto& group = std::get<Stage::Group>(last.value);
      return group.expression && ends_in_arena_order(*group.expression);
    }
    case Stage::Kind::Closure:
    case Stage::Kind::Slice:
    case Stage::Kind::Reachable:
      return true;
    case Stage::Kind::Fixpoint: {
      const auto& fixpoint = std::get<Stage::Fixpoint>(last.value);
      return fixpoint.expression && fixpoint.expression->is_single_closure();
    }
    default:
      return false;
  }
}

void check_arena_order(const q::QueryOutput& output, const s::Document& document) {
  const auto* operations = std::get_if<q::QueryOutput::Operations>(&output.value);
  if (operations == nullptr) {
    return;
  }
  for (std::size_t at = 0; at < operations->items.size(); ++at) {
    require(document.is_current(operations->items[at]));
    require(at == 0 || operations->items[at - 1].index < operations->items[at].index);
  }
}

constexpr std::string_view WORK =
    "query work limit exceeded; fixed points may need unique or a larger work limit";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first half chooses the query and the limits, the second the
  // document, so that neither starves the other of bytes.
  Reader in(data, size / 2);
  Reader document_in(data + size / 2, size - size / 2);
  const s::Document document = DocumentMaker(document_in).make();
  const b::QueryExpr<b::output::Any> query = any_query(in);
  if (query.size > 100'000) {
    return 0;
  }
  // Large budgets only make a fixpoint that keeps changing run longer; a
  // hundred thousand units reach every stage on these documents.
  const std::size_t max_work = in.chance(4) ? 100'000 : in.below(256) * in.below(64);
  const std::size_t max_items = in.chance(4) ? q::DEFAULT_MAX_ITEMS : in.below(64);
  const std::size_t registry = in.below(4);
  const Settings settings{.registry = registry == 0 ? kavrel::dialect::DialectRegistry::empty()
                                      : registry == 1
                                          ? kavrel::dialect::DialectRegistry::core()
                                          : kavrel::dialect::DialectRegistry::baseline(),
                          .strict = in.chance(2),
                          .max_items = max_items};

  const Outcome first = run(query, document, settings, max_work, 0x9E3779B97F4A7C15ull);
  const Outcome second = run(query, document, settings, max_work, 0x2545F4914F6CDD1Dull);
  require(first.result == second.result);
  require(first.spent == second.spent);
  if (!first.result) {
    return 0;
  }
  const q::QueryOutput& output = *first.result;
  check_handles(output, document);
  if (ends_in_arena_order(query.expression)) {
    check_arena_order(output, document);
  }
  require(output.kind() == q::QueryOutput::Kind::Count || q::output_size(output) <= max_items);

  const Outcome exact = run(query, document, settings, first.spent, 1);
  require(exact.result == first.result);
  require(exact.spent == first.spent);
  if (first.spent > 0) {
    const Outcome short_of_one = run(query, document, settings, first.spent - 1, 1);
    require(!short_of_one.result && short_of_one.result.error().message == WORK);
  }
  return 0;
}
