// Lowering a File into a semantic document, with the interpreter lock
// released: the lowering reads only the shared parsed file and registry.

#include "document/file_lowering.hpp"

#include <memory>
#include <optional>
#include <string>

#include "binding/args.hpp"
#include "binding/errors.hpp"
#include "binding/gil.hpp"
#include "document/result_records.hpp"
#include "document/shared_document.hpp"
#include "semantic/lowering/lowering_driver.hpp"

namespace kavrel::python {
namespace {

using semantic::RetentionMode;

const Signature LOWER_STRICT{"lower_strict", {"retention"}, 1, 0};
const Signature LOWER_BEST_EFFORT{"lower_best_effort", {"retention"}, 1, 0};

// The mode a retention name selects: "-" and "_" are dropped and ASCII
// letters lowered before the name is matched.
std::optional<RetentionMode> retention_mode(std::string_view name) {
  std::string normal;
  for (char c : name) {
    if (c == '-' || c == '_') {
      continue;
    }
    normal.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (normal == "syntax" || normal == "syntaxonly") {
    return RetentionMode::Syntax;
  }
  if (normal == "semantic" || normal == "semanticonly") {
    return RetentionMode::Semantic;
  }
  if (normal == "hybrid") {
    return RetentionMode::Hybrid;
  }
  return std::nullopt;
}

}  // namespace

PyObject* lower_file(const FileValue& file, bool best_effort, PyObject* const* args,
                     Py_ssize_t nargs, PyObject* kwnames) {
  Arguments parsed;
  if (!parsed.parse(best_effort ? LOWER_BEST_EFFORT : LOWER_STRICT, args, nargs, kwnames)) {
    return nullptr;
  }
  RetentionMode mode = RetentionMode::Semantic;
  if (parsed[0] != nullptr && parsed[0] != Py_None) {
    std::optional<std::string> name = to_utf8(parsed[0], "retention");
    if (!name) {
      return nullptr;
    }
    std::optional<RetentionMode> named = retention_mode(*name);
    if (!named) {
      return raise(value_error("retention must be 'semantic', 'syntax', or 'hybrid'"));
    }
    mode = *named;
  }
  // Own references keep the input and the registry alive while the
  // interpreter lock is released.
  SharedParsedFile input = file.file;
  RegistryKind registry = file.registry;
  semantic::LoweringResult lowered = without_gil([&] {
    return semantic::lowering::lower_with_dialect_registry_and_retention(
        *input, best_effort, mode, registry.registry());
  });
  LoweringResultValue result{
      .document = std::nullopt,
      .diagnostics = std::move(lowered.diagnostics),
      .semantically_complete = lowered.semantically_complete,
  };
  if (lowered.document) {
    result.document = DocumentValue{
        std::move(registry), std::make_shared<SharedDocument>(std::move(*lowered.document))};
  }
  return make_lowering_result(std::move(result));
}

}  // namespace kavrel::python
