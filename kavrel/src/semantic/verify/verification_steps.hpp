#pragma once
// The per-operation rules of semantic verification, each answering one
// operation: its registered schema and program, its stored function type,
// its successors' arguments, the terminators and symbols of its regions,
// and the dominance of the values it uses. semantic_verification.cpp runs
// them in one pass over the operations and reports the finding of the
// earliest rule, in arena order within a rule.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/registry.hpp"
#include "semantic/analysis/dominance_index.hpp"
#include "semantic/document.hpp"
#include "semantic/semantic_verification_error.hpp"
#include "semantic/verify/call_targets.hpp"

namespace kavrel::semantic::verification {

using Finding = std::optional<SemanticVerificationError>;

SemanticVerificationError operation_failed(const OperationId& operation, std::string_view message);

// What the registry says of each operation name of one document, asked once
// per name.
class OperationFacts {
 public:
  OperationFacts(const Document& document, const dialect::DialectRegistry& registry);

  // The descriptor of the operation's name; null for an unregistered name
  // and for a name index outside the string table.
  const dialect::OperationDescriptor* descriptor(const Operation& operation);
  // Whether the name index lies inside the string table.
  bool has_name(const Operation& operation) const {
    return operation.name.index() < entries_.size();
  }
  // The registry's symbol role of the name; all clear for a name index
  // outside the string table.
  dialect::SymbolRole symbols(const Operation& operation);
  // The descriptor of a current operation that carries the terminator flag;
  // null otherwise.
  const dialect::OperationDescriptor* registered_terminator(const OperationId& id);
  // Whether a current operation may end a block that needs a terminator:
  // a registered terminator, or an operation no descriptor describes, which
  // may be a terminator the registry does not know.
  bool may_end_function_block(const OperationId& id);

  const Document& document() const { return document_; }
  const dialect::DialectRegistry& registry() const { return registry_; }

 private:
  struct Entry {
    const dialect::OperationDescriptor* descriptor = nullptr;
    dialect::SymbolRole role;
    bool known = false;
  };
  const Entry& entry(StringIndex name);

  const Document& document_;
  const dialect::DialectRegistry& registry_;
  std::vector<Entry> entries_;  // by string index
};

// Whether every block of the descriptor's region `position` must end with a
// registered terminator: the body of a function.
bool region_requires_terminator(const dialect::OperationDescriptor& descriptor,
                                std::size_t position);

// Registered operation: operand and result counts, required attributes, the
// assembly program, the verification hook.
Finding check_schema(OperationFacts& facts, const OperationId& id, const Operation& operation,
                     const dialect::OperationDescriptor& descriptor, const CallTargets& targets);

// Operation without a descriptor: operands and results against the stored
// function type. The input and output types of each stored function type
// are looked up in the type table once, so that an operand's type is
// compared by its table index; only a differing index compares values
// (the placeholder matches any type).
class StoredFunctionTypes {
 public:
  explicit StoredFunctionTypes(const Document& document)
      : document_(document), shapes_(document.type_table.size()) {}
  Finding check(const OperationId& id, const Operation& operation);

 private:
  static constexpr std::uint32_t NONE = ~std::uint32_t{0};
  // Where the table indices of a function type's inputs, then outputs, lie
  // in `indices_`.
  struct Shape {
    std::uint32_t start = 0;
    bool known = false;
    bool function = false;
  };
  const Shape& shape(std::uint32_t type);
  // Whether the stored types match `expected`, whose table indices start at
  // `indices_[start]`.
  template <typename TypeOf, typename Values>
  bool types_fit(const Values& values, TypeOf&& type_of, const std::vector<TypeValue>& expected,
                 std::uint32_t start) const;

  const Document& document_;
  std::vector<Shape> shapes_;  // by type index
  // The table index of each input and output type; NONE for a type that
  // no entry holds.
  std::vector<std::uint32_t> indices_;
};

// Each successor's arguments against its target block's arguments.
Finding check_successor_arguments(const Document& document, const OperationId& id,
                                  const Operation& operation);

// Registered operation: terminators in the blocks of its regions and, for a
// symbol table, one definition per symbol name among its direct children.
class RegionRules {
 public:
  explicit RegionRules(OperationFacts& facts) : facts_(facts) {}
  Finding check(const OperationId& id, const Operation& operation,
                const dialect::OperationDescriptor& descriptor);
  // The root operations as the body of the module MLIR wraps around a
  // file: one definition per symbol name when the registry's
  // `builtin.module` is a symbol table.
  Finding check_top_level();

 private:
  Finding check_terminators(const OperationId& id, const Operation& operation,
                            const dialect::OperationDescriptor& descriptor);
  Finding check_symbols(const Operation& operation);
  bool declaration_is_public(const OperationId& id);
  // `for_each_child(visit)` calls visit(OperationId) for each child of the
  // table.
  template <typename ForEachChild>
  Finding check_definitions(ForEachChild&& for_each_child);
  // The key of a symbol name in a table: the decoded name.
  std::string_view symbol_key(const AttributeId& name);

  OperationFacts& facts_;
  // Decoded names that the attribute table does not hold as they are.
  std::deque<std::string> decoded_;
};

// Each operand and successor argument is visible where the operation uses
// it.
class DominanceRule {
 public:
  DominanceRule(const Document& document, const dialect::DialectRegistry& registry,
                const DominanceIndex& index)
      : document_(document), registry_(registry), index_(index) {}
  Finding check(const OperationId& id, const Operation& operation) const;

 private:
  // The first operand or successor argument that `dominated` refuses.
  template <typename Dominated>
  Finding check_uses(const OperationId& id, const Operation& operation,
                     Dominated&& dominated) const;
  bool reachable(const BlockId& block) const;
  bool visible(const ValueReference& value, const OperationPosition& use) const;

  const Document& document_;
  const dialect::DialectRegistry& registry_;
  const DominanceIndex& index_;
};

}  // namespace kavrel::semantic::verification
