#pragma once
// A parsed file kept under hybrid retention as a document of one top-level
// operation per operation node, in preorder: what the retained-syntax
// checks and source-preserving output read of a lowered document, for
// files whose operations cannot be lowered here. With `results`, each
// operation gets one i32 result per result group its text writes (at most
// eight) and uses the first result of the nearest operation before it that
// has one.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "parser/parsed_file.hpp"
#include "representation/syntax_views.hpp"
#include "semantic/document.hpp"

namespace kavrel::testing {

inline std::optional<semantic::Document> flat_hybrid_document(const parser::ParsedFile& parsed,
                                                              bool results = false) {
  using namespace kavrel::semantic;
  using representation::SyntaxKind;
  Document document(allocate_document_identity(), std::make_shared<HandleIdentityState>(),
                    RetentionMode::Hybrid);
  std::uint32_t stamps[3] = {};
  if (!document.handle_identity->allocate_into(stamps)) {
    return std::nullopt;
  }
  const auto& tree = *parsed.syntax.tree;
  const auto i32 =
      document.intern_type(TypeValue::Integer{32, Signedness::Signless}, "i32", stamps[1]);
  const auto name = document.intern_string("test.op");
  if (!i32 || !name) {
    return std::nullopt;
  }
  auto map = std::make_shared<std::vector<OperationSyntax>>();
  auto payloads = std::make_shared<std::vector<source::TextRange>>();
  std::vector<OperationId> roots;
  std::optional<ValueReference> last_result;
  for (std::uint32_t i = 0; i < tree.node_count(); ++i) {
    const SyntaxKind kind = tree.nodes()[i].kind;
    const auto range = tree.text_range(representation::NodeId(i));
    if (!range) {
      continue;
    }
    if (kind == SyntaxKind::Operation || kind == SyntaxKind::DialectOperation ||
        kind == SyntaxKind::UnparsedCustomOperation) {
      std::size_t groups = 0;
      if (results) {
        const auto written =
            parser::syntax::OperationSyntax(tree, representation::NodeId(i)).results();
        groups = std::min<std::size_t>(8, static_cast<std::size_t>(std::ranges::distance(written)));
      }
      const std::vector<TypeId> result_types(groups, *i32);
      std::vector<ValueReference> operands;
      if (last_result) {
        operands.push_back(*last_result);
      }
      TypeValue::Function signature;
      signature.inputs.assign(operands.size(), TypeValue::Integer{32, Signedness::Signless});
      signature.results.assign(groups, TypeValue::Integer{32, Signedness::Signless});
      const auto function_type = document.intern_type(std::move(signature), "", stamps[1]);
      const auto operand_range = document.value_reference_pool.push(operands);
      const auto result_range = document.type_id_pool.push(result_types);
      if (!function_type || !operand_range || !result_range) {
        return std::nullopt;
      }
      Operation record;
      record.name = *name;
      record.function_type = *function_type;
      record.operands = *operand_range;
      record.results = *result_range;
      record.source_range = *range;
      const auto id = document.push_operation(std::move(record), stamps[0]);
      if (!id) {
        return std::nullopt;
      }
      if (groups != 0) {
        last_result = OperationResult{*id, 0};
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
  document.retained_source = parsed.source;
  document.syntax_tree = parsed.syntax.tree;
  document.operation_syntax = std::move(map);
  document.payload_ranges = std::move(payloads);
  return document;
}

// The file at `path` read and kept as a flat hybrid document; none when it
// cannot be read or parsed.
inline std::optional<semantic::Document> read_flat_hybrid_document(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  if (!in.good() && !in.eof()) {
    return std::nullopt;
  }
  const auto parsed = parser::ParsedFile::parse(bytes);
  if (!parsed) {
    return std::nullopt;
  }
  return flat_hybrid_document(*parsed);
}

}  // namespace kavrel::testing
