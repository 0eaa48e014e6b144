// The rules of a registered operation's regions: a terminator ends the
// blocks that need one and stands nowhere else, and a symbol table's direct
// children (the file's top level among them) define each name once.

#include "semantic/analysis/document_walk.hpp"
#include "semantic/analysis/flat_hash_map.hpp"
#include "semantic/values/string_literal.hpp"
#include "semantic/verify/verification_steps.hpp"

namespace kavrel::semantic::verification {
namespace {

constexpr std::string_view MISSING_TERMINATOR =
    "function block must end with a registered terminator";

// A function without a body is a declaration, which MLIR's symbol rules
// keep out of other files' sight.
constexpr std::string_view PUBLIC_DECLARATION = "symbol declaration cannot have public visibility";

}  // namespace

Finding RegionRules::check(const OperationId& id, const Operation& operation,
                           const dialect::OperationDescriptor& descriptor) {
  if (auto finding = check_terminators(id, operation, descriptor)) {
    return finding;
  }
  return descriptor.symbol_table ? check_symbols(operation) : std::nullopt;
}

Finding RegionRules::check_terminators(const OperationId& id, const Operation& operation,
                                       const dialect::OperationDescriptor& descriptor) {
  const Document& document = facts_.document();
  const auto regions =
      document.region_id_pool.list(operation.regions).value_or(std::span<const RegionId>{});
  for (std::size_t k = 0; k < regions.size(); ++k) {
    const Region* region = document.region(regions[k]);
    const auto blocks = region == nullptr ? std::nullopt : region->blocks(document);
    if (!blocks) {
      continue;
    }
    const bool required = region_requires_terminator(descriptor, k);
    if (required && blocks->empty() && declaration_is_public(id)) {
      return operation_failed(id, PUBLIC_DECLARATION);
    }
    for (const BlockId& block : *blocks) {
      const auto listed = document.block_operations(block);
      if (!listed) {
        if (required) {
          return operation_failed(id, MISSING_TERMINATOR);
        }
        continue;
      }
      for (std::size_t i = 0; i + 1 < listed->size(); ++i) {
        if (facts_.registered_terminator((*listed)[i]) != nullptr) {
          return operation_failed((*listed)[i],
                                  "terminator must be the final operation in its block");
        }
      }
      if (!required) {
        continue;
      }
      if (listed->empty()) {
        return operation_failed(id, MISSING_TERMINATOR);
      }
      if (!facts_.may_end_function_block(listed->back())) {
        return operation_failed(listed->back(), MISSING_TERMINATOR);
      }
    }
  }
  return std::nullopt;
}

// A symbol is public unless its `sym_visibility` says "private" or
// "nested".
bool RegionRules::declaration_is_public(const OperationId& id) {
  const Document& document = facts_.document();
  const auto visibility = document.inherent_attribute_id(id, "sym_visibility");
  const AttributeValue* value =
      visibility ? document.attribute_value(*visibility) : nullptr;
  const auto* text = value == nullptr ? nullptr : value->get_if<AttributeValue::String>();
  return text == nullptr || (text->text != "\"private\"" && text->text != "\"nested\"");
}

// Each child that defines a symbol has a name no earlier child has.
template <typename ForEachChild>
Finding RegionRules::check_definitions(ForEachChild&& for_each_child) {
  const Document& document = facts_.document();
  FlatHashMap<std::string_view, bool, KeyedTextHash> defined;
  decoded_.clear();
  Finding finding;
  for_each_child([&](const OperationId& child) {
    const Operation* record = finding ? nullptr : document.operation(child);
    if (record == nullptr || !facts_.has_name(*record) || !facts_.symbols(*record).defines_symbol) {
      return;
    }
    const auto name = document.inherent_attribute_id(child, "sym_name");
    if (!name || !document.attribute_spelling_value(*name)) {
      // A module's name is optional: without one it defines no symbol.
      const dialect::OperationDescriptor* descriptor = facts_.descriptor(*record);
      if (!name && descriptor != nullptr &&
          descriptor->program == dialect::AssemblyProgram::Module) {
        return;
      }
      finding = operation_failed(child, "registered symbol definition has no symbol name");
      return;
    }
    const std::size_t before = defined.size();
    defined[symbol_key(*name)] = true;
    if (defined.size() == before) {
      finding = operation_failed(child, "duplicate symbol in registered symbol table");
    }
  });
  return finding;
}

Finding RegionRules::check_symbols(const Operation& operation) {
  return check_definitions(
      [&](const auto& visit) { for_each_direct_operation(facts_.document(), operation, visit); });
}

// The top level is the body of the `builtin.module` that MLIR wraps around
// the file, and a table when that module is one.
Finding RegionRules::check_top_level() {
  const Document& document = facts_.document();
  const dialect::OperationDescriptor* module = facts_.registry().operation("builtin.module");
  if (module == nullptr || !module->symbol_table || !top_level_is_module_body(document)) {
    return std::nullopt;
  }
  return check_definitions([&](const auto& visit) {
    for (const OperationId& root : document.root_operations()) {
      visit(root);
    }
  });
}

// A string name decoded, a symbol name of one component as it is; any
// other value by its spelling behind a byte that begins no UTF-8 text, so
// that it meets no decoded name. A string without escapes decodes to the
// text between its quotes, which is then the key itself.
std::string_view RegionRules::symbol_key(const AttributeId& name) {
  const Document& document = facts_.document();
  const AttributeValue* value = document.attribute_value(name);
  if (const auto* symbol = value == nullptr ? nullptr : value->get_if<AttributeValue::Symbol>();
      symbol != nullptr && symbol->segments.size() == 1) {
    return symbol->segments.front();
  }
  if (const auto* text = value == nullptr ? nullptr : value->get_if<AttributeValue::String>()) {
    const std::string_view literal = text->text;
    const std::string_view inner =
        literal.size() >= 2 ? literal.substr(1, literal.size() - 2) : std::string_view{};
    if (literal.size() >= 2 && literal.front() == '"' && literal.back() == '"' &&
        inner.find('\\') == std::string_view::npos) {
      return inner;
    }
    if (auto decoded = decode_mlir_bytes(literal)) {
      return decoded_.emplace_back(std::move(*decoded));
    }
  }
  return decoded_.emplace_back("\xff" + std::string(*document.attribute_spelling_value(name)));
}

}  // namespace kavrel::semantic::verification
