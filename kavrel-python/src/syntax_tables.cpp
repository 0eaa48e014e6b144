// SyntaxTable and SyntaxOperationTable: a parsed file's tree as packed
// little-endian columns, and the conversions between kind names and codes.

#include <array>
#include <format>
#include <string>

#include "args.hpp"
#include "errors.hpp"
#include "lexer/token.hpp"
#include "native_type.hpp"
#include "py_ref.hpp"
#include "python_values.hpp"
#include "representation/syntax_kind.hpp"
#include "representation/syntax_views.hpp"
#include "syntax.hpp"

namespace kavrel::python {
namespace {

using representation::NodeId;
using representation::SyntaxKind;
using representation::SyntaxTree;

// Copies a parsed tree into fixed-width columns that Python reads through getters.
// make_syntax_table gives nodes and tokens a row each, at the index they have in the tree, while
// make_syntax_operation_table lists operations and, for each of four relationships, a pair of
// columns: offsets and the item nodes they slice. A failed column shows as an empty PyRef, and no
// further column is built after one. Finished columns are moved into a native object, which owns
// them from then on. The static methods between names and codes use no table, only the kind's
// count and name function.
constexpr std::size_t SYNTAX_COLUMNS = 8;
// One column of operation nodes plus an offsets and a nodes column for each of four relationships:
// 1 + 4 * 2 = 9.
constexpr std::size_t OPERATION_COLUMNS = 9;

template <std::size_t N>
struct Columns {
  // A slot stays empty until its column is built, which is how all_built spots a failure. Columns
  // built before a failure are released when the struct goes out of scope.
  std::array<PyRef, N> columns;
};

using SyntaxColumns = Columns<SYNTAX_COLUMNS>;
using OperationColumns = Columns<OPERATION_COLUMNS>;

// Stands in both the start and the end column for a node that has no text range, since a column
// element cannot be absent.
constexpr std::uint32_t NO_OFFSET = 0xFFFFFFFFu;

// Column getters return the stored object itself.
template <typename Value, std::size_t Index>
PyObject* column_getter(PyObject* self, void*) {
  // The caller of a getter owns what it gets, so this adds a reference and the table keeps its
  // own. Repeated reads give the same object without copying any elements.
  return Py_NewRef(native<Value>(self).columns[Index].get());
}

// SyntaxTable

enum SyntaxColumn : std::size_t {
  // These enumerators index SyntaxColumns::columns and pick the getter for each attribute, so
  // there must be exactly SYNTAX_COLUMNS of them, counted from 0. TokenKind here is a column
  // index; the enumeration of token kinds is always written lexer::TokenKind.
  NodeKind,
  NodeStart,
  NodeEnd,
  NodeSubtreeEnd,
  NodeFlags,
  TokenKind,
  TokenStart,
  TokenEnd,
};

// The third member of each row is the setter; being null, it makes the attribute read-only from
// Python. The row of nulls ends the array.
PyGetSetDef SYNTAX_TABLE_GETSET[] = {
    {"node_kind", column_getter<SyntaxColumns, NodeKind>, nullptr, nullptr, nullptr},
    {"node_start", column_getter<SyntaxColumns, NodeStart>, nullptr, nullptr, nullptr},
    {"node_end", column_getter<SyntaxColumns, NodeEnd>, nullptr, nullptr, nullptr},
    {"node_subtree_end", column_getter<SyntaxColumns, NodeSubtreeEnd>, nullptr, nullptr, nullptr},
    {"node_flags", column_getter<SyntaxColumns, NodeFlags>, nullptr, nullptr, nullptr},
    {"token_kind", column_getter<SyntaxColumns, TokenKind>, nullptr, nullptr, nullptr},
    {"token_start", column_getter<SyntaxColumns, TokenStart>, nullptr, nullptr, nullptr},
    {"token_end", column_getter<SyntaxColumns, TokenEnd>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const Signature NODE_KIND_CODE{"node_kind_code", {"name"}, 1, 1};
const Signature NODE_KIND_NAME{"node_kind_name", {"code"}, 1, 1};
const Signature TOKEN_KIND_CODE{"token_kind_code", {"name"}, 1, 1};
const Signature TOKEN_KIND_NAME{"token_kind_name", {"code"}, 1, 1};

// The first code, in code order, whose name equals `name` byte for byte.
template <typename Kind, std::size_t Count, typename NameOf>
PyObject* code_of(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                  PyObject* kwnames, NameOf name_of, const char* what) {
  Arguments parsed;
  if (!parsed.parse(signature, args, nargs, kwnames)) {
    return nullptr;
  }
  std::optional<std::string> name = to_utf8(parsed[0], "name");
  if (!name) {
    return nullptr;
  }
  // Tries each code from 0 up, so the enumeration has to be contiguous from 0 for every kind to be
  // found. A name at code 5 takes six calls of name_of, and an unknown name takes Count calls
  // before the ValueError.
  for (std::size_t code = 0; code < Count; ++code) {
    if (name_of(static_cast<Kind>(code)) == *name) {
      return py_int(code);
    }
  }
  return raise(value_error(std::format("unknown {}: {}", what, *name)));
}

// The inverse of code_of: turns a code into its name with one call of name_of instead of a search.
template <typename Kind, std::size_t Count, typename NameOf>
PyObject* name_of_code(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames, NameOf name_of, const char* what) {
  Arguments parsed;
  if (!parsed.parse(signature, args, nargs, kwnames)) {
    return nullptr;
  }
  std::optional<std::uint16_t> code = to_u16(parsed[0], "code");
  if (!code) {
    return nullptr;
  }
  // This test must come before the cast, so that name_of sees only codes below Count. With a Count
  // of 10, code 9 is named and code 10 raises ValueError.
  if (*code >= Count) {
    return raise(value_error(std::format("unknown {} code: {}", what, *code)));
  }
  return py_str(name_of(static_cast<Kind>(*code)));
}

// Uses the same name function and count as node_kind_name, so a name from there leads back to its
// code. Were two kinds to share a name, the lower code would come back.
PyObject* node_kind_code(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    return code_of<SyntaxKind, representation::SYNTAX_KIND_COUNT>(
        NODE_KIND_CODE, args, nargs, kwnames, representation::syntax_kind_name, "syntax kind");
  });
}

PyObject* node_kind_name(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    return name_of_code<SyntaxKind, representation::SYNTAX_KIND_COUNT>(
        NODE_KIND_NAME, args, nargs, kwnames, representation::syntax_kind_name, "syntax kind");
  });
}

PyObject* token_kind_code(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    return code_of<lexer::TokenKind, lexer::TOKEN_KIND_COUNT>(TOKEN_KIND_CODE, args, nargs, kwnames,
                                                              lexer::token_kind_name, "token kind");
  });
}

PyObject* token_kind_name(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    return name_of_code<lexer::TokenKind, lexer::TOKEN_KIND_COUNT>(
        TOKEN_KIND_NAME, args, nargs, kwnames, lexer::token_kind_name, "token kind");
  });
}

// METH_STATIC lets Python call these on the class without a table, which is why the functions
// ignore their first parameter. The "--" line in each docstring marks the text before it as the
// signature that Python's introspection shows.
PyMethodDef SYNTAX_TABLE_METHODS[] = {
    {"node_kind_code", as_method(node_kind_code), FASTCALL | METH_STATIC,
     "node_kind_code(name)\n--\n\n"},
    {"node_kind_name", as_method(node_kind_name), FASTCALL | METH_STATIC,
     "node_kind_name(code)\n--\n\n"},
    {"token_kind_code", as_method(token_kind_code), FASTCALL | METH_STATIC,
     "token_kind_code(name)\n--\n\n"},
    {"token_kind_name", as_method(token_kind_name), FASTCALL | METH_STATIC,
     "token_kind_name(code)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot SYNTAX_TABLE_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<SyntaxColumns>)},
    {Py_tp_getset, SYNTAX_TABLE_GETSET},
    {Py_tp_methods, SYNTAX_TABLE_METHODS},
    {0, nullptr},
};

// The columns live inside the instance, so the basic size covers the whole NativeObject, and the
// item size is 0 because instances do not vary in length.
PyType_Spec SYNTAX_TABLE_SPEC = {"kavrel._kavrel.SyntaxTable", sizeof(NativeObject<SyntaxColumns>),
                                 0, class_flags(), SYNTAX_TABLE_SLOTS};

// Builds one column of `count` elements, element i being `value(i)`.
template <typename T, typename Value>
PyRef build_column(std::size_t count, Value value) {
  PyRef column = PyRef::steal(new_column<T>(count));
  // When the allocation fails, value is never called and the empty PyRef goes back to the caller
  // as the sign of failure. A count of 0 skips the loop and still returns a column.
  if (column) {
    for (std::size_t i = 0; i < count; ++i) {
      set_element<T>(column.get(), i, value(i));
    }
  }
  return column;
}

std::uint32_t range_start(const SyntaxTree& tree, std::size_t node) {
  auto range = tree.text_range(static_cast<NodeId>(node));
  return range ? range->start : NO_OFFSET;
}

// Tests the same range as range_start, so a node has NO_OFFSET in both columns or in neither.
std::uint32_t range_end(const SyntaxTree& tree, std::size_t node) {
  auto range = tree.text_range(static_cast<NodeId>(node));
  return range ? range->end : NO_OFFSET;
}

// SyntaxOperationTable

enum class Relationship : std::uint8_t { Results, Operands, Successors, Regions };

// Calls `visit(node)` for each item of one relationship of one operation.
template <typename Visit>
void for_each_item(const parser::syntax::OperationSyntax& operation, Relationship relationship,
                   Visit&& visit) {
  // A generic lambda, because the four relationships may yield different item types; all it asks
  // of an item is node().
  auto visit_all = [&](const auto& range) {
    for (const auto& item : range) {
      visit(item.node());
    }
  };
  // There is no default case, so a compiler that warns about switches can point out a new
  // enumerator that has no case here.
  switch (relationship) {
    case Relationship::Results:
      visit_all(operation.results());
      break;
    case Relationship::Operands:
      visit_all(operation.operands());
      break;
    case Relationship::Successors:
      visit_all(operation.successors());
      break;
    case Relationship::Regions:
      visit_all(operation.regions());
      break;
  }
}

// 0 followed by the running totals of each operation's item count.
PyRef relationship_offsets(const SyntaxTree& tree, std::size_t operation_count,
                           Relationship relationship) {
  // One element more than there are operations, so the items of operation i are the nodes from
  // offsets[i] up to, not including, offsets[i + 1]. operation_count must equal what operations()
  // yields, or the loop below writes past the column.
  PyRef column = PyRef::steal(new_column<std::uint32_t>(operation_count + 1));
  if (!column) {
    return column;
  }
  std::uint32_t total = 0;
  std::size_t index = 1;
  for (const auto& operation : parser::syntax::FileSyntax(tree).operations()) {
    for_each_item(operation, relationship, [&](NodeId) { ++total; });
    // The total is written after an operation's items are counted. Item counts of 2, 0 and 3 write
    // 2, 2 and 5 behind the first element, and the repeated 2 marks the operation without items.
    set_element<std::uint32_t>(column.get(), index++, total);
  }
  return column;
}

// The items of one relationship over all operations, in operation order.
PyRef relationship_column(const SyntaxTree& tree, Relationship relationship) {
  // A column's size is fixed when it is made, so one walk counts the items and a second one stores
  // them.
  std::size_t count = 0;
  for (const auto& operation : parser::syntax::FileSyntax(tree).operations()) {
    for_each_item(operation, relationship, [&](NodeId) { ++count; });
  }
  PyRef column = PyRef::steal(new_column<std::uint32_t>(count));
  if (!column) {
    return column;
  }
  // Runs on across operations and is never reset. The order of this walk must stay that of
  // relationship_offsets, as the offsets cut this column into operations.
  std::size_t index = 0;
  for (const auto& operation : parser::syntax::FileSyntax(tree).operations()) {
    for_each_item(operation, relationship,
                  [&](NodeId node) { set_element<std::uint32_t>(column.get(), index++, node); });
  }
  return column;
}

// The indexes follow the layout make_syntax_operation_table fills: operation nodes at 0, then
// offsets and nodes side by side for results, operands, successors and regions.
PyGetSetDef OPERATION_TABLE_GETSET[] = {
    {"operation_node", column_getter<OperationColumns, 0>, nullptr, nullptr, nullptr},
    {"result_offsets", column_getter<OperationColumns, 1>, nullptr, nullptr, nullptr},
    {"result_nodes", column_getter<OperationColumns, 2>, nullptr, nullptr, nullptr},
    {"operand_offsets", column_getter<OperationColumns, 3>, nullptr, nullptr, nullptr},
    {"operand_nodes", column_getter<OperationColumns, 4>, nullptr, nullptr, nullptr},
    {"successor_offsets", column_getter<OperationColumns, 5>, nullptr, nullptr, nullptr},
    {"successor_nodes", column_getter<OperationColumns, 6>, nullptr, nullptr, nullptr},
    {"region_offsets", column_getter<OperationColumns, 7>, nullptr, nullptr, nullptr},
    {"region_nodes", column_getter<OperationColumns, 8>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot OPERATION_TABLE_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<OperationColumns>)},
    {Py_tp_getset, OPERATION_TABLE_GETSET},
    {0, nullptr},
};

PyType_Spec OPERATION_TABLE_SPEC = {"kavrel._kavrel.SyntaxOperationTable",
                                    sizeof(NativeObject<OperationColumns>), 0, class_flags(),
                                    OPERATION_TABLE_SLOTS};

TypeCell SYNTAX_TABLE_TYPE;
TypeCell OPERATION_TABLE_TYPE;

template <std::size_t N>
bool all_built(const Columns<N>& columns) {
  for (const PyRef& column : columns.columns) {
    if (!column) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The type is made inside the call, not during static initialization, when no interpreter need be
// running yet.
PyTypeObject* syntax_table_type() {
  return SYNTAX_TABLE_TYPE.get([] { return PyType_FromSpec(&SYNTAX_TABLE_SPEC); });
}

PyTypeObject* syntax_operation_table_type() {
  return OPERATION_TABLE_TYPE.get([] { return PyType_FromSpec(&OPERATION_TABLE_SPEC); });
}

// Needs a file whose syntax tree is not null, as the pointer is dereferenced without a test.
PyObject* make_syntax_table(const parser::ParsedFile& file) {
  const SyntaxTree& tree = *file.syntax.tree;
  auto nodes = tree.nodes();
  auto tokens = tree.tokens();
  SyntaxColumns table;
  auto& c = table.columns;
  // The first link of a chain in which each column is built only if the one before it was. After a
  // failure the remaining slots stay empty, and no more Python allocations are tried with an error
  // pending. Kinds are stored in 16 bits, the width name_of_code accepts.
  c[TokenKind] = build_column<std::uint16_t>(
      tokens.size(), [&](std::size_t i) { return static_cast<std::uint16_t>(tokens[i].kind); });
  if (c[TokenKind]) {
    c[NodeKind] = build_column<std::uint16_t>(
        nodes.size(), [&](std::size_t i) { return static_cast<std::uint16_t>(nodes[i].kind); });
  }
  if (c[NodeKind]) {
    c[NodeStart] = build_column<std::uint32_t>(nodes.size(),
                                               [&](std::size_t i) { return range_start(tree, i); });
  }
  if (c[NodeStart]) {
    c[NodeEnd] = build_column<std::uint32_t>(nodes.size(),
                                             [&](std::size_t i) { return range_end(tree, i); });
  }
  if (c[NodeEnd]) {
    c[NodeSubtreeEnd] = build_column<std::uint32_t>(
        nodes.size(), [&](std::size_t i) { return nodes[i].subtree_end; });
  }
  if (c[NodeSubtreeEnd]) {
    // The flags byte carries subtree_error and nothing else.
    c[NodeFlags] = build_column<std::uint8_t>(nodes.size(), [&](std::size_t i) {
      return static_cast<std::uint8_t>(nodes[i].subtree_error);
    });
  }
  if (c[NodeFlags]) {
    c[TokenStart] =
        build_column<std::uint32_t>(tokens.size(), [&](std::size_t i) { return tokens[i].start; });
  }
  if (c[TokenStart]) {
    c[TokenEnd] =
        build_column<std::uint32_t>(tokens.size(), [&](std::size_t i) { return tokens[i].end; });
  }
  if (!all_built(table)) {
    return fetch_error();
  }
  // Moving the table hands its references to the new object, so no column is copied.
  return make_native<SyntaxColumns>(syntax_table_type(), std::move(table));
}

// Walks the operations fourteen times when all goes well: once to count, once for their nodes, and
// three times for each relationship, one for the offsets and two for the items.
PyObject* make_syntax_operation_table(const parser::ParsedFile& file) {
  const SyntaxTree& tree = *file.syntax.tree;
  parser::syntax::FileSyntax root(tree);
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& operation : root.operations()) {
    ++count;
  }
  OperationColumns table;
  auto& c = table.columns;
  c[0] = PyRef::steal(new_column<std::uint32_t>(count));
  if (!c[0]) {
    return fetch_error();
  }
  std::size_t index = 0;
  for (const auto& operation : root.operations()) {
    set_element<std::uint32_t>(c[0].get(), index++, operation.node());
  }
  // The position in this array decides the column indexes below, so the order has to match the
  // names in OPERATION_TABLE_GETSET.
  constexpr std::array<Relationship, 4> RELATIONSHIPS{Relationship::Results, Relationship::Operands,
                                                      Relationship::Successors,
                                                      Relationship::Regions};
  for (std::size_t r = 0; r < RELATIONSHIPS.size(); ++r) {
    // Relationship r owns columns 1 + 2r and 2 + 2r. Successors have r = 2, so their offsets land
    // in column 5 and their nodes in column 6.
    c[1 + 2 * r] = relationship_offsets(tree, count, RELATIONSHIPS[r]);
    if (!c[1 + 2 * r]) {
      return fetch_error();
    }
    c[2 + 2 * r] = relationship_column(tree, RELATIONSHIPS[r]);
    if (!c[2 + 2 * r]) {
      return fetch_error();
    }
  }
  return make_native<OperationColumns>(syntax_operation_table_type(), std::move(table));
}

}  // namespace kavrel::python
