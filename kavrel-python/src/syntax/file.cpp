// File: one parsed input, with access to its tree, its diagnostics, line and
// column numbers, the input bytes and the packed tables.

#include <algorithm>
#include <format>
#include <vector>

#include "binding/args.hpp"
#include "binding/errors.hpp"
#include "binding/file_io.hpp"
#include "binding/gil.hpp"
#include "binding/native_type.hpp"
#include "binding/py_ref.hpp"
#include "binding/python_values.hpp"
#include "document/file_lowering.hpp"
#include "lexer/token.hpp"
#include "lib.hpp"
#include "parser/parse_diagnostic.hpp"
#include "representation/syntax_views.hpp"
#include "syntax/syntax.hpp"

namespace kavrel::python {
namespace {

using parser::ParseDiagnostic;
using parser::ParseDiagnosticKind;
using representation::NodeId;

// Backs the Python File class. Getters and methods unwrap a FileValue from the Python object and
// read the parsed file it shares, then either answer directly with counts, positions or bytes, or
// pass the shared file on to a node, token, operation or table object. Counts and index lookups
// read the same sequences, so an index below a count is one the matching lookup accepts. Lowering
// and writing to disk also start here, the write with the interpreter lock released. The helper
// below dereferences the tree pointer unchecked, so a FileValue must hold a file with a tree.
const representation::SyntaxTree& tree_of(const FileValue& v) { return *v.file->syntax.tree; }

// Returns a reference rather than a copy, so the FileValue's file must stay alive for as long as
// the list is used.
const std::vector<NodeId>& operation_ids(const FileValue& v) {
  return file_operation_ids(tree_of(v));
}

// The root is addressed by the tree's fixed ROOT id, so unlike node(index) it needs no range check
// here.
PyObject* file_root(PyObject* self, void*) {
  return guarded([&] { return make_syntax_node(native<FileValue>(self).file, representation::SyntaxTree::ROOT); });
}

PyObject* file_node_count(PyObject* self, void*) {
  return guarded([&] { return py_int(tree_of(native<FileValue>(self)).node_count()); });
}

PyObject* file_token_count(PyObject* self, void*) {
  return guarded([&] { return py_int(tree_of(native<FileValue>(self)).tokens().size()); });
}

// Counts the list that operation(index) indexes, which comes from the file's operations view and
// not from a scan over node kinds.
PyObject* file_operation_count(PyObject* self, void*) {
  return guarded([&] { return py_int(operation_ids(native<FileValue>(self)).size()); });
}

// The source slice that a parser diagnostic names, decoded lossily.
PyRef diagnostic_name(const parser::ParsedFile& file, source::TextRange range) {
  // Both tests must pass before the slice is taken: the first keeps `end - start` from wrapping,
  // and together they keep `start` inside the text. With 10 bytes of text, 4..7 gives three bytes,
  // while 7..4 and 8..11 give an empty string.
  std::string_view text = file.source.text();
  if (range.end < range.start || range.end > text.size()) {
    return PyRef::steal(py_str({}));
  }
  return PyRef::steal(py_str_lossy(text.substr(range.start, range.end - range.start)));
}

// Builds the message as a new Python string, or returns nullptr if the operation name could not be
// decoded. Names are cut from the source through diagnostic_name, so the diagnostic's offsets must
// belong to this same file.
PyObject* parser_message(const parser::ParsedFile& file, const ParseDiagnostic& diagnostic) {
  switch (diagnostic.kind.tag()) {
    case ParseDiagnosticKind::Tag::Syntax:
      // The text depends on the limits this file was parsed with, which is why the file's own
      // limits are passed along with the limit recorded in the diagnostic.
      return py_str(parser::syntax_message(diagnostic.kind.syntax_limit(),
                                           parser::grammar_limits(file.limits)));
    case ParseDiagnosticKind::Tag::UnknownCustomOperation: {
      PyRef name = diagnostic_name(file, diagnostic.range);
      if (!name) {
        return nullptr;
      }
      // An empty or unusable range leaves no name to show, so the message drops the quoted part
      // instead of printing empty backquotes.
      if (PyUnicode_GET_LENGTH(name.get()) == 0) {
        return py_str("unknown custom operation");
      }
      return PyUnicode_FromFormat("unknown custom operation `%U`", name.get());
    }
    case ParseDiagnosticKind::Tag::ShapeMismatch: {
      // The name to quote lies in the related range when there is one; the diagnostic's own range
      // is the fallback. The reported position still comes from the own range, set in
      // file_diagnostics.
      PyRef name = diagnostic_name(file, diagnostic.related.value_or(diagnostic.range));
      if (!name) {
        return nullptr;
      }
      // The `%s` format below needs a NUL-terminated string, so the shape name is copied into a
      // std::string that lives until the message is built.
      std::string shape(dialect::operation_shape_name(diagnostic.kind.shape()));
      return PyUnicode_FromFormat("custom operation `%U` does not match registered shape `%s`",
                                  name.get(), shape.c_str());
    }
    case ParseDiagnosticKind::Tag::FormatMismatch: {
      PyRef name = diagnostic_name(file, diagnostic.related.value_or(diagnostic.range));
      if (!name) {
        return nullptr;
      }
      return PyUnicode_FromFormat("custom operation `%U` does not match its registered format",
                                  name.get());
    }
    case ParseDiagnosticKind::Tag::ProgressLimit:
      return py_str("parser recovery made no progress");
    case ParseDiagnosticKind::Tag::DepthLimit:
      return py_str(parser::depth_limit_message(diagnostic.kind.depth_bound()));
  }
  // Reached only when the tag matches none of the cases above, since each of them returns.
  return py_str("invalid syntax");
}

// Gives the stable dotted code that Python sees as a diagnostic's `kind`. The `parser.` prefix
// keeps these apart from the `lexer.` codes made in file_diagnostics. A tag outside the listed
// cases falls back to the general syntax code, in line with parser_message.
std::string_view parser_code(ParseDiagnosticKind kind) {
  switch (kind.tag()) {
    case ParseDiagnosticKind::Tag::Syntax:
      return "parser.Syntax";
    case ParseDiagnosticKind::Tag::UnknownCustomOperation:
      return "parser.UnknownCustomOperation";
    case ParseDiagnosticKind::Tag::ShapeMismatch:
      return "parser.ShapeMismatch";
    case ParseDiagnosticKind::Tag::FormatMismatch:
      return "parser.FormatMismatch";
    case ParseDiagnosticKind::Tag::ProgressLimit:
      return "parser.ProgressLimit";
    case ParseDiagnosticKind::Tag::DepthLimit:
      return "parser.DepthLimit";
  }
  return "parser.Syntax";
}

// Builds a fresh list on each access, with the lexer findings first and the parser findings after
// them. The two groups are not merged by position, so offsets can step back where the parser part
// begins.
PyObject* file_diagnostics(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    const parser::ParsedFile& file = *native<FileValue>(self).file;
    const auto& lexed = file.syntax.lexer_diagnostics;
    const auto& parsed = file.syntax.diagnostics;
    // The list is created at its final size, and its slots stay null until filled. With 2 lexer
    // and 3 parser findings, the loops fill slots 0-1 and 2-4. On an early return the PyRef drops
    // the partly filled list, which CPython handles, and the list reaches Python only after the
    // last slot is set.
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(lexed.size() + parsed.size())));
    if (!list) {
      return fetch_error();
    }
    Py_ssize_t index = 0;
    for (const lexer::Diagnostic& d : lexed) {
      PyObject* item = make_diagnostic(DiagnosticValue{
          .kind = std::format("lexer.{}", lexer::diagnostic_kind_name(d.kind)),
          .start = d.start,
          .end = d.end,
          .message = std::string(lexer::diagnostic_message(d.kind)),
      });
      if (item == nullptr) {
        return fetch_error();
      }
      // PyList_SET_ITEM takes over the reference to `item`, so it must not be released here as
      // well.
      PyList_SET_ITEM(list.get(), index++, item);
    }
    // `index` carries on from the lexer loop, so these items land directly behind the lexer ones.
    for (const ParseDiagnostic& d : parsed) {
      PyRef message = PyRef::steal(parser_message(file, d));
      Py_ssize_t size = 0;
      // One null test covers two failures: the message could not be built, or it could not be
      // encoded as UTF-8.
      const char* text = message ? PyUnicode_AsUTF8AndSize(message.get(), &size) : nullptr;
      if (text == nullptr) {
        return fetch_error();
      }
      // The UTF-8 buffer belongs to `message`, which dies at the end of this iteration, so the
      // text is copied into the value. Passing the size keeps the whole text even if it contains a
      // NUL character.
      PyObject* item = make_diagnostic(DiagnosticValue{
          .kind = std::string(parser_code(d.kind)),
          .start = d.range.start,
          .end = d.range.end,
          .message = std::string(text, static_cast<std::size_t>(size)),
      });
      if (item == nullptr) {
        return fetch_error();
      }
      PyList_SET_ITEM(list.get(), index++, item);
    }
    return list.release();
  });
}

// The parameter names here match those in the docstrings of FILE_METHODS and must change together
// with them. The two lowering methods have no entry because they hand their raw arguments to
// lower_file.
const Signature FILE_NODE{"node", {"index"}, 1, 1};
const Signature FILE_TOKEN{"token", {"index"}, 1, 1};
const Signature FILE_OPERATION{"operation", {"index"}, 1, 1};
const Signature FILE_LINE_COLUMN{"line_column", {"offset"}, 1, 1};
const Signature FILE_ORIGINAL_BYTES{"original_bytes", {}, 0, 0};
const Signature FILE_WRITE_ORIGINAL{"write_original", {"path"}, 1, 1};
const Signature FILE_SYNTAX_TABLE{"syntax_table", {}, 0, 0};
const Signature FILE_OPERATION_TABLE{"operation_table", {}, 0, 0};

PyObject* file_node(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // The explicit return type is needed because the body returns both `nullptr` and `PyObject*`,
  // which a lambda cannot deduce to one type.
  return guarded([&]() -> PyObject* {
    auto index = index_argument(FILE_NODE, args, nargs, kwnames);
    if (!index) {
      return nullptr;
    }
    const FileValue& v = native<FileValue>(self);
    // The range check has to come before the cast to 32 bits below. Otherwise an index too large
    // for 32 bits would wrap and silently select another node.
    if (*index >= tree_of(v).node_count()) {
      PyErr_SetString(PyExc_IndexError, std::format("node index out of range: {}", *index).c_str());
      return nullptr;
    }
    return make_syntax_node(v.file, NodeId(static_cast<std::uint32_t>(*index)));
  });
}

PyObject* file_token(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    auto index = index_argument(FILE_TOKEN, args, nargs, kwnames);
    if (!index) {
      return nullptr;
    }
    const FileValue& v = native<FileValue>(self);
    if (*index >= tree_of(v).tokens().size()) {
      PyErr_SetString(PyExc_IndexError,
                      std::format("token index out of range: {}", *index).c_str());
      return nullptr;
    }
    // The index is passed on at full width, and the Token getters use it without checking it
    // again, so the test above is what keeps them in range.
    return make_token(v.file, *index);
  });
}

PyObject* file_operation(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    auto index = index_argument(FILE_OPERATION, args, nargs, kwnames);
    if (!index) {
      return nullptr;
    }
    const FileValue& v = native<FileValue>(self);
    const std::vector<NodeId>& ids = operation_ids(v);
    if (*index >= ids.size()) {
      PyErr_SetString(PyExc_IndexError,
                      std::format("operation index out of range: {}", *index).c_str());
      return nullptr;
    }
    // `index` counts operations, whereas the handle stores a node id, so the list translates one
    // into the other. If the list is {2, 9}, operation(1) wraps node 9.
    return make_operation(v.file, ids[*index]);
  });
}

// Finds the line by binary search in the table of line starts, then decodes the text from that
// start up to the offset and counts its characters for the column.
PyObject* file_line_column(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(FILE_LINE_COLUMN, args, nargs, kwnames)) {
      return nullptr;
    }
    std::optional<std::uint32_t> offset = to_u32(parsed[0], "offset");
    if (!offset) {
      return nullptr;
    }
    const source::Source& source = native<FileValue>(self).file->source;
    // An offset equal to the length is accepted, so the end of the file has a position too, even
    // in an empty file.
    if (*offset > source.length()) {
      return raise(value_error(
          std::format("byte offset {} exceeds file length {}", *offset, source.length())));
    }
    const std::vector<std::uint32_t>& starts = source.line_starts();
    auto after = std::upper_bound(starts.begin(), starts.end(), *offset);
    auto line = static_cast<std::size_t>(after - starts.begin());
    std::uint32_t line_start = starts[line - 1];
    PyRef prefix =
        PyRef::steal(py_str_lossy(source.text().substr(line_start, *offset - line_start)));
    if (!prefix) {
      return nullptr;
    }
    // The prefix stops before the offset, so its character count is a zero-based column and one is
    // added. A two-byte character ahead of the offset counts once.
    return py_int_pair(line, static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(prefix.get())) + 1);
  });
}

PyObject* file_original_bytes(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(FILE_ORIGINAL_BYTES, args, nargs, kwnames)) {
      return nullptr;
    }
    return py_bytes(native<FileValue>(self).file->source.text());
  });
}

PyObject* file_write_original(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(FILE_WRITE_ORIGINAL, args, nargs, kwnames)) {
      return nullptr;
    }
    // The path becomes a C++ string while the interpreter lock is still held, because the write
    // below must not touch Python objects.
    std::optional<std::string> path = to_path(parsed[0], "path");
    if (!path) {
      return nullptr;
    }
    // The shared file keeps the bytes alive while the lock is released.
    SharedParsedFile file = native<FileValue>(self).file;
    auto written = without_gil([&] { return write_whole_file(*path, file->source.text()); });
    if (!written) {
      // The Python exception is raised only after without_gil has returned, since setting it
      // requires the lock.
      return raise(about_path(std::move(written.error()), *path));
    }
    Py_RETURN_NONE;
  });
}

PyObject* file_syntax_table(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(FILE_SYNTAX_TABLE, args, nargs, kwnames)) {
      return nullptr;
    }
    return make_syntax_table(*native<FileValue>(self).file);
  });
}

PyObject* file_operation_table(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(FILE_OPERATION_TABLE, args, nargs, kwnames)) {
      return nullptr;
    }
    return make_syntax_operation_table(*native<FileValue>(self).file);
  });
}

// Differs from lower_best_effort only in the flag given to lower_file, which also receives the
// unparsed arguments.
PyObject* file_lower_strict(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return guarded([&] { return lower_file(native<FileValue>(self), false, args, nargs, kwnames); });
}

PyObject* file_lower_best_effort(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  return guarded([&] { return lower_file(native<FileValue>(self), true, args, nargs, kwnames); });
}

// The null setters make these attributes read-only, and the all-null entry ends the table.
PyGetSetDef FILE_GETSET[] = {
    {"root", file_root, nullptr, nullptr, nullptr},
    {"node_count", file_node_count, nullptr, nullptr, nullptr},
    {"token_count", file_token_count, nullptr, nullptr, nullptr},
    {"operation_count", file_operation_count, nullptr, nullptr, nullptr},
    {"diagnostics", file_diagnostics, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// CPython reads the part of each docstring before `--` as the text signature for introspection, so
// that layout must be kept.
PyMethodDef FILE_METHODS[] = {
    {"node", as_method(file_node), FASTCALL, "node($self, index)\n--\n\n"},
    {"token", as_method(file_token), FASTCALL, "token($self, index)\n--\n\n"},
    {"operation", as_method(file_operation), FASTCALL, "operation($self, index)\n--\n\n"},
    {"line_column", as_method(file_line_column), FASTCALL,
     "line_column($self, offset)\n--\n\n"
     "Converts a byte offset into a one-based `(line, column)` pair.\n"
     "\n"
     "Columns count Unicode characters after replacing invalid UTF-8, so this\n"
     "also works for files parsed with `parse_bytes`."},
    {"original_bytes", as_method(file_original_bytes), FASTCALL, "original_bytes($self)\n--\n\n"},
    {"write_original", as_method(file_write_original), FASTCALL,
     "write_original($self, path)\n--\n\n"
     "Writes the input bytes to `path`.\n\n" KAVREL_FILE_REPLACEMENT_DOC},
    {"syntax_table", as_method(file_syntax_table), FASTCALL, "syntax_table($self)\n--\n\n"},
    {"operation_table", as_method(file_operation_table), FASTCALL,
     "operation_table($self)\n--\n\n"},
    {"lower_strict", as_method(file_lower_strict), FASTCALL,
     "lower_strict($self, retention=None)\n--\n\n"},
    {"lower_best_effort", as_method(file_lower_best_effort), FASTCALL,
     "lower_best_effort($self, retention=None)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The payload type of the deallocator must be the one that FILE_SPEC uses for the object size and
// that the getters unwrap.
PyType_Slot FILE_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<FileValue>)},
    {Py_tp_getset, FILE_GETSET},
    {Py_tp_methods, FILE_METHODS},
    {0, nullptr},
};

// PyType_FromSpec splits the name at its last dot: `kavrel._kavrel` becomes the module and `File`
// the class name.
PyType_Spec FILE_SPEC = {"kavrel._kavrel.File", sizeof(NativeObject<FileValue>), 0, class_flags(),
                         FILE_SLOTS};

TypeCell FILE_TYPE;

}  // namespace

// PyType_FromSpec needs a running interpreter, so creation sits in a factory passed to the cell
// rather than in a static initializer.
PyTypeObject* file_type() {
  return FILE_TYPE.get([] { return PyType_FromSpec(&FILE_SPEC); });
}

// The lambda is a builder handed to the tree, which returns the list by reference. It records node
// ids in the order in which the file view yields its operations, and that order defines the index
// used by operation(index).
const std::vector<NodeId>& file_operation_ids(const representation::SyntaxTree& tree) {
  return tree.operation_ids([](const representation::SyntaxTree& of) {
    std::vector<NodeId> ids;
    for (const auto& operation : parser::syntax::FileSyntax(of).operations()) {
      ids.push_back(operation.node());
    }
    return ids;
  });
}

// Takes both arguments by value and moves them into the new object, so a caller that wants to keep
// its own share must pass a copy.
PyObject* make_file(SharedParsedFile file, RegistryKind registry) {
  return make_native<FileValue>(file_type(), FileValue{std::move(file), std::move(registry)});
}

// The chain stops at the first class that fails to register and returns false, leaving the ones
// before it already added.
bool register_syntax_classes(Registrar& registrar) {
  return registrar.add_type(diagnostic_type()) && registrar.add_type(syntax_table_type()) &&
         registrar.add_type(syntax_operation_table_type()) &&
         registrar.add_type(syntax_node_type()) && registrar.add_type(token_type()) &&
         registrar.add_type(operation_type()) && registrar.add_type(file_type());
}

}  // namespace kavrel::python
