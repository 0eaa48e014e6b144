#pragma once
// Documents lowered from MLIR text for the editor's tests, their canonical
// text, and spelled_values made the way the Python layer makes them: the
// value lowered from its own spelling in a document of its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/registry.hpp"
#include "printer/print_document.hpp"
#include "semantic/document.hpp"
#include "edit/document_editor.hpp"
#include "semantic/edit_inputs.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "support/lowered_text.hpp"
#include "support/parsed_input.hpp"

namespace kavrel::testing {

using semantic::Document;
using semantic::RetentionMode;

// A function of two additions, an operation whose result nobody uses,
// and a return; the tests add their own operations after it.
inline constexpr std::string_view ADDS_FUNCTION =
    R"("func.func"() <{function_type = (i32, i32) -> i32, sym_name = "f"}> ({
^bb0(%a: i32, %b: i32):
  %0 = "t.add"(%a, %b) : (i32, i32) -> i32
  %1 = "t.add"(%0, %b) : (i32, i32) -> i32
  %2 = "t.unused"(%a) : (i32) -> i64
  "func.return"(%1) : (i32) -> ()
}) : () -> ()
)";

// A module of a function whose blocks branch and call, and an operation
// beside it with an attribute and a property: something for every kind of
// command.
inline constexpr std::string_view BRANCHING_MODULE = R"("builtin.module"() ({
^bb0:
  "func.func"() <{function_type = (i32) -> i32, sym_name = "f"}> ({
  ^bb1(%x: i32):
    %0 = "t.def"(%x) : (i32) -> i32
    %1 = "t.other"(%x) : (i32) -> i32
    %c = "arith.constant"() {value = 1 : i32} : () -> i32
    %r = "func.call"(%x) <{callee = @f}> : (i32) -> i32
    "cf.br"()[^bb2 : (%0 : i32)] : () -> ()
  ^bb2(%y: i32):
    "func.return"(%y) : (i32) -> ()
  }) : () -> ()
  "t.root"() <{p = 2 : i32}> {a = 1 : i32} : () -> ()
}) : () -> ()
)";

// The canonical (generic) form, or the print error's text.
inline std::string canonical(const Document& document) {
  std::string text;
  auto printed =
      printer::print_with_registry(document, text, true, false, dialect::DialectRegistry::empty());
  if (!printed) {
    return "<" + printer::to_string(printed.error()) + ">";
  }
  return text;
}

// The live operations named `name`, in arena order.
inline std::vector<semantic::OperationId> operations_named(const Document& document,
                                                           std::string_view name) {
  std::vector<semantic::OperationId> found;
  for (const semantic::OperationId& id : document.live_operations()) {
    if (document.operation_name(id) == name) {
      found.push_back(id);
    }
  }
  return found;
}

inline semantic::OperationId operation_named(const Document& document, std::string_view name,
                                             std::size_t nth = 0) {
  const auto found = operations_named(document, name);
  if (nth >= found.size()) {
    throw std::runtime_error("no such operation: " + std::string(name));
  }
  return found[nth];
}

inline semantic::OperationResult result_of(const semantic::OperationId& operation,
                                           std::uint32_t position = 0) {
  return {operation, position};
}

// The attribute value that `spelling` lowers to, in a document of its own.
inline semantic::AttributeValue attribute_value_of(std::string_view spelling) {
  const Document probe = lower_text("\"t.t\"() {a = " + std::string(spelling) + "} : () -> ()",
                                    RetentionMode::Semantic, dialect::DialectRegistry::empty());
  const auto root = probe.root_operations().front();
  return *probe.attribute_value(*probe.attribute_id(root, "a"));
}

inline semantic::TypeValue type_value_of(std::string_view spelling) {
  const auto value = attribute_value_of("type<" + std::string(spelling) + ">");
  return value.get_if<semantic::AttributeValue::Type>()->value;
}

inline semantic::TypeSpec type_spec(std::string_view spelling) {
  return {type_value_of(spelling), std::string(spelling)};
}

inline semantic::AttributeSpec attribute_spec(std::string_view name, std::string_view spelling) {
  return {attribute_value_of(spelling), std::string(name), std::string(spelling)};
}

// What a refused edit must leave as it was.
struct Snapshot {
  explicit Snapshot(const Document& document)
      : text(canonical(document)),
        revision(document.revision),
        live(document.live_operations().begin(), document.live_operations().end()) {}
  std::string text;
  std::uint64_t revision;
  std::vector<semantic::OperationId> live;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// The text of an expected EditError.
inline std::string error_text(const std::expected<void, semantic::EditError>& result) {
  return result ? std::string("<success>") : semantic::to_string(result.error());
}
template <typename T>
std::string error_text(const std::expected<T, semantic::EditError>& result) {
  return result ? std::string("<success>") : semantic::to_string(result.error());
}

inline semantic::edit::DocumentEditor open_editor(
    Document& document,
    const dialect::DialectRegistry& registry = dialect::DialectRegistry::baseline()) {
  auto editor = semantic::edit::DocumentEditor::open(document, registry);
  if (!editor) {
    throw std::runtime_error("cannot open: " + semantic::to_string(editor.error()));
  }
  return std::move(*editor);
}

}  // namespace kavrel::testing
