#pragma once
// A file parsed and kept under hybrid retention as a document of one flat
// operation per operation node, which is what the retained-syntax checks
// and source-preserving output read of a lowered document; until documents
// are lowered from files, benchmarks of those parts use it.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "parser/parsed_file.hpp"
#include "semantic/document.hpp"

namespace kavrel::bench {

inline std::optional<semantic::Document> retain_flat(const char* path) {
  using namespace kavrel::semantic;
  using representation::SyntaxKind;
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  if (!in.good() && !in.eof()) {
    return std::nullopt;
  }
  auto parsed = parser::ParsedFile::parse(bytes);
  if (!parsed) {
    return std::nullopt;
  }
  Document document(allocate_document_identity(), std::make_shared<HandleIdentityState>(),
                    RetentionMode::Hybrid);
  const auto& tree = *parsed->syntax.tree;
  const auto none = document.intern_type(TypeValue::Function{}, "() -> ()", 2);
  const auto name = document.intern_string("test.op");
  if (!none || !name) {
    return std::nullopt;
  }
  auto map = std::make_shared<std::vector<OperationSyntax>>();
  auto payloads = std::make_shared<std::vector<source::TextRange>>();
  std::vector<OperationId> roots;
  for (std::uint32_t i = 0; i < tree.node_count(); ++i) {
    const SyntaxKind kind = tree.nodes()[i].kind;
    const auto range = tree.text_range(representation::NodeId(i));
    if (!range) {
      continue;
    }
    if (kind == SyntaxKind::Operation || kind == SyntaxKind::DialectOperation ||
        kind == SyntaxKind::UnparsedCustomOperation) {
      Operation record;
      record.name = *name;
      record.function_type = *none;
      const auto id = document.push_operation(std::move(record), 1);
      if (!id) {
        return std::nullopt;
      }
      roots.push_back(*id);
      map->push_back({*id, *range});
    } else if (kind == SyntaxKind::DenseElementsAttribute ||
               kind == SyntaxKind::SparseElementsAttribute ||
               kind == SyntaxKind::DenseResourceElementsAttribute ||
               kind == SyntaxKind::WideNumber || kind == SyntaxKind::OpaqueAttribute ||
               kind == SyntaxKind::OpaqueType) {
      payloads->push_back(*range);
    }
  }
  const auto root_range = document.operation_id_pool.push(roots);
  if (!root_range) {
    return std::nullopt;
  }
  document.root_operation_range = *root_range;
  document.retained_source = parsed->source;
  document.syntax_tree = parsed->syntax.tree;
  document.operation_syntax = std::move(map);
  document.payload_ranges = std::move(payloads);
  return document;
}

}  // namespace kavrel::bench
