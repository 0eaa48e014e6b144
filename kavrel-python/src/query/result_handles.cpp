// Query outputs of operations, types and attributes become the same handle
// and view objects the document's own accessors return: a SemanticOperation
// holding the id, and document-backed SemanticType and SemanticAttribute
// views (the attribute with the name it was asked for and an empty
// spelling cache), each with a new shared reference to the document.

#include "query/result_handles.hpp"

#include "handles/handles.hpp"

namespace kavrel::python {

PyObject* operation_result(const SharedDocumentRef& document, semantic::OperationId id) {
  return make_operation_handle(document, id);
}

PyObject* type_result(const SharedDocumentRef& document, semantic::TypeId id) {
  return make_type_view(document, id);
}

PyObject* attribute_result(const SharedDocumentRef& document, const std::string& name,
                           semantic::AttributeId id) {
  return make_attribute_view(document, id, name);
}

}  // namespace kavrel::python
