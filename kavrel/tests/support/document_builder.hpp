/*
 * Turns chained test calls into records of a semantic::Document. OpParts gathers an operation's
 * parts as plain vectors and optionals, and root and append hand them to make_operation, which
 * interns the names, pushes the lists into the pools and creates the regions. Handles run
 * downwards: types and attributes come first, then an operation, then a block in one of its
 * regions, then the operations in that block. Which operations belong to which block, and which
 * blocks to which region, is kept in side tables indexed like the document's own records, and
 * reaches the document when finish runs.
 */
#pragma once
// Builds semantic documents for tests through the document's own interning
// and pool operations, the way lowering fills them: operations, regions and
// blocks nest freely, and every list lands in its pool in one piece.
//
//   DocumentBuilder b;
//   const TypeId i32 = b.integer_type(32);
//   const OperationId func = b.root("func.func",
//       OpParts().attribute("sym_name", b.string_attribute("f")).regions(1));
//   const BlockId entry = b.add_block(b.region(func), {i32, i32});
//   const OperationId add = b.append(entry, "arith.addi",
//       OpParts().operands({b.argument(entry, 0), b.argument(entry, 1)}).results({i32}));
//   b.append(entry, "func.return", OpParts().operands({b.result(add)}));
//   semantic::Document document = std::move(b).finish();
//
// Failures of the store (a full pool, a value too deep) throw, which ends
// the test that met them.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "semantic/document.hpp"
#include "semantic/values/string_literal.hpp"
#include "semantic/values/symbol_path.hpp"

namespace kavrel::testing {

// The name stays plain text here because OpParts has no document to intern it in; named_entries
// does that when the operation is made.
struct NamedAttribute {
  std::string name;
  semantic::AttributeId attribute;
};

// Arguments are held per successor, and make_operation pushes them as a separate range for each
// one. `unresolved` is empty for a successor that names a real block.
struct SuccessorParts {
  semantic::BlockId target;
  std::vector<semantic::ValueReference> arguments;
  std::optional<semantic::DiagnosticId> unresolved;
};

// Everything an operation holds besides its name, set by chained calls:
//   OpParts().operands({x, y}).results({i32}).attribute("value", a).regions(1)
// Every part is optional.
class OpParts {
 public:
  // Replaces the whole list, so a second call discards the first: operands({x}) then operands({y})
  // leaves {y}. The setters return a reference to this object, so a chain that starts on a
  // temporary must be used up within the same statement, as passing it to root or append by value
  // does.
  OpParts& operands(std::vector<semantic::ValueReference> values) {
    operands_ = std::move(values);
    return *this;
  }
  OpParts& results(std::vector<semantic::TypeId> types) {
    results_ = std::move(types);
    return *this;
  }
  // Adds to the list instead of replacing it. Names are not compared, so giving the same name
  // twice keeps both entries, in call order.
  OpParts& attribute(std::string name, semantic::AttributeId value) {
    attributes_.push_back({std::move(name), value});
    return *this;
  }
  OpParts& property(std::string name, semantic::AttributeId value) {
    properties_.push_back({std::move(name), value});
    return *this;
  }
  OpParts& successor(semantic::BlockId target,
                     std::vector<semantic::ValueReference> arguments = {}) {
    successors_.push_back({target, std::move(arguments), std::nullopt});
    return *this;
  }
  // A successor whose label did not resolve.
  OpParts& unresolved_successor(semantic::DiagnosticId diagnostic) {
    // There is no block to take an owner from, so the target handle borrows the diagnostic's
    // owner.
    successors_.push_back({{diagnostic.owner, semantic::BlockIndex(0xFFFFFFFF)}, {}, diagnostic});
    return *this;
  }
  // The number of regions, empty at first; add blocks with
  // add_block(region(op, i)).
  OpParts& regions(std::uint32_t count) {
    regions_ = count;
    return *this;
  }
  // By default (operand types) -> (result types).
  OpParts& function_type(semantic::TypeId type) {
    // Stored as given; make_operation does not compare it with the operand and result types.
    function_type_ = type;
    return *this;
  }
  OpParts& location(semantic::LocationId id) {
    location_ = id;
    return *this;
  }
  OpParts& unparsed_text(std::string text) {
    unparsed_text_ = std::move(text);
    return *this;
  }
  OpParts& callee_attribute(std::string name) {
    callee_attribute_ = std::move(name);
    return *this;
  }
  // A registered branch: its generic form writes the successor arguments
  // among the operands, as lowering marks cf.br and cf.cond_br.
  OpParts& successor_operands() {
    // Sets a flag and nothing more. The successor arguments stay in their own ranges and are not
    // copied into the operand list.
    successor_operands_ = true;
    return *this;
  }
  OpParts& source_range(source::TextRange range) {
    source_range_ = range;
    return *this;
  }

 private:
  // DocumentBuilder reads the parts directly, so OpParts needs no getters.
  friend class DocumentBuilder;

  std::vector<semantic::ValueReference> operands_;
  std::vector<semantic::TypeId> results_;
  std::vector<NamedAttribute> attributes_;
  std::vector<NamedAttribute> properties_;
  std::vector<SuccessorParts> successors_;
  std::uint32_t regions_ = 0;
  // When empty, make_operation derives the type through default_function_type.
  std::optional<semantic::TypeId> function_type_;
  std::optional<semantic::LocationId> location_;
  std::optional<std::string> unparsed_text_;
  std::optional<std::string> callee_attribute_;
  bool successor_operands_ = false;
  source::TextRange source_range_{};
};

// A stamp allocator that has issued `count` stamps already: a document built
// with it carries other generations than one built with a fresh allocator.
inline std::shared_ptr<semantic::HandleIdentityState> stamps_after(std::uint32_t count) {
  // With a count of 5, five stamps are used up here, and a builder given this allocator draws its
  // own three after them. A count of 0 gives the same as a fresh allocator.
  auto stamps = std::make_shared<semantic::HandleIdentityState>();
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!stamps->allocate()) {
      throw std::runtime_error("no generation stamp is free");
    }
  }
  return stamps;
}

class DocumentBuilder {
 public:
  // Creates a separate stamp allocator for this builder. To make several documents draw from one
  // allocator, pass the same pointer to the constructor below.
  explicit DocumentBuilder(semantic::RetentionMode retention = semantic::RetentionMode::Semantic,
                           semantic::StoreCapacity capacity = {})
      : DocumentBuilder(std::make_shared<semantic::HandleIdentityState>(), retention, capacity) {}

  DocumentBuilder(std::shared_ptr<semantic::HandleIdentityState> stamps,
                  semantic::RetentionMode retention, semantic::StoreCapacity capacity = {})
      : document_(semantic::allocate_document_identity(), std::move(stamps), retention,
                  capacity) {
    // One stamp each for operations, types and attributes, drawn once and reused for everything
    // this builder makes. A failed draw throws from the constructor.
    std::uint32_t drawn[3] = {};
    check(document_.handle_identity->allocate_into(drawn));
    operation_stamp_ = drawn[0];
    type_stamp_ = drawn[1];
    attribute_stamp_ = drawn[2];
  }

  // Before finish, blocks lack their operation lists, regions their block lists and the document
  // its root list, so a walk from the roots finds nothing yet.
  semantic::Document& document() { return document_; }
  const semantic::Document& document() const { return document_; }
  std::uint32_t operation_stamp() const { return operation_stamp_; }
  std::uint32_t type_stamp() const { return type_stamp_; }
  std::uint32_t attribute_stamp() const { return attribute_stamp_; }

  // ---- Types --------------------------------------------------------------

  semantic::TypeId type(semantic::TypeValue value, std::string_view spelling) {
    // The other type helpers end here, so every type they make carries the same type stamp. The
    // spelling is handed over as given, and callers must keep it in agreement with the value.
    return check(document_.intern_type(std::move(value), spelling, type_stamp_));
  }
  semantic::TypeId integer_type(std::uint32_t width,
                                semantic::Signedness signedness = semantic::Signedness::Signless) {
    const char* prefix = signedness == semantic::Signedness::Signless ? "i"
                         : signedness == semantic::Signedness::Signed ? "si"
                                                                      : "ui";
    // Width 8 with Signed gives the prefix "si" and the spelling "si8"; Signless gives "i8".
    return type(semantic::TypeValue::Integer{width, signedness},
                prefix + std::to_string(width));
  }
  semantic::TypeId index_type() { return type(semantic::TypeValue::Index{}, "index"); }
  semantic::TypeId float_type(std::string_view name) {
    return type(semantic::TypeValue::Float{std::string(name)}, name);
  }
  semantic::TypeId opaque_type(std::string_view text) {
    return type(semantic::TypeValue::Opaque{semantic::SharedBytes(text)}, text);
  }
  // Spelled as MLIR writes it: `(i32, i32) -> i32`, `() -> ()`,
  // `(i32) -> (i1, i1)`.
  semantic::TypeId function_type(std::span<const semantic::TypeId> inputs,
                                 std::span<const semantic::TypeId> results) {
    semantic::TypeValue::Function function;
    // spell_list does two jobs: it returns the joined spellings and fills the vector passed as its
    // second argument, here the function's inputs.
    std::string spelling = "(" + spell_list(inputs, function.inputs) + ") -> ";
    const std::string result_list = spell_list(results, function.results);
    // One result stands without parentheses, and any other count gets them. For i32 to two i1
    // results, the list "i1, i1" gives "(i32) -> (i1, i1)"; with no results the empty list gives
    // "()".
    spelling += results.size() == 1 ? result_list : "(" + result_list + ")";
    return type(std::move(function), spelling);
  }
  // Lets tests write braced lists. The spans view the lists' own arrays, which live until the call
  // returns.
  semantic::TypeId function_type(std::initializer_list<semantic::TypeId> inputs,
                                 std::initializer_list<semantic::TypeId> results) {
    return function_type(std::span(inputs.begin(), inputs.size()),
                         std::span(results.begin(), results.size()));
  }
  const semantic::TypeValue& type_value(semantic::TypeId id) const {
    // The lookup is dereferenced unchecked, so the id must be one that this document issued.
    return *document_.type_value(id);
  }

  // ---- Attributes ---------------------------------------------------------

  semantic::AttributeId attribute(semantic::AttributeValue value, std::string_view spelling) {
    return check(document_.intern_attribute(std::move(value), spelling, attribute_stamp_));
  }
  semantic::AttributeId string_attribute(std::string_view text) {
    // The quoted form serves as both value and spelling, so the attribute's value includes the
    // quotes and any escapes, not the bare text.
    std::string quoted = semantic::values::quote_mlir_string(text);
    return attribute(semantic::AttributeValue::String{quoted}, quoted);
  }
  // `42 : i32`, held as the text `42:i32`.
  semantic::AttributeId integer_attribute(std::int64_t value, semantic::TypeId type_id) {
    const std::string type_text(*document_.type_spelling(type_id));
    return attribute(semantic::AttributeValue::Integer{std::to_string(value) + ":" + type_text},
                     std::to_string(value) + " : " + type_text);
  }
  semantic::AttributeId bool_attribute(bool value) {
    return attribute(semantic::AttributeValue::Boolean{value}, value ? "true" : "false");
  }
  semantic::AttributeId unit_attribute() {
    return attribute(semantic::AttributeValue::Opaque{semantic::SharedBytes("unit")}, "unit");
  }
  semantic::AttributeId symbol_attribute(std::vector<std::string> segments) {
    // The spelling must be formatted before the next line moves the segments away; afterwards
    // there would be nothing dependable left to format.
    std::string spelling = semantic::values::format_symbol_path(segments, true);
    return attribute(semantic::AttributeValue::Symbol{std::move(segments)}, spelling);
  }
  semantic::AttributeId type_attribute(semantic::TypeId type_id) {
    return attribute(semantic::AttributeValue::Type{type_value(type_id)},
                     *document_.type_spelling(type_id));
  }

  semantic::LocationId location(semantic::LocationValue value, std::string_view spelling) {
    return check(document_.push_location(std::move(value), spelling));
  }
  // The returned id can be handed to OpParts::unresolved_successor to mark a successor that has no
  // block.
  semantic::DiagnosticId diagnostic(
      std::string message,
      semantic::SemanticDiagnosticKind kind = semantic::SemanticDiagnosticKind::Syntax) {
    return check(document_.push_diagnostic({std::move(message), {}, kind}));
  }

  // ---- Structure ----------------------------------------------------------

  // A top-level operation, after the ones made before it.
  semantic::OperationId root(std::string_view name, OpParts parts = {}) {
    // No parent block marks a top-level operation. Its id waits in roots_ until finish pushes the
    // root list.
    const semantic::OperationId id = make_operation(name, std::move(parts), std::nullopt);
    roots_.push_back(id);
    return id;
  }
  // An operation at the end of `block`.
  semantic::OperationId append(semantic::BlockId block, std::string_view name,
                               OpParts parts = {}) {
    const semantic::OperationId id = make_operation(name, std::move(parts), block);
    // The slot is found by the block's index, so the handle must come from this builder's
    // add_block. An index past the end throws std::out_of_range.
    block_operations_.at(block.index.index()).push_back(id);
    return id;
  }
  // `position` counts within the operation, not across the document. An operation made without
  // regions(n) has none, so even position 0 throws std::out_of_range.
  semantic::RegionId region(semantic::OperationId operation, std::size_t position = 0) const {
    return operation_regions_.at(operation.index.index()).at(position);
  }
  // A block at the end of `region`.
  semantic::BlockId add_block(semantic::RegionId region_id,
                              std::vector<semantic::TypeId> argument_types = {},
                              std::optional<std::string> label = std::nullopt) {
    semantic::Block record;
    record.parent = region_id;
    record.arguments = check(document_.type_id_pool.push(argument_types));
    if (label) {
      record.label = check(document_.intern_string(*label));
    }
    const semantic::StringIndex unnamed = check(document_.intern_string(""));
    // Keeps one name entry per argument, so the names stay in step with the argument types; two
    // arguments get two copies of the same index.
    record.argument_names.assign(argument_types.size(), unnamed);
    const semantic::BlockId id = check(document_.push_block(std::move(record)));
    region_blocks_.at(region_id.index.index()).push_back(id);
    // Adds the new block's empty operation list. There must be exactly one per block, in creation
    // order, because append and finish use the block's index as the position here; a block pushed
    // straight into the document would shift every later one.
    block_operations_.emplace_back();
    return id;
  }

  // Builds the reference without looking at the operation, so a position beyond its results is not
  // noticed here.
  semantic::ValueReference result(semantic::OperationId operation, std::uint32_t position = 0) {
    return semantic::OperationResult{operation, position};
  }
  semantic::ValueReference argument(semantic::BlockId block, std::uint32_t position = 0) {
    return semantic::BlockArgument{block, position};
  }

  // Pushes every block's operation list, every region's block list and the
  // root list, and hands the document over.
  semantic::Document finish() && {
    // A pool range is contiguous, so a list cannot be pushed while nested operations are still
    // being added. Say operation 0 is a function, 1 and 3 go into its entry block, and 2 goes into
    // a block nested in 1: the entry list is {1, 3}, which is not a run of indices, and it is
    // pushed whole once building is over.
    for (std::size_t b = 0; b < block_operations_.size(); ++b) {
      document_.blocks[b].operations = check(document_.operation_id_pool.push(block_operations_[b]));
    }
    for (std::size_t r = 0; r < region_blocks_.size(); ++r) {
      document_.regions[r].block_range =
          document_.owned(check(document_.block_id_pool.push(region_blocks_[r])));
    }
    document_.root_operation_range = check(document_.operation_id_pool.push(roots_));
    // Moves the document out, which is why finish is called on an rvalue; the builder must not be
    // used afterwards.
    return std::move(document_);
  }

 private:
  template <typename T>
  static T check(std::expected<T, semantic::StoreError> result) {
    if (!result) {
      // Turns a store error into an exception, so the building code can nest calls without testing
      // each result.
      throw std::runtime_error(semantic::to_string(result.error()));
    }
    return std::move(*result);
  }
  // For store calls that return no value, such as allocate_into. Being no template, it is
  // preferred over the overload above, whose body cannot move out of void.
  static void check(std::expected<void, semantic::StoreError> result) {
    if (!result) {
      throw std::runtime_error(semantic::to_string(result.error()));
    }
  }

  std::string spell_list(std::span<const semantic::TypeId> ids,
                         std::vector<semantic::TypeValue>& values) {
    std::string text;
    for (const semantic::TypeId id : ids) {
      text += text.empty() ? "" : ", ";
      text += *document_.type_spelling(id);
      // A function type holds its input and result types as values, not ids, so each value is
      // added alongside its spelling, in the same order.
      values.push_back(type_value(id));
    }
    return text;
  }

  semantic::TypeId default_function_type(const OpParts& parts) {
    std::vector<semantic::TypeId> inputs;
    for (const semantic::ValueReference& operand : parts.operands_) {
      const auto type_id = document_.value_type_id(operand);
      // An operand whose type the document cannot give still needs a place in the list, or later
      // inputs would shift. Operands of type i32 and of no known type, with one i1 result, give
      // "(i32, !kavrel.unparsed<>) -> i1".
      inputs.push_back(type_id ? *type_id : opaque_type("!kavrel.unparsed<>"));
    }
    return function_type(inputs, parts.results_);
  }

  std::vector<semantic::NamedEntry> named_entries(const std::vector<NamedAttribute>& entries) {
    std::vector<semantic::NamedEntry> out;
    for (const NamedAttribute& entry : entries) {
      // Interns the names in list order and keeps duplicates; the entries are not sorted here.
      out.push_back({check(document_.intern_string(entry.name)), entry.attribute});
    }
    return out;
  }

  semantic::OperationId make_operation(std::string_view name, OpParts parts,
                                       std::optional<semantic::BlockId> parent) {
    semantic::Operation record;
    record.name = check(document_.intern_string(name));
    record.parent = parent;
    record.location = parts.location_;
    record.function_type =
        parts.function_type_ ? *parts.function_type_ : default_function_type(parts);
    if (parts.unparsed_text_) {
      record.unparsed_text = semantic::SharedBytes(*parts.unparsed_text_);
    }
    record.successor_operands = parts.successor_operands_;
    if (parts.callee_attribute_) {
      record.callee_attribute = check(document_.intern_string(*parts.callee_attribute_));
    }
    // Each list becomes its own range. A branch with operand c and successors taking x and y
    // pushes c here, then x and y separately in the loop below, so the operand range covers c
    // alone.
    record.operands = check(document_.value_reference_pool.push(parts.operands_));
    record.results = check(document_.type_id_pool.push(parts.results_));
    record.attributes = check(document_.named_entry_pool.push(named_entries(parts.attributes_)));
    record.properties = check(document_.named_entry_pool.push(named_entries(parts.properties_)));
    std::vector<semantic::Successor> successors;
    for (const SuccessorParts& successor : parts.successors_) {
      successors.push_back({successor.target, successor.unresolved,
                            document_.owned(check(
                                document_.value_reference_pool.push(successor.arguments)))});
    }
    record.successors = check(document_.successor_pool.push(successors));
    record.source_range = parts.source_range_;
    // The operation must be stored before its regions, because each region records its parent's
    // id, which exists from this point on.
    const semantic::OperationId id =
        check(document_.push_operation(std::move(record), operation_stamp_));
    std::vector<semantic::RegionId> regions;
    for (std::uint32_t i = 0; i < parts.regions_; ++i) {
      regions.push_back(check(document_.push_region({id, {}})));
      // Matches the region just pushed, so that region_blocks_ can be indexed by region index. The
      // region's block range stays empty until finish.
      region_blocks_.emplace_back();
    }
    // The record was moved into the document above, so the region list is written to the stored
    // operation through its index.
    document_.operations[id.index.index()].regions =
        check(document_.region_id_pool.push(regions));
    // Runs for every operation, even one with no regions, so that the position in this table
    // equals the operation's index.
    operation_regions_.push_back(std::move(regions));
    return id;
  }

  semantic::Document document_;
  std::uint32_t operation_stamp_ = 0;
  std::uint32_t type_stamp_ = 0;
  std::uint32_t attribute_stamp_ = 0;
  // Top-level operations in creation order, which becomes their order in the document.
  std::vector<semantic::OperationId> roots_;
  std::vector<std::vector<semantic::RegionId>> operation_regions_;  // by operation index
  std::vector<std::vector<semantic::BlockId>> region_blocks_;       // by region index
  std::vector<std::vector<semantic::OperationId>> block_operations_;  // by block index
};

}  // namespace kavrel::testing
