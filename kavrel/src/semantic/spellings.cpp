// Canonical spellings of values, successors, operand lists, signatures,
// symbol names and call targets. Values and blocks are numbered by their
// place in the document (see analysis/value_numbering.hpp), never by the
// names the source gave them.

#include <algorithm>
#include <string>
#include <utility>

#include "semantic/analysis/value_numbering.hpp"
#include "semantic/document.hpp"
#include "semantic/values/string_literal.hpp"
#include "semantic/values/symbol_path.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic {
namespace {

// Answers `ask(numbering)` from the numbering of the document's current
// revision, building it first when the cached one is missing or stale. The
// build runs without the cache lock; two threads that both find it stale
// build the same numbering and the later store wins.
template <typename Ask>
auto with_numbering(const Document& document, Ask&& ask) {
  {
    // The enclosing braces end this borrow before the rebuild and before write() is requested on
    // the same cache.
    const auto read = document.analysis.borrow();
    const std::optional<ValueNumbering>& cached = read.caches().numbering;
    if (cached && cached->revision == document.revision) {
      // `ask` runs while the borrow is held, so callbacks read just the numbering they are handed.
      // The result is returned by value and does not point into the cache through this function.
      return ask(*cached);
    }
  }
  ValueNumbering built = build_value_numbering(document);
  // The answer must be taken before the next line moves `built` into the cache.
  auto answer = ask(built);
  document.analysis.write().caches().numbering = std::move(built);
  return answer;
}

// The separator goes before every part but the first: "a" and "b" with "::" give "a::b", and an
// empty list gives an empty string.
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    text += i == 0 ? "" : separator;
    text += parts[i];
  }
  return text;
}

// "%v1 : i32" for each value, or none when one has no spelling.
std::optional<std::pair<std::vector<std::string>, std::vector<std::string>>> spell_values(
    const Document& document, std::span<const ValueReference> values) {
  // The two lists run in parallel, entry i of both belonging to value i. They stay apart because
  // operand lists print all names before all types, while successors pair them.
  std::vector<std::string> names;
  std::vector<std::string> types;
  for (const ValueReference& value : values) {
    auto name = document.value_spelling(value);
    const auto type_id = document.value_type_id(value);
    const auto type = type_id ? document.type_spelling(*type_id) : std::nullopt;
    // One value without a name or type drops the whole list, so callers do not print a partial
    // one. An empty span still gives a pair of empty lists, not none.
    if (!name || !type) {
      return std::nullopt;
    }
    names.push_back(std::move(*name));
    types.emplace_back(*type);
  }
  return std::pair{std::move(names), std::move(types)};
}

}  // namespace

// Numbers results and block arguments in one sequence, with arguments placed after all results.
// The value is checked against the document first, then the base number of its operation or block
// is looked up and its own index added. A reference that is neither form, or whose index is out of
// range, gives none.
std::optional<std::uint64_t> Document::value_number(const ValueReference& value) const {
  if (const auto result = value.operation_result()) {
    const Operation* record = operation(result->operation);
    const auto types = record == nullptr ? std::nullopt : type_id_pool.list(record->results);
    if (!types || result->result >= types->size()) {
      return std::nullopt;
    }
    const std::size_t slot = result->operation.index.index();
    const std::uint64_t first = with_numbering(*this, [&](const ValueNumbering& numbering) {
      // A slot beyond the table reads as NONE instead of running past its end.
      return slot < numbering.first_result.size() ? numbering.first_result[slot]
                                                  : ValueNumbering::NONE;
    });
    // NONE is tested before the index is added, because the sum would no longer equal the
    // sentinel.
    return first == ValueNumbering::NONE ? std::nullopt
                                         : std::optional<std::uint64_t>(first + result->result);
  }
  if (const auto argument = value.block_argument()) {
    const auto types = block_argument_types(argument->block);
    if (!types || argument->argument >= types->size()) {
      return std::nullopt;
    }
    const std::size_t index = argument->block.index.index();
    const std::uint64_t first = with_numbering(*this, [&](const ValueNumbering& numbering) {
      // Argument numbers are stored relative to the first argument, so the result count is added
      // here. With 5 results, a first argument of 2 and argument index 1, the value gets 5 + 2 + 1
      // = 8. The stored NONE has to be caught before this addition.
      return index < numbering.first_argument.size() &&
                     numbering.first_argument[index] != ValueNumbering::NONE &&
                     numbering.result_count
                 ? *numbering.result_count + numbering.first_argument[index]
                 : ValueNumbering::NONE;
    });
    return first == ValueNumbering::NONE ? std::nullopt
                                         : std::optional<std::uint64_t>(first + argument->argument);
  }
  return std::nullopt;
}

std::optional<std::string> Document::value_spelling(const ValueReference& value) const {
  const auto number = value_number(value);
  return number ? std::optional<std::string>("%v" + std::to_string(*number)) : std::nullopt;
}

std::optional<std::uint64_t> Document::block_number(const BlockId& id) const {
  // The numbering is indexed by `id.index` alone, so a handle that the document does not resolve
  // has to be turned away before the lookup.
  if (block(id) == nullptr) {
    return std::nullopt;
  }
  const std::uint64_t number = with_numbering(*this, [&](const ValueNumbering& numbering) {
    const std::size_t index = id.index.index();
    return index < numbering.block_number.size() ? numbering.block_number[index]
                                                 : ValueNumbering::NONE;
  });
  return number == ValueNumbering::NONE ? std::nullopt : std::optional<std::uint64_t>(number);
}

// Gives "^bb2" for a successor without arguments and "^bb2(%v1 : i32, %v4 : f32)" for one with
// two. A position past the end, or any part that cannot be spelled, gives none.
std::optional<std::string> Document::successor_spelling_at(const OperationId& id,
                                                           std::uint64_t position) const {
  const auto list = successors(id);
  if (!list || position >= list->size()) {
    return std::nullopt;
  }
  const Successor& successor = (*list)[static_cast<std::size_t>(position)];
  const auto number = block_number(successor.target);
  // The argument list must be this document's even when it is empty.
  const auto arguments = successor_arguments(successor);
  if (!number || !arguments) {
    return std::nullopt;
  }
  std::string text = "^bb" + std::to_string(*number);
  if (arguments->empty()) {
    return text;
  }
  const auto spelled = spell_values(*this, *arguments);
  if (!spelled) {
    return std::nullopt;
  }
  std::vector<std::string> typed;
  for (std::size_t i = 0; i < spelled->first.size(); ++i) {
    typed.push_back(spelled->first[i] + " : " + spelled->second[i]);
  }
  return text + "(" + join(typed, ", ") + ")";
}

// Two operands give " %v0, %v1 : i32, i32", with the leading space as part of the result. An
// operation without operands gives an empty string, which callers must keep apart from none, the
// answer when the list or a value cannot be read.
std::optional<std::string> Document::typed_operands_spelling(const OperationId& id) const {
  const auto list = operands(id);
  if (!list) {
    return std::nullopt;
  }
  if (list->empty()) {
    return std::string();
  }
  const auto spelled = spell_values(*this, *list);
  if (!spelled) {
    return std::nullopt;
  }
  return " " + join(spelled->first, ", ") + " : " + join(spelled->second, ", ");
}

// A property hides an attribute of the same name. The signature, symbol name and callee lookups
// below go through here, so they share this precedence.
std::optional<AttributeId> Document::inherent_attribute_id(const OperationId& id,
                                                           std::string_view name) const {
  if (const auto entries = operation_properties(id)) {
    const auto named = [&](const NamedEntry& entry) { return string(entry.name) == name; };
    if (const auto found = std::ranges::find_if(*entries, named); found != entries->end()) {
      return found->attribute;
    }
  }
  return attribute_id(id, name);
}

// Cuts the signature out of the attribute's spelling instead of printing the type anew; the parsed
// value serves to confirm that it is a function type and to count its results.
std::optional<std::string> Document::operation_signature(const OperationId& id) const {
  // `type` stands in only for a missing `function_type`, not for one that
  // holds something else.
  auto attribute = inherent_attribute_id(id, "function_type");
  if (!attribute) {
    attribute = inherent_attribute_id(id, "type");
  }
  const AttributeValue* value = attribute ? attribute_value(*attribute) : nullptr;
  // Null is passed along this chain, so a missing attribute, a value that is not a type and a type
  // that is not a function all end in the single test of `sides`.
  const auto* type = value == nullptr ? nullptr : value->get_if<AttributeValue::Type>();
  const auto* function = type == nullptr ? nullptr : type->value.get_if<TypeValue::Function>();
  const auto spelling = function == nullptr ? std::nullopt : attribute_spelling_value(*attribute);
  const auto sides = spelling ? values::split_arrow(*spelling) : std::nullopt;
  if (!sides) {
    return std::nullopt;
  }
  const std::string_view inputs = values::trim(sides->first);
  std::string_view results = values::trim(sides->second);
  // A lone result loses its parentheses, so "(i32) -> (i64)" becomes "(i32) -> i64". With several
  // results, or none, they stay.
  if (function->results.size() == 1 && results.size() >= 2 && results.front() == '(' &&
      results.back() == ')') {
    results = values::trim(results.substr(1, results.size() - 2));
  }
  return std::string(inputs) + " -> " + std::string(results);
}

// A string value is decoded from its literal, while a symbol value has its segments joined with
// "::". Any other kind of value gives none.
std::optional<std::string> Document::operation_symbol_name(const OperationId& id) const {
  const auto attribute = inherent_attribute_id(id, "sym_name");
  const AttributeValue* value = attribute ? attribute_value(*attribute) : nullptr;
  if (value == nullptr) {
    return std::nullopt;
  }
  if (const auto* text = value->get_if<AttributeValue::String>()) {
    return decode_mlir_bytes(text->text);
  }
  if (const auto* symbol = value->get_if<AttributeValue::Symbol>()) {
    return join(symbol->segments, "::");
  }
  return std::nullopt;
}

std::optional<AttributeId> Document::operation_callee_attribute(const OperationId& id) const {
  const Operation* record = operation(id);
  if (record == nullptr) {
    return std::nullopt;
  }
  // The attribute name recorded on the operation is tried first. If the operation does not carry
  // that attribute, the search goes on to "callee" and then "kCallee".
  if (const auto declared =
          record->callee_attribute ? string(*record->callee_attribute) : std::nullopt) {
    if (const auto found = inherent_attribute_id(id, *declared)) {
      return found;
    }
  }
  if (const auto found = inherent_attribute_id(id, "callee")) {
    return found;
  }
  return inherent_attribute_id(id, "kCallee");
}

// A string callee becomes a single segment even when it contains "::", whereas a symbol keeps its
// path split.
std::optional<std::vector<std::string>> Document::operation_callee_segments(
    const OperationId& id) const {
  const auto attribute = operation_callee_attribute(id);
  const AttributeValue* value = attribute ? attribute_value(*attribute) : nullptr;
  if (value == nullptr) {
    return std::nullopt;
  }
  if (const auto* text = value->get_if<AttributeValue::String>()) {
    auto decoded = decode_mlir_bytes(text->text);
    return decoded ? std::optional<std::vector<std::string>>({std::move(*decoded)}) : std::nullopt;
  }
  if (const auto* symbol = value->get_if<AttributeValue::Symbol>()) {
    return symbol->segments;
  }
  return std::nullopt;
}

// Joining hides the difference between the two callee forms: the string "a::b" and the symbol path
// a, b both give "a::b".
std::optional<std::string> Document::operation_callee(const OperationId& id) const {
  const auto segments = operation_callee_segments(id);
  return segments ? std::optional<std::string>(join(*segments, "::")) : std::nullopt;
}

// Gives the callee attribute's own spelling, without the decoding and joining that
// operation_callee applies.
std::optional<std::string_view> Document::operation_callee_spelling(const OperationId& id) const {
  const auto attribute = operation_callee_attribute(id);
  return attribute ? attribute_spelling_value(*attribute) : std::nullopt;
}

}  // namespace kavrel::semantic
