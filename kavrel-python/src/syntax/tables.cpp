// SyntaxTable and SyntaxOperationTable: a parsed file's tree as packed
// little-endian columns, and the conversions between kind names and codes.

#include <array>
#include <format>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/column_fill.hpp"
#include "binding/errors.hpp"
#include "binding/gil.hpp"
#include "binding/native_type.hpp"
#include "binding/py_ref.hpp"
#include "binding/python_values.hpp"
#include "lexer/token.hpp"
#include "representation/syntax_kind.hpp"
#include "representation/syntax_views.hpp"
#include "syntax/syntax.hpp"

namespace kavrel::python {
namespace {

using representation::NodeId;
using representation::SyntaxKind;
using representation::SyntaxTree;

// Ties together the SyntaxColumn enum, the `shapes` array in make_syntax_table and the getters. A
// new column has to be added to all of them.
constexpr std::size_t SYNTAX_COLUMNS = 8;
// One column of operation nodes plus an offsets and a nodes column for each of the four
// relationships: 1 + 2 * 4 = 9.
constexpr std::size_t OPERATION_COLUMNS = 9;

// The native value behind both table classes: a fixed set of owned bytes objects. The differing
// sizes make SyntaxColumns and OperationColumns distinct types, so each class has its own getters
// and deallocator.
template <std::size_t N>
struct Columns {
  std::array<PyRef, N> columns;
};

using SyntaxColumns = Columns<SYNTAX_COLUMNS>;
using OperationColumns = Columns<OPERATION_COLUMNS>;

// Written as both start and end of a node that has no usable token range, since a packed column
// has no place for None.
constexpr std::uint32_t NO_OFFSET = 0xFFFFFFFFu;

// Column getters return the stored object itself.
template <typename Value, std::size_t Index>
PyObject* column_getter(PyObject* self, void*) {
  // Returns a new reference, so a column stays valid after the table is gone. Sharing is harmless
  // because bytes objects are immutable.
  return Py_NewRef(native<Value>(self).columns[Index].get());
}

// SyntaxTable

enum SyntaxColumn : std::size_t {
  // The order is the column index used by the getters, `shapes` and the fills: 0 to 4 have one row
  // per node, 5 to 7 one row per token.
  NodeKind,
  NodeStart,
  NodeEnd,
  NodeSubtreeEnd,
  NodeFlags,
  TokenKind,
  TokenStart,
  TokenEnd,
};

// The getter index is a template argument, so each row binds its name to a column at compile time.
// The null setter makes the attribute read-only, and the all-null row ends the list.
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
  // Casts each number from 0 to Count - 1 to the enum, so the kinds must be numbered without gaps
  // from 0. The search is linear, which suits looking a code up once and reusing it.
  for (std::size_t code = 0; code < Count; ++code) {
    if (name_of(static_cast<Kind>(code)) == *name) {
      return py_int(code);
    }
  }
  // Reached only when no kind has that name; the ValueError repeats the name as given.
  return raise(value_error(std::format("unknown {}: {}", what, *name)));
}

// The inverse of code_of, using the same naming function. It takes one code from a kind column and
// gives back its name.
template <typename Kind, std::size_t Count, typename NameOf>
PyObject* name_of_code(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames, NameOf name_of, const char* what) {
  Arguments parsed;
  if (!parsed.parse(signature, args, nargs, kwnames)) {
    return nullptr;
  }
  // Sixteen bits match the 2-byte entries of the kind columns.
  std::optional<std::uint16_t> code = to_u16(parsed[0], "code");
  if (!code) {
    return nullptr;
  }
  // Must precede the cast below, so that name_of is never handed a number outside the enum. Count
  // itself is already refused.
  if (*code >= Count) {
    return raise(value_error(std::format("unknown {} code: {}", what, *code)));
  }
  return py_str(name_of(static_cast<Kind>(*code)));
}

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

// Token kinds and node kinds are numbered independently, so a code from token_kind must be looked
// up with the token functions and one from node_kind with the node functions.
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

// METH_STATIC lets these be called on the class without a table, which is why the functions ignore
// their first parameter.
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

// The getter and method arrays must have static storage, because the descriptors CPython creates
// point into them.
PyType_Slot SYNTAX_TABLE_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<SyntaxColumns>)},
    {Py_tp_getset, SYNTAX_TABLE_GETSET},
    {Py_tp_methods, SYNTAX_TABLE_METHODS},
    {0, nullptr},
};

// The instance size must be that of the same NativeObject type that the deallocator and
// make_native use; otherwise the columns would lie outside the allocated object.
PyType_Spec SYNTAX_TABLE_SPEC = {"kavrel._kavrel.SyntaxTable", sizeof(NativeObject<SyntaxColumns>),
                                 0, class_flags(), SYNTAX_TABLE_SLOTS};

// SyntaxOperationTable

// The relationships of the operation table, in column order: results,
// operands, successors, regions.
constexpr std::size_t RELATIONSHIPS = 4;

// Which relationship a direct child of an operation holds items of, and the
// kind of those items among the child's own children (the child itself for
// a region).
struct Relationship {
  // The relationship number r, not a final column index: its offsets go to column 2r + 1 and its
  // nodes to 2r + 2. Operands have r = 1 and so use columns 3 and 4.
  std::size_t column;
  SyntaxKind item;
};

// Sorts a direct child by its kind. Region maps to itself, which tells the caller to record the
// child instead of searching inside it.
std::optional<Relationship> relationship_of(SyntaxKind child) {
  switch (child) {
    case SyntaxKind::Result:
      return Relationship{0, SyntaxKind::ResultGroup};
    case SyntaxKind::Operand:
      return Relationship{1, SyntaxKind::OperandUse};
    case SyntaxKind::SuccessorList:
      return Relationship{2, SyntaxKind::Successor};
    case SyntaxKind::Region:
      return Relationship{3, SyntaxKind::Region};
    // Other children add nothing to the table and are skipped by the caller.
    default:
      return std::nullopt;
  }
}

// The indexes follow the 2r + 1 and 2r + 2 layout that make_syntax_operation_table fills, so the
// order of relationships in relationship_of must match the names here.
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

// Holds the type object between calls, so PyType_FromSpec is not run again for each table.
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

PyTypeObject* syntax_table_type() {
  return SYNTAX_TABLE_TYPE.get([] { return PyType_FromSpec(&SYNTAX_TABLE_SPEC); });
}

PyTypeObject* syntax_operation_table_type() {
  return OPERATION_TABLE_TYPE.get([] { return PyType_FromSpec(&OPERATION_TABLE_SPEC); });
}

// Allocates all columns with the lock held, fills their raw memory without it, then wraps them in
// the table object. The sizes are known beforehand from the node and token counts, so no
// intermediate vectors are needed.
PyObject* make_syntax_table(const parser::ParsedFile& file) {
  const SyntaxTree& tree = *file.syntax.tree;
  const auto nodes = tree.nodes();
  const lexer::TokenSpan tokens = tree.tokens();
  const std::size_t node_count = nodes.size();
  const std::size_t token_count = tokens.size();
  SyntaxColumns table;
  auto& c = table.columns;
  // Row count and bytes per row, in SyntaxColumn order. With 3 nodes and 5 tokens the columns take
  // 6, 12, 12, 12, 3, 10, 20 and 20 bytes.
  const std::array<std::pair<std::size_t, std::size_t>, SYNTAX_COLUMNS> shapes{{
      {node_count, 2}, {node_count, 4}, {node_count, 4}, {node_count, 4}, {node_count, 1},
      {token_count, 2}, {token_count, 4}, {token_count, 4}}};
  for (std::size_t i = 0; i < SYNTAX_COLUMNS; ++i) {
    // A null source leaves the bytes uninitialised, so the fills must write every row. Writing
    // into them is allowed only because no Python code has seen the objects yet.
    c[i] = PyRef::steal(PyBytes_FromStringAndSize(
        nullptr, static_cast<Py_ssize_t>(shapes[i].first * shapes[i].second)));
    // Columns already allocated are released by their PyRef when `table` goes out of scope.
    if (!c[i]) {
      return nullptr;
    }
  }
  std::array<char*, SYNTAX_COLUMNS> out{};
  for (std::size_t i = 0; i < SYNTAX_COLUMNS; ++i) {
    // Raw pointers are taken while the lock is held, so the fills need no Python call. They stay
    // valid because `table` keeps the objects alive.
    out[i] = PyBytes_AS_STRING(c[i].get());
  }
  // A token ends where the next one starts, so a node's range runs from the
  // start of its first token to the start of the token after its last.
  const auto starts = tokens.starts();
  // With starts 0, 4, 5, 9, 10, 14, a node with first_token 2 and token_count 3 has past = 5, so
  // its range is 5 to 14. An empty node, a range past the last token or a reversed one gets
  // NO_OFFSET twice.
  auto node_range = [&](std::size_t i, std::uint32_t& start, std::uint32_t& end) {
    const representation::FlatNode& node = nodes[i];
    const std::uint64_t past = std::uint64_t{node.first_token} + node.token_count;
    // The order of the tests matters: starts[past] may be read only once past is known to be at
    // most token_count. That last index is valid because `starts` has one entry more than there
    // are tokens.
    if (node.token_count == 0 || past > token_count || starts[past] < starts[node.first_token]) {
      start = end = NO_OFFSET;
      return;
    }
    start = starts[node.first_token];
    end = starts[past];
  };
  std::vector<ColumnFill> fills;
  // Each fill gives a row count, the bytes it writes per row and a function for the rows from
  // begin up to but not including end. Disjoint ranges write disjoint bytes, so no fill depends on
  // another. The cast to 16 bits must match the 2-byte stride.
  fills.push_back({node_count, 2, [&](std::size_t begin, std::size_t end) {
                     for (std::size_t i = begin; i < end; ++i) {
                       store_le(out[NodeKind] + 2 * i, static_cast<std::uint16_t>(nodes[i].kind));
                     }
                   }});
  // Start and end share a fill, so the range of a node is worked out once for both columns.
  fills.push_back({node_count, 8, [&](std::size_t begin, std::size_t end) {
                     for (std::size_t i = begin; i < end; ++i) {
                       std::uint32_t start = 0;
                       std::uint32_t stop = 0;
                       node_range(i, start, stop);
                       store_le(out[NodeStart] + 4 * i, start);
                       store_le(out[NodeEnd] + 4 * i, stop);
                     }
                   }});
  // Four bytes for the subtree end and one for the flag. The flag column is therefore indexed by i
  // without scaling.
  fills.push_back({node_count, 5, [&](std::size_t begin, std::size_t end) {
                     for (std::size_t i = begin; i < end; ++i) {
                       store_le(out[NodeSubtreeEnd] + 4 * i, nodes[i].subtree_end);
                       store_le(out[NodeFlags] + i, nodes[i].subtree_error);
                     }
                   }});
  fills.push_back({token_count, 2, [&](std::size_t begin, std::size_t end) {
                     for (std::size_t i = begin; i < end; ++i) {
                       store_le(out[TokenKind] + 2 * i, static_cast<std::uint16_t>(tokens.kind(i)));
                     }
                   }});
  // Each end is the next token's start: starts 0, 4, 5 give token_start 0, 4 and token_end 4, 5.
  // The last token relies on the extra final entry of `starts`.
  fills.push_back({token_count, 8, [&](std::size_t begin, std::size_t end) {
                     for (std::size_t i = begin; i < end; ++i) {
                       store_le(out[TokenStart] + 4 * i, starts[i]);
                       store_le(out[TokenEnd] + 4 * i, starts[i + 1]);
                     }
                   }});
  // The fills capture locals by reference, so they have to finish inside this call, before those
  // locals go away.
  without_gil([&] { fill_columns(fills); });
  return make_native<SyntaxColumns>(syntax_table_type(), std::move(table));
}

// The number of related nodes is unknown until the tree has been walked, so the columns are
// gathered in vectors first and copied into bytes objects once the lock is held again.
PyObject* make_syntax_operation_table(const parser::ParsedFile& file) {
  const SyntaxTree& tree = *file.syntax.tree;
  // Column i of the table, gathered in one walk over the operations with
  // the interpreter lock released; columns 2r + 1 and 2r + 2 are the offsets
  // and nodes of relationship r.
  std::array<std::vector<std::uint32_t>, OPERATION_COLUMNS> gathered;
  without_gil([&] {
    const std::vector<NodeId>& operations = file_operation_ids(tree);
    // Row i of this column is operation i, and the same i indexes all four offsets columns.
    gathered[0].reserve(operations.size());
    for (const NodeId node : operations) {
      gathered[0].push_back(node.value());
    }
    for (std::size_t r = 0; r < RELATIONSHIPS; ++r) {
      // Offsets have one entry more than there are operations, starting with 0. Items of operation
      // i are nodes[offsets[i]] up to but not including nodes[offsets[i + 1]]. Without operations
      // each offsets column is a single 0 and the other columns are empty.
      gathered[1 + 2 * r].reserve(operations.size() + 1);
      gathered[1 + 2 * r].push_back(0);
    }
    // One walk over each operation's direct children serves all four
    // relationships; each keeps child order, as the operation views give it.
    for (const NodeId node : operations) {
      // Only direct children are examined, so operations nested in a region are not credited to
      // the outer one; they have rows of their own in the preorder list.
      for (const NodeId child : tree.children(node)) {
        const std::optional<Relationship> relationship = relationship_of(tree.node(child).kind);
        if (!relationship) {
          continue;
        }
        const std::size_t r = relationship->column;
        const SyntaxKind item = relationship->item;
        auto& nodes = gathered[2 + 2 * r];
        if (item == SyntaxKind::Region) {
          nodes.push_back(child.value());  // regions are direct children themselves
          continue;
        }
        for (const NodeId grandchild : tree.children(child)) {
          // The child is a wrapper that can hold other nodes too, so only grandchildren of the
          // item kind are recorded.
          if (tree.node(grandchild).kind == item) {
            nodes.push_back(grandchild.value());
          }
        }
      }
      // Runs after all children of the operation, since several of them, such as two regions, may
      // add to one relationship. It also runs when nothing was found, or later rows would shift.
      // Operations with 2, 0 and 1 results give offsets 0, 2, 2, 3.
      for (std::size_t r = 0; r < RELATIONSHIPS; ++r) {
        gathered[1 + 2 * r].push_back(static_cast<std::uint32_t>(gathered[2 + 2 * r].size()));
      }
    }
  });
  OperationColumns table;
  for (std::size_t i = 0; i < OPERATION_COLUMNS; ++i) {
    const std::vector<std::uint32_t>& values = gathered[i];
    // Every entry takes four bytes, so the offsets of 3 operations occupy 4 * 4 = 16 bytes. This
    // must run with the lock held because it creates Python objects.
    table.columns[i] = PyRef::steal(PyBytes_FromStringAndSize(
        nullptr, static_cast<Py_ssize_t>(values.size() * sizeof(std::uint32_t))));
    if (!table.columns[i]) {
      return nullptr;
    }
    char* out = PyBytes_AS_STRING(table.columns[i].get());
    for (std::size_t k = 0; k < values.size(); ++k) {
      // Stored little-endian whatever the byte order of the machine, so readers can decode the
      // columns the same way everywhere.
      store_le(out + 4 * k, values[k]);
    }
  }
  return make_native<OperationColumns>(syntax_operation_table_type(), std::move(table));
}

}  // namespace kavrel::python
