// Registration of the handle and view classes, after the document classes.

#include "handles/handles.hpp"
#include "lib.hpp"

namespace kavrel::python {

bool register_handle_classes(Registrar& registrar) {
  return registrar.add_type(semantic_operation_type()) &&
         registrar.add_type(semantic_block_type()) &&
         registrar.add_type(semantic_region_type()) &&
         registrar.add_type(semantic_value_type()) && registrar.add_type(semantic_type_type()) &&
         registrar.add_type(semantic_attribute_type()) && registrar.add_type(semantic_use_type());
}

}  // namespace kavrel::python
