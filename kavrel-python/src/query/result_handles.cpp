// Query outputs of operations, types and attributes become the document's
// handle and view objects (SemanticOperation, SemanticType,
// SemanticAttribute). Until those classes exist, such an output is refused
// instead of being returned in another form that callers would come to rely
// on.

#include "query/result_handles.hpp"

namespace kavrel::python {
namespace {

PyObject* not_available(const char* kind) {
  PyErr_Format(PyExc_NotImplementedError, "query results of %s handles are not available yet",
               kind);
  return nullptr;
}

}  // namespace

PyObject* operation_result(const SharedDocumentRef&, semantic::OperationId) {
  return not_available("operation");
}

PyObject* type_result(const SharedDocumentRef&, semantic::TypeId) { return not_available("type"); }

PyObject* attribute_result(const SharedDocumentRef&, const std::string&, semantic::AttributeId) {
  return not_available("attribute");
}

}  // namespace kavrel::python
