#pragma once
// A document lowered strictly from MLIR text, for tests that start from
// text and must not go on without a document.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "dialect/registry.hpp"
#include "semantic/document.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "support/parsed_input.hpp"

namespace kavrel::testing {

// `text` lowered strictly under `registry`; throws, naming the first
// finding, when the text does not parse or lowering withholds the document.
inline semantic::Document lower_text(
    std::string_view text, semantic::RetentionMode retention = semantic::RetentionMode::Semantic,
    const dialect::DialectRegistry& registry = dialect::DialectRegistry::baseline()) {
  auto parsed = parse_input(text, registry);
  if (!parsed) {
    throw std::runtime_error("input does not parse");
  }
  auto lowered = semantic::lowering::lower_with_registry(*parsed, false, retention, registry);
  if (!lowered.document) {
    throw std::runtime_error("lowering failed: " + (lowered.diagnostics.empty()
                                                        ? std::string("?")
                                                        : lowered.diagnostics.front().message));
  }
  return std::move(*lowered.document);
}

}  // namespace kavrel::testing
