// OperationSpec and AttributeSpecHandle: the inputs of an edit, converted
// from handles and views when the caller builds them. Whether they make a
// valid operation or attribute is decided when the edit commits.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/edit_errors.hpp"
#include "binding/python_values.hpp"
#include "edit/edit.hpp"
#include "printer/canonical_spelling.hpp"

namespace kavrel::python {

// Picks between the two kinds of view by whether `view.value` is set. A detached view carries its
// value and needs only a spelling, which is printed against `document`. Any other view must have
// an `id`, since it is dereferenced without a check and looked up in the document. Neither path
// checks that the view belongs to `document`; build_spec does that through check_spec_documents
// before it calls here.
Pending<semantic::TypeSpec> type_spec(const semantic::Document& document, const TypeView& view) {
  if (view.value) {
    auto printed = printer::canonical_type_spelling(document, *view.value);
    if (!printed) {
      return std::unexpected(value_error(printer::to_string(printed.error())));
    }
    return semantic::TypeSpec{*view.value, std::move(*printed)};
  }
  const semantic::TypeValue* value = document.type_value(*view.id);
  auto spelling = document.type_spelling(*view.id);
  // The value and the spelling are looked up separately, and if either is missing the whole entry
  // counts as stale, so a TypeSpec never carries one without the other.
  if (value == nullptr || !spelling) {
    return std::unexpected(stale_handle_error("type"));
  }
  // Copies both the value and the spelling, so the spec stays usable after the caller gives up the
  // read lock and the document changes.
  return semantic::TypeSpec{*value, std::string(*spelling)};
}

namespace {

// The arguments of a constructor call as the fast-call form the argument
// parser reads: the positional items followed by the keyword values, and
// the keyword names.
class ConstructorCall {
 public:
  // Flattens both containers into one array. `AttributeSpecHandle(view, name="x")` gives `values_`
  // = [view, "x"], `nargs_` = 1 and `names_` = ("name",), so the keyword value at `nargs_ + i`
  // belongs to the name at `i`. The pointers in `values_` are borrowed, so `args` and `kwargs`
  // must outlive this object.
  ConstructorCall(PyObject* args, PyObject* kwargs) {
    const Py_ssize_t count = PyTuple_GET_SIZE(args);
    for (Py_ssize_t i = 0; i < count; ++i) {
      values_.push_back(PyTuple_GET_ITEM(args, i));
    }
    nargs_ = count;
    // With no keywords `names_` stays null, and parse passes that on as the absence of keyword
    // names.
    if (kwargs != nullptr && PyDict_GET_SIZE(kwargs) > 0) {
      names_ = PyRef::steal(PyTuple_New(PyDict_GET_SIZE(kwargs)));
      // A constructor can't return an error, so a failed tuple allocation is remembered here and
      // reported by parse, with the exception from PyTuple_New still set.
      failed_ = !names_;
      PyObject* key = nullptr;
      PyObject* value = nullptr;
      Py_ssize_t position = 0;
      Py_ssize_t index = 0;
      while (names_ && PyDict_Next(kwargs, &position, &key, &value)) {
        // PyDict_Next lends the key while PyTuple_SET_ITEM steals a reference, so the tuple needs
        // a new one. Name and value are appended in the same step, which keeps them paired.
        PyTuple_SET_ITEM(names_.get(), index++, Py_NewRef(key));
        values_.push_back(value);
      }
    }
  }

  // False with an exception set when the arguments do not match.
  bool parse(const Signature& signature, Arguments& arguments) const {
    if (failed_) {
      return false;
    }
    return arguments.parse(signature, values_.data(), nargs_, names_.get());
  }

 private:
  std::vector<PyObject*> values_;
  Py_ssize_t nargs_ = 0;
  PyRef names_;
  bool failed_ = false;
};

// ---- AttributeSpecHandle ------------------------------------------------------

const Signature ATTRIBUTE_SPEC{"AttributeSpecHandle", {"attribute", "name"}, 2, 1};

// Checks the view, then the name, and only then clones the attribute's value and spelling. The new
// handle keeps the view's document, which build_spec later compares with the document of the
// function type.
PyObject* attribute_spec_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    Arguments arguments;
    if (!ConstructorCall(args, kwargs).parse(ATTRIBUTE_SPEC, arguments)) {
      return nullptr;
    }
    PyTypeObject* view_type = semantic_attribute_type();
    // Must come before the type comparison: against a null type every argument would fail, and the
    // cast error would replace the exception that explains why the type couldn't be created.
    if (view_type == nullptr) {
      return nullptr;
    }
    // Compares the exact type, so an instance of a subclass is refused too. The
    // `native<AttributeView>` access below relies on this check.
    if (Py_TYPE(arguments[0]) != view_type) {
      raise_cast_error(arguments[0], "attribute", "SemanticAttribute");
      return nullptr;
    }
    std::optional<std::string> name;
    // An omitted name and an explicit None mean the same: use the attribute's own name.
    if (arguments[1] != nullptr && arguments[1] != Py_None) {
      name = to_utf8(arguments[1], "name");
      if (!name) {
        return nullptr;
      }
    }
    const AttributeView& view = native<AttributeView>(arguments[0]);
    auto cloned = attribute_cloned_value_and_spelling(view);
    if (!cloned) {
      return raise(cloned.error());
    }
    // The test is on the optional, not on the text. For a view named "value", leaving out the name
    // gives "value", `name="x"` gives "x", and `name=""` gives an empty name rather than falling
    // back.
    semantic::AttributeSpec spec{std::move(cloned->first), name ? std::move(*name) : view.name,
                                 std::move(cloned->second)};
    return make_native<AttributeSpecValue>(type, AttributeSpecValue{std::move(spec), view.document});
  });
}

PyObject* attribute_spec_name(PyObject* self, void*) {
  return guarded([&] { return py_str(native<AttributeSpecValue>(self).spec.name); });
}

PyGetSetDef ATTRIBUTE_SPEC_GETSET[] = {
    {"name", attribute_spec_name, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// CPython reads the doc text up to the `--` line as the signature shown by `inspect.signature`, so
// it must be kept in step with ATTRIBUTE_SPEC by hand.
PyType_Slot ATTRIBUTE_SPEC_SLOTS[] = {
    {Py_tp_new, reinterpret_cast<void*>(attribute_spec_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<AttributeSpecValue>)},
    {Py_tp_doc, const_cast<char*>("AttributeSpecHandle(attribute, name=None)\n--\n\n")},
    {Py_tp_getset, ATTRIBUTE_SPEC_GETSET},
    {0, nullptr},
};

PyType_Spec ATTRIBUTE_SPEC_SPEC = {"kavrel._kavrel.AttributeSpecHandle",
                                   sizeof(NativeObject<AttributeSpecValue>), 0, class_flags(true),
                                   ATTRIBUTE_SPEC_SLOTS};

TypeCell ATTRIBUTE_SPEC_TYPE;

// ---- OperationSpec --------------------------------------------------------------

const Signature OPERATION_SPEC{"OperationSpec",
                               {"name", "operands", "result_types", "function_type", "attributes",
                                "properties"},
                               6,
                               4};

// The converted arguments of an OperationSpec, before any document check.
struct SpecArguments {
  std::string name;
  std::vector<ValueHandle> operands;
  std::vector<TypeView> result_types;
  // Optional only because the struct is created before this argument has been checked. It is set
  // in every SpecArguments that convert_spec_arguments returns, and build_spec dereferences it on
  // that basis.
  std::optional<TypeView> function_type;
  std::vector<AttributeSpecValue> attributes;
  std::vector<AttributeSpecValue> properties;
};

// A null `sequence` means the argument was left out and leaves `out` empty. An explicit None isn't
// treated that way; it goes to for_each_item, which requires a sequence.
bool convert_attribute_handles(PyObject* sequence, const char* name,
                               std::vector<AttributeSpecValue>& out) {
  if (sequence == nullptr) {
    return true;
  }
  return for_each_item(sequence, name, attribute_spec_handle_type(), "AttributeSpecHandle",
                       [&](PyObject* item) { out.push_back(native<AttributeSpecValue>(item)); });
}

// Converts the arguments in signature order and stops at the first bad one, with its exception
// set. The handles and views are copied out of their Python objects, so later steps no longer
// touch the argument sequences.
std::optional<SpecArguments> convert_spec_arguments(const Arguments& arguments) {
  SpecArguments converted;
  auto name = to_utf8(arguments[0], "name");
  if (!name) {
    return std::nullopt;
  }
  converted.name = std::move(*name);
  // The `||` matters: once the operands have failed, the result types aren't visited, so no
  // further Python calls run with an exception pending.
  if (!for_each_item(arguments[1], "operands", semantic_value_type(), "SemanticValue",
                     [&](PyObject* item) { converted.operands.push_back(native<ValueHandle>(item)); }) ||
      !for_each_item(arguments[2], "result_types", semantic_type_type(), "SemanticType",
                     [&](PyObject* item) { converted.result_types.push_back(native<TypeView>(item)); })) {
    return std::nullopt;
  }
  PyTypeObject* type_class = semantic_type_type();
  if (type_class == nullptr) {
    return std::nullopt;
  }
  if (Py_TYPE(arguments[3]) != type_class) {
    raise_cast_error(arguments[3], "function_type", "SemanticType");
    return std::nullopt;
  }
  converted.function_type = native<TypeView>(arguments[3]);
  if (!convert_attribute_handles(arguments[4], "attributes", converted.attributes) ||
      !convert_attribute_handles(arguments[5], "properties", converted.properties)) {
    return std::nullopt;
  }
  return converted;
}

// Every handle and view given for the new operation must come from the function type's
// document; the first that does not is refused.
Pending<void> check_spec_documents(const SpecArguments& a, const SharedDocument& document) {
  for (const ValueHandle& operand : a.operands) {
    if (auto same = same_document(*operand.document, document); !same) {
      return same;
    }
  }
  for (const TypeView& type : a.result_types) {
    if (auto same = same_document(*type.document, document); !same) {
      return same;
    }
  }
  // Loops over pointers because a braced list of the vectors themselves would copy both of them.
  for (const auto* list : {&a.attributes, &a.properties}) {
    for (const AttributeSpecValue& handle : *list) {
      if (auto same = same_document(*handle.document, document); !same) {
        return same;
      }
    }
  }
  return {};
}

// Works in three steps: check that all inputs share one document, convert operands and types while
// reading that document, then move in the name and the attribute specs. It empties parts of `a`,
// but leaves `function_type` intact because operation_spec_new still takes the document from it.
Pending<semantic::OperationSpec> build_spec(SpecArguments& a) {
  SharedDocument& shared = *a.function_type->document;
  if (auto same = check_spec_documents(a, shared); !same) {
    return std::unexpected(same.error());
  }
  semantic::OperationSpec spec;
  // type_spec requires the document to be held for reading, so all type conversions happen inside
  // this one call. An error returned by the lambda comes back through `read`.
  auto read = read_shared(shared, [&](const semantic::Document& d) -> Pending<void> {
    for (const ValueHandle& operand : a.operands) {
      // Only asks whether the handle names a value at all. The id isn't looked up in `d`, so a
      // handle whose value has since been removed passes this point.
      auto value = operand.value.value_id();
      if (!value) {
        return std::unexpected(PendingError{ErrorType::SemanticEdit,
                                            "operation operands must be valid semantic values"});
      }
      spec.operands.push_back(*value);
    }
    for (const TypeView& type : a.result_types) {
      auto converted = type_spec(d, type);
      if (!converted) {
        return std::unexpected(converted.error());
      }
      spec.result_types.push_back(std::move(*converted));
    }
    auto function_type = type_spec(d, *a.function_type);
    if (!function_type) {
      return std::unexpected(function_type.error());
    }
    spec.function_type = std::move(*function_type);
    return {};
  });
  if (!read) {
    return std::unexpected(read.error());
  }
  spec.name = std::move(a.name);
  for (AttributeSpecValue& handle : a.attributes) {
    spec.attributes.push_back(std::move(handle.spec));
  }
  for (AttributeSpecValue& handle : a.properties) {
    spec.properties.push_back(std::move(handle.spec));
  }
  return spec;
}

// The lambda spells out its return type because its branches return both `nullptr` and
// `PyObject*`, which can't be deduced together. Conversion failures already have an exception set,
// while build_spec returns a pending error that still has to be raised.
PyObject* operation_spec_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    Arguments arguments;
    if (!ConstructorCall(args, kwargs).parse(OPERATION_SPEC, arguments)) {
      return nullptr;
    }
    auto converted = convert_spec_arguments(arguments);
    if (!converted) {
      return nullptr;
    }
    auto spec = build_spec(*converted);
    if (!spec) {
      return raise(spec.error());
    }
    return make_native<OperationSpecValue>(
        type, OperationSpecValue{std::move(*spec), converted->function_type->document});
  });
}

// Has no property table, so an OperationSpec shows none of its parts to Python; it is only an
// input to an edit. The doc text repeats the parameters of OPERATION_SPEC and must change with
// them.
PyType_Slot OPERATION_SPEC_SLOTS[] = {
    {Py_tp_new, reinterpret_cast<void*>(operation_spec_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<OperationSpecValue>)},
    {Py_tp_doc, const_cast<char*>("OperationSpec(name, operands, result_types, function_type, "
                                  "attributes=..., properties=...)\n--\n\n")},
    {0, nullptr},
};

PyType_Spec OPERATION_SPEC_SPEC = {"kavrel._kavrel.OperationSpec",
                                   sizeof(NativeObject<OperationSpecValue>), 0, class_flags(true),
                                   OPERATION_SPEC_SLOTS};

TypeCell OPERATION_SPEC_TYPE;

}  // namespace

PyTypeObject* operation_spec_type() {
  return OPERATION_SPEC_TYPE.get([] { return PyType_FromSpec(&OPERATION_SPEC_SPEC); });
}

PyTypeObject* attribute_spec_handle_type() {
  return ATTRIBUTE_SPEC_TYPE.get([] { return PyType_FromSpec(&ATTRIBUTE_SPEC_SPEC); });
}

}  // namespace kavrel::python
