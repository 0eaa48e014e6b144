// Registration of the handle and view classes, after the document classes.

#include "handles/handles.hpp"
#include "lib.hpp"

namespace kavrel::python {

// The use record first, then the handles from the outside in (operation,
// region, block, value), then the views.
bool register_handle_classes(Registrar& registrar) {
  return registrar.add_type(semantic_use_type()) && registrar.add_type(semantic_operation_type()) &&
         registrar.add_type(semantic_region_type()) && registrar.add_type(semantic_block_type()) &&
         registrar.add_type(semantic_value_type()) && registrar.add_type(semantic_type_type()) &&
         registrar.add_type(semantic_attribute_type());
}

}  // namespace kavrel::python
