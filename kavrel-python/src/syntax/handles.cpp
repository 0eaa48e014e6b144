// SyntaxNode, Token, Operation and Diagnostic: read-only handles into one
// parsed file, and the record of one lexer or parser finding.

#include <array>

#include "binding/args.hpp"
#include "binding/errors.hpp"
#include "binding/native_type.hpp"
#include "binding/python_values.hpp"
#include "lexer/token.hpp"
#include "parser/syntax/parsed_syntax.hpp"
#include "representation/syntax_views.hpp"
#include "syntax/syntax.hpp"

namespace kavrel::python {
namespace {

using representation::FlatNode;
using representation::NodeId;
using representation::SyntaxKind;

// Implements four small read-only Python classes. A node or operation handle is a shared file plus
// a node id, and a token handle is a shared file plus an index; their getters look the data up in
// the file's tree at each call instead of storing it. A diagnostic instead carries its own strings
// and offsets. The getters do no bounds check of their own, so ids and indices must fit the file
// before a make_ function is called. Text results and node ranges go through two helpers at the
// end, which settle what a missing range gives.
const representation::SyntaxTree& tree_of(const SharedParsedFile& file) {
  return *file->syntax.tree;
}

// Turns an absent part of an operation into None and a present one into a SyntaxNode on the same
// file. Only the node id is taken from the child view, so the view itself need not outlive the
// call.
PyObject* optional_child(const SharedParsedFile& file,
                         std::optional<parser::syntax::SyntaxNode> child) {
  if (!child) {
    Py_RETURN_NONE;
  }
  return make_syntax_node(file, child->node());
}

// SyntaxNode

const Signature NODE_TEXT{"text", {}, 0, 0};
// These argument-free signatures are what no_arguments checks a call against, so a stray argument
// is reported under the method's own name.
const Signature NODE_TOKEN_RANGE{"token_range", {}, 0, 0};
const Signature NODE_CHILD_INDICES{"child_indices", {}, 0, 0};
const Signature NODE_DESCENDANT_RANGE{"descendant_range", {}, 0, 0};
const Signature NODE_AS_OPERATION{"as_operation", {}, 0, 0};

PyObject* node_kind(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    const NodeValue& v = native<NodeValue>(self);
    return py_str(representation::syntax_kind_name(tree_of(v.file).node(v.node).kind));
  });
}

// Gives None for a node without a text range, whereas node_text gives empty bytes for the same
// node.
PyObject* node_range_get(PyObject* self, void*) {
  return guarded([&] {
    const NodeValue& v = native<NodeValue>(self);
    return node_range(*v.file, v.node);
  });
}

PyObject* node_has_error(PyObject* self, void*) {
  return guarded([&] {
    const NodeValue& v = native<NodeValue>(self);
    // The error state is a field stored on the node for its whole subtree, so reading it needs no
    // walk over the descendants.
    return PyBool_FromLong(tree_of(v.file).node(v.node).subtree_error != 0);
  });
}

// Returns the raw source bytes of the node, not a decoded string, so input that is not valid UTF-8
// comes back unchanged.
PyObject* node_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    if (!no_arguments(NODE_TEXT, args, nargs, kwnames)) {
      return nullptr;
    }
    const NodeValue& v = native<NodeValue>(self);
    auto range = tree_of(v.file).text_range(v.node);
    // A node may have no text range at all; callers then still get a bytes object and need no None
    // check.
    if (!range) {
      return py_bytes({});
    }
    return range_bytes(*v.file, range->start, range->end);
  });
}

PyObject* node_token_range(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    if (!no_arguments(NODE_TOKEN_RANGE, args, nargs, kwnames)) {
      return nullptr;
    }
    const NodeValue& v = native<NodeValue>(self);
    const FlatNode& node = tree_of(v.file).node(v.node);
    // The pair is half-open: first token 5 with 3 tokens gives (5, 8), and a node with no tokens
    // gives two equal numbers. The first value is widened to 64 bits before the addition so the
    // sum cannot wrap.
    return py_int_pair(node.first_token, std::uint64_t{node.first_token} + node.token_count);
  });
}

// Returns the ids of the direct children as a packed 32-bit column, in the order the tree yields
// them. The values can be passed to File.node.
PyObject* node_child_indices(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    if (!no_arguments(NODE_CHILD_INDICES, args, nargs, kwnames)) {
      return nullptr;
    }
    const NodeValue& v = native<NodeValue>(self);
    auto children = tree_of(v.file).children(v.node);
    // The column's length is fixed when it is created, so the children are walked twice: once to
    // count and once to fill. Both walks must yield the same number of nodes, which holds because
    // the tree is not changed in between.
    std::size_t count = 0;
    for ([[maybe_unused]] NodeId child : children) {
      ++count;
    }
    // The element type must be the same here and in set_element below. A node without children
    // gives a column of length zero.
    PyObject* column = new_column<std::uint32_t>(count);
    if (column == nullptr) {
      return fetch_error();
    }
    std::size_t index = 0;
    for (NodeId child : children) {
      set_element<std::uint32_t>(column, index++, child.value());
    }
    return column;
  });
}

PyObject* node_descendant_range(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    if (!no_arguments(NODE_DESCENDANT_RANGE, args, nargs, kwnames)) {
      return nullptr;
    }
    const NodeValue& v = native<NodeValue>(self);
    // The pair starts at the node's own id, so the node itself is included. The end is read from
    // the tree as stored: node 4 with a subtree_end of 9 gives (4, 9).
    return py_int_pair(v.node.value(), tree_of(v.file).node(v.node).subtree_end);
  });
}

// Offers the operation view of a node, or None if it is not an operation. This is the reverse of
// operation_syntax, and both keep the same file and node id.
PyObject* node_as_operation(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    if (!no_arguments(NODE_AS_OPERATION, args, nargs, kwnames)) {
      return nullptr;
    }
    const NodeValue& v = native<NodeValue>(self);
    SyntaxKind kind = tree_of(v.file).node(v.node).kind;
    // Two node kinds count as operations, and a new one would have to be added here.
    // make_operation does not check the kind itself, so this test keeps other nodes from being
    // wrapped.
    if (kind != SyntaxKind::Operation && kind != SyntaxKind::DialectOperation) {
      Py_RETURN_NONE;
    }
    return make_operation(v.file, v.node);
  });
}

// No setters are given, so assigning to these attributes from Python fails.
PyGetSetDef NODE_GETSET[] = {
    {"kind", node_kind, nullptr, nullptr, nullptr},
    {"range", node_range_get, nullptr, nullptr, nullptr},
    {"has_error", node_has_error, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef NODE_METHODS[] = {
    {"text", as_method(node_text), FASTCALL, "text($self)\n--\n\n"},
    {"token_range", as_method(node_token_range), FASTCALL, "token_range($self)\n--\n\n"},
    {"child_indices", as_method(node_child_indices), FASTCALL, "child_indices($self)\n--\n\n"},
    {"descendant_range", as_method(node_descendant_range), FASTCALL,
     "descendant_range($self)\n--\n\n"},
    {"as_operation", as_method(node_as_operation), FASTCALL, "as_operation($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The deallocator, the size in NODE_SPEC and the native<NodeValue> calls must agree on the payload
// type, or memory would be misread. The same holds for the slot tables of the other classes below.
PyType_Slot NODE_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<NodeValue>)},
    {Py_tp_getset, NODE_GETSET},
    {Py_tp_methods, NODE_METHODS},
    {0, nullptr},
};

PyType_Spec NODE_SPEC = {"kavrel._kavrel.SyntaxNode", sizeof(NativeObject<NodeValue>), 0,
                         class_flags(), NODE_SLOTS};

// Token

const Signature TOKEN_TEXT{"text", {}, 0, 0};

// Returns the token by value and indexes without a check; File.token has tested the index before
// the handle is made.
lexer::Token token_of(const TokenValue& v) { return tree_of(v.file).tokens()[v.index]; }

PyObject* token_kind(PyObject* self, void*) {
  return guarded(
      [&] { return py_str(lexer::token_kind_name(token_of(native<TokenValue>(self)).kind)); });
}

PyObject* token_range_get(PyObject* self, void*) {
  return guarded([&] {
    // token_of returns a temporary, and binding it to a const reference keeps it alive until the
    // end of this scope. The same applies in token_text.
    const lexer::Token& token = token_of(native<TokenValue>(self));
    return py_int_pair(token.start, token.end);
  });
}

PyObject* token_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    if (!no_arguments(TOKEN_TEXT, args, nargs, kwnames)) {
      return nullptr;
    }
    const TokenValue& v = native<TokenValue>(self);
    const lexer::Token& token = token_of(v);
    // Takes the bytes between the token's own offsets, the same ones that the `range` attribute
    // reports.
    return range_bytes(*v.file, token.start, token.end);
  });
}

PyGetSetDef TOKEN_GETSET[] = {
    {"kind", token_kind, nullptr, nullptr, nullptr},
    {"range", token_range_get, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef TOKEN_METHODS[] = {
    {"text", as_method(token_text), FASTCALL, "text($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot TOKEN_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<TokenValue>)},
    {Py_tp_getset, TOKEN_GETSET},
    {Py_tp_methods, TOKEN_METHODS},
    {0, nullptr},
};

PyType_Spec TOKEN_SPEC = {"kavrel._kavrel.Token", sizeof(NativeObject<TokenValue>), 0,
                          class_flags(), TOKEN_SLOTS};

// Operation

const Signature OPERATION_SYNTAX{"syntax", {}, 0, 0};
const Signature OPERATION_TEXT{"text", {}, 0, 0};
const Signature OPERATION_ATTRIBUTES{"attributes", {}, 0, 0};
const Signature OPERATION_PROPERTIES{"properties", {}, 0, 0};
const Signature OPERATION_TRAILING_LOCATION{"trailing_location", {}, 0, 0};

// Builds the typed operation view anew for each call from the stored tree and node id. It does not
// check the node's kind, so the handle must have been made for an operation node.
parser::syntax::OperationSyntax view_of(const OperationValue& v) {
  return {tree_of(v.file), v.node};
}

// Uses the same helper as SyntaxNode.range, so an operation and its syntax node report the same
// range, including None.
PyObject* operation_range(PyObject* self, void*) {
  return guarded([&] {
    const OperationValue& v = native<OperationValue>(self);
    return node_range(*v.file, v.node);
  });
}

PyObject* operation_has_error(PyObject* self, void*) {
  return guarded([&] {
    const OperationValue& v = native<OperationValue>(self);
    return PyBool_FromLong(tree_of(v.file).node(v.node).subtree_error != 0);
  });
}

// Gives access to the general node interface, such as children and token range, which Operation
// does not repeat.
PyObject* operation_syntax(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    if (!no_arguments(OPERATION_SYNTAX, args, nargs, kwnames)) {
      return nullptr;
    }
    const OperationValue& v = native<OperationValue>(self);
    return make_syntax_node(v.file, v.node);
  });
}

PyObject* operation_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    if (!no_arguments(OPERATION_TEXT, args, nargs, kwnames)) {
      return nullptr;
    }
    const OperationValue& v = native<OperationValue>(self);
    // Follows the same rule as node_text: no range gives empty bytes, so `text` agrees between an
    // operation and its syntax node.
    auto range = tree_of(v.file).text_range(v.node);
    if (!range) {
      return py_bytes({});
    }
    return range_bytes(*v.file, range->start, range->end);
  });
}

// The three lookups from here on differ only in which part they ask the view for. None means the
// view found no such part and is not an error.
PyObject* operation_attributes(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    if (!no_arguments(OPERATION_ATTRIBUTES, args, nargs, kwnames)) {
      return nullptr;
    }
    const OperationValue& v = native<OperationValue>(self);
    return optional_child(v.file, view_of(v).attributes());
  });
}

PyObject* operation_properties(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    if (!no_arguments(OPERATION_PROPERTIES, args, nargs, kwnames)) {
      return nullptr;
    }
    const OperationValue& v = native<OperationValue>(self);
    return optional_child(v.file, view_of(v).properties());
  });
}

PyObject* operation_trailing_location(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    if (!no_arguments(OPERATION_TRAILING_LOCATION, args, nargs, kwnames)) {
      return nullptr;
    }
    const OperationValue& v = native<OperationValue>(self);
    return optional_child(v.file, view_of(v).trailing_location());
  });
}

PyGetSetDef OPERATION_GETSET[] = {
    {"range", operation_range, nullptr, nullptr, nullptr},
    {"has_error", operation_has_error, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef OPERATION_METHODS[] = {
    {"syntax", as_method(operation_syntax), FASTCALL, "syntax($self)\n--\n\n"},
    {"text", as_method(operation_text), FASTCALL, "text($self)\n--\n\n"},
    {"attributes", as_method(operation_attributes), FASTCALL, "attributes($self)\n--\n\n"},
    {"properties", as_method(operation_properties), FASTCALL, "properties($self)\n--\n\n"},
    {"trailing_location", as_method(operation_trailing_location), FASTCALL,
     "trailing_location($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot OPERATION_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<OperationValue>)},
    {Py_tp_getset, OPERATION_GETSET},
    {Py_tp_methods, OPERATION_METHODS},
    {0, nullptr},
};

PyType_Spec OPERATION_SPEC = {"kavrel._kavrel.Operation", sizeof(NativeObject<OperationValue>), 0,
                              class_flags(), OPERATION_SLOTS};

// Diagnostic

PyObject* diagnostic_kind(PyObject* self, void*) {
  return guarded([&] { return py_str(native<DiagnosticValue>(self).kind); });
}

// Reports the stored offsets as they are, without comparing them to a text length. Unlike a node's
// range, the result is a pair even when start and end are equal.
PyObject* diagnostic_range(PyObject* self, void*) {
  return guarded([&] {
    const DiagnosticValue& v = native<DiagnosticValue>(self);
    return py_int_pair(v.start, v.end);
  });
}

PyObject* diagnostic_message(PyObject* self, void*) {
  return guarded([&] { return py_str(native<DiagnosticValue>(self).message); });
}

PyGetSetDef DIAGNOSTIC_GETSET[] = {
    {"kind", diagnostic_kind, nullptr, nullptr, nullptr},
    {"range", diagnostic_range, nullptr, nullptr, nullptr},
    {"message", diagnostic_message, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// There is no method table, because a diagnostic offers attributes only.
PyType_Slot DIAGNOSTIC_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<DiagnosticValue>)},
    {Py_tp_getset, DIAGNOSTIC_GETSET},
    {0, nullptr},
};

PyType_Spec DIAGNOSTIC_SPEC = {"kavrel._kavrel.Diagnostic", sizeof(NativeObject<DiagnosticValue>),
                               0, class_flags(), DIAGNOSTIC_SLOTS};

// One cell per class holds its type object, which the functions below share between module
// registration and the make_ functions.
TypeCell NODE_TYPE;
TypeCell TOKEN_TYPE;
TypeCell OPERATION_TYPE;
TypeCell DIAGNOSTIC_TYPE;

}  // namespace

// The make_ functions fetch their type through these accessors, so a handle can be created without
// the class having been registered first.
PyTypeObject* syntax_node_type() {
  return NODE_TYPE.get([] { return PyType_FromSpec(&NODE_SPEC); });
}
PyTypeObject* token_type() {
  return TOKEN_TYPE.get([] { return PyType_FromSpec(&TOKEN_SPEC); });
}
PyTypeObject* operation_type() {
  return OPERATION_TYPE.get([] { return PyType_FromSpec(&OPERATION_SPEC); });
}
PyTypeObject* diagnostic_type() {
  return DIAGNOSTIC_TYPE.get([] { return PyType_FromSpec(&DIAGNOSTIC_SPEC); });
}

// Copies the shared file into the handle, which keeps the tree and source alive even after the
// Python File object is gone. The id must come from this same file, because nothing here ties the
// two together.
PyObject* make_syntax_node(const SharedParsedFile& file, NodeId node) {
  return make_native<NodeValue>(syntax_node_type(), NodeValue{file, node});
}
// Takes a position in the tree's token sequence, not a byte offset, and the caller must already
// have checked it.
PyObject* make_token(const SharedParsedFile& file, std::uint64_t index) {
  return make_native<TokenValue>(token_type(), TokenValue{file, index});
}
// The caller vouches that the node is an operation: node_as_operation tests its kind, and
// File.operation takes it from the operation list.
PyObject* make_operation(const SharedParsedFile& file, NodeId node) {
  return make_native<OperationValue>(operation_type(), OperationValue{file, node});
}
// Takes the value by move, since the strings in it were built for this one object.
PyObject* make_diagnostic(DiagnosticValue value) {
  return make_native<DiagnosticValue>(diagnostic_type(), std::move(value));
}

// Cuts a byte range out of the source, giving empty bytes for a reversed or overlong range instead
// of raising an error. In a 10-byte file, 2..5 gives three bytes and 8..12 gives none, not the two
// that exist.
PyObject* range_bytes(const parser::ParsedFile& file, std::uint64_t start, std::uint64_t end) {
  std::string_view text = file.source.text();
  // Testing the order first keeps `end - start` from wrapping, and together the tests ensure that
  // substr gets a start within the text and does not throw.
  if (end < start || end > text.size()) {
    return py_bytes({});
  }
  return py_bytes(text.substr(start, end - start));
}

// Returns byte offsets as a half-open pair. The None case is kept apart from an empty range, so
// Python code can tell a node without a position from one of zero length.
PyObject* node_range(const parser::ParsedFile& file, NodeId node) {
  auto range = file.syntax.tree->text_range(node);
  if (!range) {
    Py_RETURN_NONE;
  }
  return py_int_pair(range->start, range->end);
}

}  // namespace kavrel::python
