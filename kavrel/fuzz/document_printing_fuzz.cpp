// Prints documents made from random bytes, whose records may refer to
// anything: values of erased, outdated or absent operations and blocks,
// blocks listed by several regions, operations inside their own regions,
// ranges beyond their pools, stale types and attributes, locations of
// operations and block arguments beyond the table, names that are not
// UTF-8. No print may crash or loop; every print through the printer that
// succeeds reads back with no diagnostic;
// the string and byte-array forms agree; the custom form (baseline
// registry) prints whenever the canonical one does, reads back through
// the registered forms with no diagnostic and, where the generic text
// lowers strictly, lowers to a structurally equal document.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dialect/registry.hpp"
#include "lexer/lexer.hpp"
#include "parser/grammar/file.hpp"
#include "parser/parsed_file.hpp"
#include "printer/compare/structural_equality.hpp"
#include "printer/print_document.hpp"
#include "printer/printer.hpp"
#include "printer/text_sink.hpp"
#include "semantic/document.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "semantic/values/string_literal.hpp"
#include "support/parses_cleanly.hpp"

namespace {

using namespace kavrel::semantic;
namespace printer = kavrel::printer;

// Writes one random document in several forms and checks each against the others. Maker pushes
// records straight into the document's tables, so handles may name things that are absent, stale
// or placed in a cycle. For each of the two layouts the generic text is printed first and decides
// what is asked of the rest: if it succeeds, the custom text must succeed and read back, and if
// the generic text also lowers, both must lower to equal documents. Last, the byte and string
// entry points must agree, even when printing fails. A failed check aborts, which the fuzzer
// records as a crash.
void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Few enough operations that the deepest nesting stays within the parser's
// delimiter limit.
constexpr int MOST_OPERATIONS = 24;
constexpr int MOST_BLOCKS = 16;

// Builds one document and gives it up in make(), so an object serves once. The constructor fills
// the type, attribute and location tables; make() then adds operations, regions and blocks and
// links them together.
class Maker {
 public:
  explicit Maker(FuzzedDataProvider& data)
      : data_(data),
        document_(allocate_document_identity(), std::make_shared<HandleIdentityState>(),
                  RetentionMode::Semantic) {
    // Three stamps, one for each kind of handle with a generation: operations take the first,
    // types the second and attributes the third.
    std::uint32_t stamps[3] = {};
    (void)document_.handle_identity->allocate_into(stamps);
    operation_stamp_ = stamps[0];
    // Positions matter here. The two function types must stay last, as value_type() leaves out the
    // final two and operation() picks them from the back, and the attributes below use entries 3,
    // 6 and 7. A new type belongs before the function types, with those indexes adjusted.
    const TypeValue types[] = {
        TypeValue::Integer{32, Signedness::Signless},
        TypeValue::Float{"f32"},
        TypeValue::Index{},
        TypeValue::Tensor{{{std::nullopt, false, std::nullopt}, {4, false, std::nullopt}},
                          TypeValue::Float{"bf16"},
                          nullptr,
                          false},
        TypeValue::Opaque{SharedBytes("!a.b<\"c\">")},
        TypeValue::Tuple{{TypeValue::Index{}}},
        TypeValue::Function{{}, {}},
        TypeValue::Function{{TypeValue::Index{}}, {}},
    };
    for (const TypeValue& type : types) {
      types_.push_back(*document_.intern_type(type, "t", stamps[1]));
    }
    const AttributeValue attributes[] = {
        AttributeValue::Boolean{true},
        AttributeValue::Integer{"-3:i8"},
        AttributeValue::String{values::quote_mlir_string("a\"b\n")},
        AttributeValue::String{values::quote_mlir_string("caf\xe9")},
        AttributeValue::Type{types[3]},
        AttributeValue::Symbol{{"s", "t u"}},
        AttributeValue::DenseArray{"i64", {AttributeValue::Integer{"1"}}},
        AttributeValue::Opaque{SharedBytes("unit")},
        // What the custom forms of the core operations read.
        AttributeValue::Symbol{{"f"}},
        AttributeValue::Type{types[6]},
        AttributeValue::Type{types[7]},
        AttributeValue::String{"\"private\""},
        AttributeValue::Integer{"42:i32"},
        AttributeValue::Float{"1.5:f32"},
    };
    for (const AttributeValue& attribute : attributes) {
      attributes_.push_back(*document_.intern_attribute(attribute, "a", stamps[2]));
    }
    (void)document_.push_location(LocationValue::FileLineColumn{"\"f\"", 1, 2}, "l");
  }

  Document make() && {
    // Both counts are fixed before any record exists, so that an operation can refer to operations
    // and blocks that are made later.
    const int operation_count = data_.ConsumeIntegralInRange(0, MOST_OPERATIONS);
    const int block_count = data_.ConsumeIntegralInRange(0, MOST_BLOCKS);
    std::vector<RegionId> regions;
    for (int i = 0; i < operation_count; ++i) {
      operation(operation_count, block_count, regions);
    }
    std::vector<std::vector<OperationId>> block_lists(static_cast<std::size_t>(block_count));
    for (int b = 0; b < block_count; ++b) {
      // Runs after the operations because a block's parent is picked among their regions. With no
      // region at all, the parent is a default handle.
      block(regions.empty() ? RegionId{} : pick(regions));
    }
    std::vector<OperationId> roots;
    for (std::size_t slot = 0; slot < document_.operations.size(); ++slot) {
      const OperationId id = document_.operations[slot].id;
      // Mostly a tree: each operation is a root or in one block; sometimes
      // in two places.
      for (int place = data_.ConsumeBool() ? 2 : 1; place > 0; --place) {
        // -1 means the root list and any other number a block. Without blocks the range is -1 to
        // -1, so everything becomes a root. An operation may land in a block of its own region, or
        // twice in the same list.
        const int where = data_.ConsumeIntegralInRange(-1, block_count - 1);
        (where < 0 ? roots : block_lists[static_cast<std::size_t>(where)]).push_back(id);
      }
    }
    for (std::size_t b = 0; b < block_lists.size(); ++b) {
      // Each list is pushed only when complete, because a block keeps a single range of the pool.
      // Index b fits both tables, as block() pushed one record per call in the same order.
      document_.blocks[b].operations = *document_.operation_id_pool.push(block_lists[b]);
    }
    // The blocks listed here are drawn without regard to the parent in each block's record. A
    // block may therefore appear under several regions, under none, or under one that is not its
    // parent.
    for (Region& region : document_.regions) {
      std::vector<BlockId> blocks;
      for (int i = data_.ConsumeIntegralInRange(0, 3); i > 0 && block_count > 0; --i) {
        blocks.push_back(block_id(block_count));
      }
      region.block_range = document_.owned(*document_.block_id_pool.push(blocks));
    }
    document_.root_operation_range = *document_.operation_id_pool.push(roots);
    // Comes after the lists are made, so erased operations stay listed in blocks and roots and
    // stay referred to by operands. About one in sixteen is erased.
    for (std::size_t slot = 0; slot < document_.operation_live.size(); ++slot) {
      if (data_.ConsumeIntegralInRange(0, 15) == 0) {
        document_.operation_live[slot] = 0;
      }
    }
    if (data_.ConsumeIntegralInRange(0, 7) == 0) {
      document_.file_metadata.emplace_back("{-# external_resources: {} #-}");
    }
    // Leaves the member document moved from, which is why make() needs an expiring Maker.
    return std::move(document_);
  }

 private:
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    // The vector must not be empty, or size() - 1 wraps. make() tests regions first, and the
    // constructor fills the types and attributes.
    return items[data_.ConsumeIntegralInRange<std::size_t>(0, items.size() - 1)];
  }

  // Any type but the function types, which the parser does not read in a
  // type list or as an argument's type.
  TypeId value_type() {
    // With eight types the highest index drawn is 8 - 3 = 5, which stops short of the function
    // types at 6 and 7.
    return types_[data_.ConsumeIntegralInRange<std::size_t>(0, types_.size() - 3)];
  }

  std::string name() {
    // Names of operations with a custom form go to records whose operands, regions and attributes
    // were drawn separately. The printer thus meets such operations in shapes their form may not
    // be able to express.
    static const char* const NAMES[] = {
        "x",     "test.op",     "a\"b",           "tab\tline\n", "ü",
        "",      "func.func",   "builtin.module", "func.call",   "cf.cond_br",
        "cf.br", "func.return", "arith.constant", "caf\xe9",     "t.\xff"};
    if (data_.ConsumeIntegralInRange(0, 9) == 0) {
      return data_.ConsumeRandomLengthString(12);
    }
    return NAMES[data_.ConsumeIntegralInRange<std::size_t>(0, std::size(NAMES) - 1)];
  }

  std::string attribute_name() {
    // Half of the draws come from this list, as the names in name() alone would hardly ever give
    // an operation the attributes its custom form reads.
    static const char* const NAMES[] = {"sym_name", "function_type", "callee", "value",
                                        "sym_visibility"};
    if (data_.ConsumeBool()) {
      return NAMES[data_.ConsumeIntegralInRange<std::size_t>(0, std::size(NAMES) - 1)];
    }
    return name();
  }

  BlockId block_id(int block_count) {
    // The upper bound is included, so with 4 blocks the draw is 0 to 4 and index 4 names a block
    // that does not exist.
    return {document_.identity_value, BlockIndex(data_.ConsumeIntegralInRange<std::uint32_t>(
                                          0, static_cast<std::uint32_t>(block_count)))};
  }

  // Out of six draws one gives an unresolved value, one a block argument and four an operation
  // result. The target may be the operation being made, a later one, or an index past the last.
  ValueReference value(int operation_count, int block_count) {
    switch (data_.ConsumeIntegralInRange(0, 5)) {
      case 0:
        return ValueReference::unresolved({document_.identity_value, DiagnosticIndex(0)});
      case 1:
        return BlockArgument{block_id(block_count), data_.ConsumeIntegralInRange(0u, 2u)};
      default: {
        const auto slot = data_.ConsumeIntegralInRange<std::uint32_t>(
            0, static_cast<std::uint32_t>(operation_count));
        // One time in ten the generation is one too high, which makes the handle stale even if the
        // slot is in use.
        const std::uint32_t generation =
            data_.ConsumeIntegralInRange(0, 9) == 0 ? operation_stamp_ + 1 : operation_stamp_;
        // The result index is drawn without knowing how many results the operation has, so index 2
        // of an operation with one result can occur.
        return OperationResult{{document_.identity_value, OperationIndex(slot), generation},
                               data_.ConsumeIntegralInRange(0u, 2u)};
      }
    }
  }

  std::vector<NamedEntry> entries() {
    std::vector<NamedEntry> list;
    for (int i = data_.ConsumeIntegralInRange(0, 2); i > 0; --i) {
      AttributeId id = pick(attributes_);
      if (data_.ConsumeIntegralInRange(0, 15) == 0) {
        // id is a copy, so raising its generation makes this one entry stale and leaves
        // attributes_ intact for later picks.
        ++id.generation;
      }
      list.push_back({*document_.intern_string(attribute_name()), id});
    }
    return list;
  }

  // Fills a record, pushes it, and only then gives it regions. Each new region is also added to
  // regions, from which make() later picks the parents of blocks.
  void operation(int operation_count, int block_count, std::vector<RegionId>& regions) {
    Operation record;
    record.name = *document_.intern_string(name());
    std::vector<ValueReference> operands;
    for (int i = data_.ConsumeIntegralInRange(0, 3); i > 0; --i) {
      operands.push_back(value(operation_count, block_count));
    }
    record.operands = *document_.value_reference_pool.push(operands);
    std::vector<TypeId> results;
    for (int i = data_.ConsumeIntegralInRange(0, 3); i > 0; --i) {
      results.push_back(value_type());
    }
    record.results = *document_.type_id_pool.push(results);
    // Mostly a function type.
    record.function_type = data_.ConsumeIntegralInRange(0, 7) == 0 ? pick(types_)
                           : data_.ConsumeBool()                   ? types_.back()
                                                                   : types_[types_.size() - 2];
    // Changes the copy held in the record, so the type stays valid for other operations. The
    // function type is also chosen without looking at the operands and results, so it need not
    // match them.
    if (data_.ConsumeIntegralInRange(0, 15) == 0) {
      ++record.function_type.generation;
    }
    record.attributes = *document_.named_entry_pool.push(entries());
    record.properties = *document_.named_entry_pool.push(entries());
    std::vector<Successor> successors;
    // The count is drawn even if there are no blocks; without them the loop does not run and the
    // operation gets no successors.
    for (int i = data_.ConsumeIntegralInRange(0, 2); i > 0 && block_count > 0; --i) {
      std::vector<ValueReference> arguments;
      for (int a = data_.ConsumeIntegralInRange(0, 2); a > 0; --a) {
        arguments.push_back(value(operation_count, block_count));
      }
      successors.push_back({block_id(block_count), std::nullopt,
                            document_.owned(*document_.value_reference_pool.push(arguments))});
    }
    record.successors = *document_.successor_pool.push(successors);
    if (data_.ConsumeIntegralInRange(0, 3) == 0) {
      // The constructor pushes a single location, so index 0 exists and index 1 lies beyond the
      // table.
      record.location =
          LocationId{document_.identity_value, LocationIndex(data_.ConsumeIntegralInRange(0u, 1u))};
    }
    if (data_.ConsumeIntegralInRange(0, 31) == 0) {
      // Has to come after the operands were pushed, because it replaces their range. The start is
      // any 32-bit number: a start of 4294967295 with a length of 2 ends past what 32 bits can
      // hold, so adding the two must not be trusted to stay in range.
      record.operands = {data_.ConsumeIntegral<std::uint32_t>(), 2};
    }
    const OperationId id = *document_.push_operation(std::move(record), operation_stamp_);
    std::vector<RegionId> owned;
    for (int i = data_.ConsumeIntegralInRange(0, 2); i > 0; --i) {
      // A region records the operation that owns it, so the operation must be pushed first. Its
      // block range is empty until make() fills it.
      owned.push_back(*document_.push_region({id, {}}));
      regions.push_back(owned.back());
    }
    // The record was moved into the table, so the regions are set on the stored copy, found
    // through the index of the new handle.
    document_.operations[id.index.index()].regions = *document_.region_id_pool.push(owned);
  }

  // Makes a block without operations; make() sets that list once every operation has been placed.
  void block(const RegionId& region) {
    Block record;
    record.parent = region;
    std::vector<TypeId> arguments;
    for (int i = data_.ConsumeIntegralInRange(0, 2); i > 0; --i) {
      arguments.push_back(value_type());
    }
    record.arguments = *document_.type_id_pool.push(arguments);
    if (data_.ConsumeBool()) {
      // Every labelled block gets the same label, so the printer has to cope with clashes for its
      // text to read back.
      record.label = *document_.intern_string("bb");
    }
    // Argument locations, present or not, inside the table or beyond it,
    // now and then one more or fewer than the arguments.
    if (data_.ConsumeIntegralInRange(0, 3) == 0) {
      // The count is that of the arguments or one more: two arguments give two or three entries.
      const std::size_t count = arguments.size() + data_.ConsumeIntegralInRange<std::size_t>(0, 1);
      for (std::size_t i = 0; i < count; ++i) {
        record.argument_locations.push_back(
            data_.ConsumeBool() ? std::optional<LocationId>()
                                : LocationId{document_.identity_value,
                                             LocationIndex(data_.ConsumeIntegralInRange(0u, 1u))});
      }
    }
    (void)document_.push_block(std::move(record));
  }

  FuzzedDataProvider& data_;
  Document document_;
  // Known before any operation is pushed, so value() can form valid handles to operations that are
  // still to come.
  std::uint32_t operation_stamp_ = 0;
  std::vector<TypeId> types_;
  std::vector<AttributeId> attributes_;
};

// The same through the forms of the baseline registry, with no operation
// left as unparsed custom text.
bool reads_back_through_forms(const std::string& text) {
  // Text that cannot become a source counts as not reading back, so the caller's check fails
  // instead of passing over it.
  auto source = kavrel::source::Source::create(text);
  if (!source) {
    return false;
  }
  const auto syntax = kavrel::parser::grammar::parse_owned_operations_with_registry(
      kavrel::lexer::lex(*source), source->text(), kavrel::dialect::DialectRegistry::baseline(),
      {});
  if (!syntax || !syntax->diagnostics.empty() || !syntax->lexer_diagnostics.empty()) {
    return false;
  }
  // The nodes are searched in addition to the diagnostics, so an operation kept as raw custom text
  // counts as a failure even when nothing was reported for it.
  for (const auto& node : syntax->tree->nodes()) {
    if (node.kind == kavrel::representation::SyntaxKind::UnparsedCustomOperation) {
      return false;
    }
  }
  return true;
}

// The document the text lowers to strictly under the baseline registry.
std::optional<Document> lower_strictly(const std::string& text) {
  // Gives no document if the source, the parse or the lowering fails. The caller skips its
  // comparison when this happens for the generic text, but treats it as an error for the custom
  // text.
  const auto& baseline = kavrel::dialect::DialectRegistry::baseline();
  auto source = kavrel::source::Source::create(text);
  if (!source) {
    return std::nullopt;
  }
  auto syntax = kavrel::parser::grammar::parse_owned_operations_with_registry(
      kavrel::lexer::lex(*source), source->text(), baseline, {});
  if (!syntax) {
    return std::nullopt;
  }
  // Lexing and parsing must be finished by now, since the syntax and the source are both moved
  // into the parsed file.
  const kavrel::parser::ParsedFile parsed{.syntax = std::move(*syntax),
                                          .source = std::move(*source),
                                          .limits = {}};
  auto result = kavrel::semantic::lowering::lower_with_registry(
      parsed, false, kavrel::semantic::RetentionMode::Semantic, baseline);
  return std::move(result.document);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  const Document document = Maker(data).make();
  const auto& empty = kavrel::dialect::DialectRegistry::empty();
  for (const bool multiline : {true, false}) {
    std::string text;
    bool printed = false;
    {
      // The sink has a block of its own, so it is gone before the text is read.
      printer::StringSink sink(text);
      printed = printer::Printer(document, sink, multiline, false, empty).document().has_value();
    }
    if (printed) {
      // A print that failed may have left part of a text behind, so only a successful one is
      // parsed.
      check(kavrel::testing::parses_cleanly(text));
    }
    std::string custom;
    {
      printer::StringSink sink(custom);
      const bool custom_printed = printer::Printer(document, sink, multiline, true,
                                                   kavrel::dialect::DialectRegistry::baseline())
                                      .document()
                                      .has_value();
      // Holds both ways: the custom form may neither fail where the generic one succeeds nor
      // succeed where it fails.
      check(custom_printed == printed);
    }
    if (printed) {
      check(reads_back_through_forms(custom));
      // Where the generic text lowers, the custom text lowers to the same.
      if (const auto from_generic = lower_strictly(text)) {
        const auto from_custom = lower_strictly(custom);
        check(from_custom.has_value());
        check(from_custom && printer::compare::structurally_eq(*from_generic, *from_custom));
      }
    }
    std::vector<std::uint8_t> through_bytes;
    std::string through_string;
    const auto as_bytes = printer::print_io(document, through_bytes, multiline);
    const auto as_string =
        printer::print_with_registry(document, through_string, multiline, false, empty);
    // The results are compared before the output, and the output is compared even after a failure,
    // so both ways must also stop at the same point.
    check(as_bytes == as_string);
    check(std::string(through_bytes.begin(), through_bytes.end()) == through_string);
    if (as_string) {
      // Ties the entry points to the text that was printed directly and already parsed above, so
      // the parsing check covers them too.
      check(through_string == text);
    }
  }
  return 0;
}
