#pragma once
// Documents for the verification tests: a module whose body holds the
// operations a test adds, common types, and functions with their entry
// blocks.
//
//   VerifyKit k;
//   BlockId entry;
//   const OperationId f = k.function("f", {k.i32}, {k.i32}, &entry);
//   k.b.append(entry, "func.return", OpParts().operands({k.b.argument(entry)}));
//   const Document document = std::move(k.b).finish();
//   EXPECT_EQ(verified(document), "ok");

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/registry.hpp"
#include "semantic/document.hpp"
#include "semantic/semantic_verification_error.hpp"
#include "semantic/verify/semantic_verification.hpp"
#include "support/document_builder.hpp"

namespace kavrel::testing {

struct VerifyKit {
  DocumentBuilder b;
  semantic::TypeId i1 = b.integer_type(1);
  semantic::TypeId i32 = b.integer_type(32);
  semantic::TypeId i64 = b.integer_type(64);
  semantic::TypeId f32 = b.float_type("f32");
  semantic::TypeId index = b.index_type();
  semantic::OperationId module = b.root("builtin.module", OpParts().regions(1));
  semantic::BlockId top = b.add_block(b.region(module));

  // The type attribute of `(inputs) -> (results)`.
  semantic::AttributeId signature(std::vector<semantic::TypeId> inputs,
                                  std::vector<semantic::TypeId> results) {
    return b.type_attribute(b.function_type(inputs, results));
  }

  // `func.func @name` in `parent` (the module's block by default), with a
  // body whose entry block takes the inputs when `entry` is given.
  semantic::OperationId function(std::string_view name, std::vector<semantic::TypeId> inputs,
                                 std::vector<semantic::TypeId> results,
                                 semantic::BlockId* entry = nullptr,
                                 std::optional<semantic::BlockId> parent = std::nullopt) {
    const semantic::OperationId id =
        b.append(parent.value_or(top), "func.func",
                 OpParts()
                     .attribute("sym_name", b.string_attribute(name))
                     .attribute("function_type", signature(inputs, results))
                     .regions(entry != nullptr ? 1 : 0));
    if (entry != nullptr) {
      *entry = b.add_block(b.region(id), inputs);
    }
    return id;
  }
};

// "ok", or the text of the error.
template <typename Result>
std::string outcome(const Result& result) {
  return result ? std::string("ok") : semantic::to_string(result.error());
}

// The fixed message of a failure of one operation; "ok" on success, the
// whole text for any other kind of error.
template <typename Result>
std::string message(const Result& result) {
  if (result) {
    return "ok";
  }
  using E = semantic::SemanticVerificationError;
  if (const auto* failed = std::get_if<E::OperationFailed>(&result.error().value)) {
    return std::string(failed->message);
  }
  if (const auto* schema = std::get_if<E::SchemaViolation>(&result.error().value)) {
    return std::string(schema->message);
  }
  return semantic::to_string(result.error());
}

// The outcome as text with a failing operation named instead of its
// handle, whose owner number changes from run to run: "ok", or for example
// "operation `func.call` failed verification: {message}".
template <typename Result>
std::string named_outcome(const semantic::Document& document, const Result& result) {
  if (result) {
    return "ok";
  }
  using E = semantic::SemanticVerificationError;
  const auto named = [&](const semantic::OperationId& id, std::string_view what,
                         std::string_view text) {
    return "operation `" + std::string(document.operation_name(id).value_or("?")) + "` " +
           std::string(what) + ": " + std::string(text);
  };
  if (const auto* failed = std::get_if<E::OperationFailed>(&result.error().value)) {
    return named(failed->operation, "failed verification", failed->message);
  }
  if (const auto* schema = std::get_if<E::SchemaViolation>(&result.error().value)) {
    return named(schema->operation, "violates its schema", schema->message);
  }
  return semantic::to_string(result.error());
}

// verify_semantics_only's outcome as text.
inline std::string verified(
    const semantic::Document& document,
    const dialect::DialectRegistry& registry = dialect::DialectRegistry::baseline()) {
  return outcome(semantic::verify_semantics_only(document, registry));
}

// The text of an operation's failure.
inline std::string failed(const semantic::OperationId& id, std::string_view message) {
  using E = semantic::SemanticVerificationError;
  return semantic::to_string(E{E::OperationFailed{id, message}});
}

}  // namespace kavrel::testing
