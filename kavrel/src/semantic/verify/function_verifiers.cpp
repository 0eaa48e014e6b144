// The module and function programs: their regions, the function signature
// against the entry block, and the attributes that describe the signature's
// positions.

#include <algorithm>

#include "semantic/verify/operation_reading.hpp"
#include "semantic/verify/program_verifiers.hpp"

namespace kavrel::semantic {
namespace {

// The regions of a current operation; none when the handle or the list
// does not check out.
std::optional<std::span<const RegionId>> regions_of(const Document& document,
                                                    const OperationId& operation) {
  const Operation* record = document.operation(operation);
  return record == nullptr ? std::nullopt : document.region_id_pool.list(record->regions);
}

// The blocks of a region of this document whose block list is this
// document's and lies inside the pool.
std::optional<std::span<const BlockId>> blocks_of(const Document& document, const RegionId& id) {
  const Region* region = document.region(id);
  return region == nullptr ? std::nullopt : region->blocks(document);
}

// The entry block's argument types against the signature's inputs.
std::optional<std::string_view> check_body(const Document& document, const RegionId& body,
                                           const TypeValue::Function& signature) {
  const auto blocks = blocks_of(document, body);
  if (!blocks) {
    return "missing function blocks";
  }
  // A region without blocks is how MLIR holds a declaration (its generic
  // form writes `({})`): checked as one without a region.
  if (blocks->empty()) {
    return std::nullopt;
  }
  const auto arguments = document.block_argument_types(blocks->front());
  if (!arguments) {
    return "missing entry arguments";
  }
  if (arguments->size() != signature.inputs.size()) {
    return "func.func entry arguments do not match its signature";
  }
  if (!stored_types_match(document, *arguments, signature.inputs)) {
    return "func.func entry argument types do not match its signature";
  }
  return std::nullopt;
}

// Whether the operation's `no_inline`, when it has one, is `unit`.
bool no_inline_is_unit(const Document& document, const OperationId& operation) {
  const auto id = document.inherent_attribute_id(operation, "no_inline");
  if (!id) {
    return true;
  }
  const AttributeValue* value = document.attribute_value(*id);
  const auto* opaque = value == nullptr ? nullptr : value->get_if<AttributeValue::Opaque>();
  return opaque != nullptr && opaque->text.view() == "unit";
}

// Whether the operation's `sym_name`, when it has one, is a string: MLIR
// stores the name of a definition as a string attribute and refuses a
// symbol reference (`@f`) or any other value in its place.
bool symbol_name_is_string(const Document& document, const OperationId& operation) {
  const auto id = document.inherent_attribute_id(operation, "sym_name");
  if (!id) {
    return true;
  }
  const AttributeValue* value = document.attribute_value(*id);
  return value != nullptr && value->kind() == AttributeValue::Kind::String;
}

// Whether every attribute of the module but its inherent ones (its name
// and visibility) has a dialect-prefixed name: MLIR refuses a module that
// carries any other.
bool module_attributes_are_prefixed(const Document& document, const OperationId& operation) {
  const auto entries = document.operation_attributes(operation);
  return entries && std::ranges::all_of(*entries, [&](const NamedEntry& entry) {
           const auto name = document.string(entry.name);
           return name && (*name == "sym_name" || *name == "sym_visibility" ||
                           name->find('.') != std::string_view::npos);
         });
}

}  // namespace

std::optional<std::string_view> verify_builtin_module(const Document& document,
                                                      const OperationId& operation) {
  const auto regions = regions_of(document, operation);
  if (!regions) {
    return "missing module region";
  }
  if (regions->size() != 1) {
    return "builtin.module expects exactly one region";
  }
  const auto blocks = blocks_of(document, regions->front());
  if (!blocks || blocks->size() != 1) {
    return "builtin.module expects exactly one block";
  }
  if (!symbol_name_is_string(document, operation)) {
    return "builtin.module sym_name must be a string attribute";
  }
  if (!module_attributes_are_prefixed(document, operation)) {
    return "builtin.module can only contain attributes with dialect-prefixed names";
  }
  return std::nullopt;
}

std::optional<std::string_view> verify_func_func(const Document& document,
                                                 const OperationId& operation) {
  const auto regions = regions_of(document, operation);
  if (!regions) {
    return "missing function regions";
  }
  if (regions->size() >= 2) {
    return "func.func expects a declaration or one body region";
  }
  const TypeValue::Function* signature = function_type_attribute(document, operation);
  if (signature == nullptr) {
    return "func.func requires a function type attribute";
  }
  if (regions->size() == 1) {
    if (const auto message = check_body(document, regions->front(), *signature)) {
      return message;
    }
  }
  if (const auto message = verify_positional_attribute_list(document, operation, "arg_attrs",
                                                            signature->inputs.size())) {
    return message;
  }
  if (const auto message = verify_positional_attribute_list(document, operation, "res_attrs",
                                                            signature->results.size())) {
    return message;
  }
  if (!no_inline_is_unit(document, operation)) {
    return "func.func no_inline must be the supported unit form";
  }
  if (!symbol_name_is_string(document, operation)) {
    return "func.func sym_name must be a string attribute";
  }
  return std::nullopt;
}

std::optional<std::string_view> verify_positional_attribute_list(const Document& document,
                                                                 const OperationId& operation,
                                                                 std::string_view name,
                                                                 std::size_t expected) {
  const auto id = document.inherent_attribute_id(operation, name);
  if (!id) {
    return std::nullopt;
  }
  const AttributeValue* value = document.attribute_value(*id);
  const auto* array = value == nullptr ? nullptr : value->get_if<AttributeValue::Array>();
  if (array == nullptr) {
    return "function positional attributes must be an array";
  }
  if (array->elements.size() != expected) {
    return "function positional attribute arity does not match signature";
  }
  return std::nullopt;
}

}  // namespace kavrel::semantic
