#pragma once
// Registration of the module's classes, exception types and functions.
//
// The module's sources are grouped by area, each in its own folder:
//   binding/   the binding layer every class uses: argument parsing, pending
//              errors and exception types, references, the interpreter-lock
//              guard, native instance layouts, value constructors, file I/O
//   syntax/    the parse functions, File and its handles and packed tables
//   registry/  DialectRegistry, its loaders and the registry kinds
//   query/     the query classes, predicates and query functions, and
//              Document.query
//   document/  Document and the shared core document behind its lock, the
//              lowering of a File, and the result records
//   handles/   the handles and views of semantic documents, their structure
//              queries and the packed operation table
//   edit/      edit transactions (SemanticEdit) and their inputs
//              (OperationSpec, AttributeSpecHandle)
// The Python tests' hooks into documents are a module of their own,
// kavrel._kavrel_testing (../testing/), built only with the C++ tests and
// never installed.
// Includes name files by their path from this folder ("binding/args.hpp").

#include <Python.h>

#include "binding/py_ref.hpp"

namespace kavrel::python {

// Adds names to the module being initialised and lists each, in order, in
// the module's `__all__`.
class Registrar {
 public:
  explicit Registrar(PyObject* module) : module_(module) {}

  // Sets `object` (a new reference, always consumed) as attribute `name`.
  // False with an exception set on failure.
  bool add(const char* name, PyObject* object);
  // Registers a class under its `__name__`; a null type (creation failed,
  // exception set) fails the registration.
  bool add_type(PyTypeObject* type);
  // Registers a built-in function of this module under `def->ml_name`; the
  // definition must live for the process.
  bool add_function(PyMethodDef* def);
  // Sets `object` (a new reference, always consumed) as attribute `name`
  // without listing it in `__all__`: a second name of something registered.
  bool add_unlisted(const char* name, PyObject* object);

 private:
  PyObject* module_;
  PyRef all_;
};

// The groups of the module body, in registration order.
bool register_syntax_classes(Registrar& registrar);
bool register_registry_classes(Registrar& registrar);
bool register_document_classes(Registrar& registrar);
bool register_edit_classes(Registrar& registrar);
bool register_handle_classes(Registrar& registrar);
bool register_exception_types(Registrar& registrar);
bool register_parse_functions(Registrar& registrar);

}  // namespace kavrel::python
