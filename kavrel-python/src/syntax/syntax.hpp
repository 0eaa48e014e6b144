#pragma once
// The Python classes of a parsed file: File, SyntaxNode, Token, Operation,
// Diagnostic, SyntaxTable and SyntaxOperationTable. Node, token and
// operation handles share the file's parsed input and stay usable after the
// File object is gone.

#include <Python.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "parser/parsed_file.hpp"
#include "registry/registry_kind.hpp"
#include "representation/syntax_tree.hpp"

namespace kavrel::python {

using SharedParsedFile = std::shared_ptr<const parser::ParsedFile>;

struct FileValue {
  SharedParsedFile file;
  RegistryKind registry;
};

struct NodeValue {
  SharedParsedFile file;
  representation::NodeId node;
};

struct TokenValue {
  SharedParsedFile file;
  std::uint64_t index = 0;
};

struct OperationValue {
  SharedParsedFile file;
  representation::NodeId node;
};

struct DiagnosticValue {
  std::string kind;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string message;
};

// Type objects, created once on first need; nullptr with an exception set
// when creation fails.
PyTypeObject* file_type();
PyTypeObject* syntax_node_type();
PyTypeObject* token_type();
PyTypeObject* operation_type();
PyTypeObject* diagnostic_type();
PyTypeObject* syntax_table_type();
PyTypeObject* syntax_operation_table_type();

// New objects; nullptr with an exception set.
PyObject* make_file(SharedParsedFile file, RegistryKind registry);
// The tree's operation nodes in preorder, collected once per tree; safe to
// call without the interpreter lock.
const std::vector<representation::NodeId>& file_operation_ids(
    const representation::SyntaxTree& tree);
PyObject* make_syntax_node(const SharedParsedFile& file, representation::NodeId node);
PyObject* make_token(const SharedParsedFile& file, std::uint64_t index);
PyObject* make_operation(const SharedParsedFile& file, representation::NodeId node);
PyObject* make_diagnostic(DiagnosticValue value);
PyObject* make_syntax_table(const parser::ParsedFile& file);
PyObject* make_syntax_operation_table(const parser::ParsedFile& file);

// The source bytes of a range, or empty bytes when the range is missing,
// reversed or runs past the source.
PyObject* range_bytes(const parser::ParsedFile& file, std::uint64_t start, std::uint64_t end);
// `(start, end)` of a node's text range, or None.
PyObject* node_range(const parser::ParsedFile& file, representation::NodeId node);

}  // namespace kavrel::python
