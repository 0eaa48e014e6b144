// DialectRegistry and OperationShape: choosing, building and querying the
// registry that parsing and lowering consult.

#include "registry/registry.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/errors.hpp"
#include "binding/native_type.hpp"
#include "binding/py_ref.hpp"
#include "binding/python_values.hpp"
#include "dialect/config/presets.hpp"
#include "dialect/config/registry_builder.hpp"
#include "dialect/operation_shape.hpp"
#include "dialect/registry_error.hpp"
#include "lib.hpp"
#include "registry/loading.hpp"

namespace kavrel::python {
namespace {

using dialect::DeclarativeRegistryError;
using dialect::DialectRegistry;
using dialect::OperationShape;

// Exposes dialect registries to Python as two classes: DialectRegistry, which wraps a
// RegistryKind, and OperationShape, whose instances are class attributes. The static methods parse
// their arguments, copy Python data into C++ containers and pass these to a builder; `from_result`
// then raises the builder's error or wraps the registry as a custom kind. The fixed presets skip
// the builder and carry only a tag. Lookups go through `registry_of` and turn a missing answer
// into None. Other code takes a registry from a Python argument with `registry_argument`. A null
// return means that a Python exception is set.
PyObject* from_result(std::expected<DialectRegistry, DeclarativeRegistryError> result) {
  if (!result) {
    return raise(value_error(dialect::to_string(result.error())));
  }
  return make_dialect_registry(RegistryKind::make_custom(std::move(*result)));
}

// OperationShape

PyType_Slot SHAPE_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<OperationShape>)},
    {0, nullptr},
};

// The basic size covers the whole NativeObject, so the C++ value lives inside the Python object
// and `native_dealloc` must be instantiated for the same type.
PyType_Spec SHAPE_SPEC = {"kavrel._kavrel.OperationShape", sizeof(NativeObject<OperationShape>), 0,
                          class_flags(), SHAPE_SLOTS};

// The position in this array is the enum value: `create_shape_type` casts index 0 to the shape
// published as FUNC_LIKE and index 5 to UNARY_OPERAND. The order must therefore follow the enum. A
// surplus name fails to compile, but a missing one leaves a null pointer at the end.
constexpr std::array<const char*, dialect::OPERATION_SHAPE_COUNT> SHAPE_ATTRIBUTES{
    "FUNC_LIKE",
    "CALL_LIKE",
    "BINARY_OPERANDS",
    "OPTIONAL_TYPED_OPERANDS",
    "ATTR_FIRST_OPTIONAL_TYPED_OPERANDS",
    "UNARY_OPERAND",
    "VARIADIC_OPERANDS",
    "LITERAL_ATTRIBUTE",
    "OPERAND_CLAUSES",
    "REGION_CLAUSES",
};

// The class is immutable once made, so its ten instances are put into its
// dictionary right after creation, before anyone can see it.
PyObject* create_shape_type() {
  // Held by a PyRef until the end, so a failure halfway drops the unfinished class together with
  // the shapes already stored in it.
  PyRef type = PyRef::steal(PyType_FromSpec(&SHAPE_SPEC));
  if (!type) {
    return nullptr;
  }
  auto* shape_type = reinterpret_cast<PyTypeObject*>(type.get());
  for (std::size_t i = 0; i < SHAPE_ATTRIBUTES.size(); ++i) {
    PyRef shape =
        PyRef::steal(make_native<OperationShape>(shape_type, static_cast<OperationShape>(i)));
    // Writes to the dictionary directly, because setting an attribute on an immutable class is
    // refused. The dictionary takes its own reference, and the PyRef gives up the one made here.
    if (!shape || PyDict_SetItemString(shape_type->tp_dict, SHAPE_ATTRIBUTES[i], shape.get()) < 0) {
      return nullptr;
    }
  }
  // A direct write to `tp_dict` goes past the attribute cache of the type, so the cache has to be
  // told.
  PyType_Modified(shape_type);
  return type.release();
}

// Both cells are filled through their accessors further down, which pass the function that creates
// the class. Code that needs a class calls the accessor and does not touch the cell.
TypeCell SHAPE_TYPE;
TypeCell REGISTRY_TYPE;

// Reads a mapping of operation names to OperationShape objects, in the order
// of its items().
std::optional<std::vector<std::pair<std::string, OperationShape>>> shape_entries(PyObject* mapping,
                                                                                 const char* name) {
  // A dict, or an instance of a subclass, is accepted at once, which spares the import and the
  // instance check for the usual argument.
  if (!PyDict_Check(mapping)) {
    PyRef abc = PyRef::steal(PyImport_ImportModule("collections.abc"));
    PyRef mapping_class =
        abc ? PyRef::steal(PyObject_GetAttrString(abc.get(), "Mapping")) : PyRef();
    if (!mapping_class) {
      return std::nullopt;
    }
    // Three outcomes: negative means that the check itself raised, and that exception is kept;
    // zero means another type, which gets the cast error below; positive goes on.
    int is_mapping = PyObject_IsInstance(mapping, mapping_class.get());
    if (is_mapping < 0) {
      return std::nullopt;
    }
    if (is_mapping == 0) {
      raise_cast_error(mapping, name, "Mapping");
      return std::nullopt;
    }
  }
  // Called as a method even for a dict, so a mapping that overrides `items()` is read through its
  // own version.
  PyRef items = PyRef::steal(PyObject_CallMethod(mapping, "items", nullptr));
  PyRef iterator = items ? PyRef::steal(PyObject_GetIter(items.get())) : PyRef();
  if (!iterator) {
    return std::nullopt;
  }
  // Fetched once before the loop, since each value is compared with it.
  PyTypeObject* shape_type = operation_shape_type();
  if (shape_type == nullptr) {
    return std::nullopt;
  }
  std::vector<std::pair<std::string, OperationShape>> entries;
  while (PyRef item = PyRef::steal(PyIter_Next(iterator.get()))) {
    // A custom mapping may yield anything from `items()`, and the unchecked tuple macros below are
    // valid only for a tuple of exactly two.
    if (!PyTuple_Check(item.get()) || PyTuple_GET_SIZE(item.get()) != 2) {
      raise_cast_error(item.get(), name, "tuple[str, OperationShape]");
      return std::nullopt;
    }
    std::optional<std::string> key = to_utf8(PyTuple_GET_ITEM(item.get(), 0), name);
    if (!key) {
      return std::nullopt;
    }
    PyObject* value = PyTuple_GET_ITEM(item.get(), 1);
    // The type must match exactly, and be tested before `native` reads the C++ value out of the
    // object's memory.
    if (!Py_IS_TYPE(value, shape_type)) {
      raise_cast_error(value, name, "OperationShape");
      return std::nullopt;
    }
    // The name is copied out of Python and the shape is stored by value, so an entry does not
    // depend on `item`, which is released after each turn. A name that `items()` yields twice
    // stays in the list twice; judging it is left to the builder.
    entries.emplace_back(std::move(*key), native<OperationShape>(value));
  }
  // `PyIter_Next` returns null both at the end and on an error, so only this check keeps a failed
  // iteration from passing as a shorter mapping.
  if (PyErr_Occurred()) {
    return std::nullopt;
  }
  return entries;
}

// Converts the owned pairs to the form the builders take. Callers keep `entries` alive and
// unchanged while the result is in use, as a view may point into its strings.
std::vector<dialect::ShapeEntry> shape_views(
    const std::vector<std::pair<std::string, OperationShape>>& entries) {
  std::vector<dialect::ShapeEntry> views;
  views.reserve(entries.size());
  for (const auto& [name, shape] : entries) {
    views.push_back({name, shape});
  }
  return views;
}

// DialectRegistry: static constructors

const Signature PRESET_NAMES{"preset_names", {}, 0, 0};
const Signature CORE{"core", {}, 0, 0};
const Signature BASELINE{"baseline", {}, 0, 0};
const Signature EMPTY{"empty", {}, 0, 0};
const Signature FROM_NAME{"from_name", {"name"}, 1, 1};
const Signature DECLARATIVE{"declarative", {"operations"}, 1, 1};
const Signature WITH_OPERATION_SHAPES{"with_operation_shapes", {"operation_shapes"}, 1, 1};
const Signature OPERATION_NAMES{"operation_names", {}, 0, 0};
const Signature OPERATION_SHAPE{"operation_shape", {"name"}, 1, 1};
const Signature OPERATION_FORMAT{"operation_format", {"name"}, 1, 1};
const Signature CALL_TARGET_ATTRIBUTE{"call_target_attribute", {"name"}, 1, 1};
const Signature OPERATION_ALTERNATIVES{"operation_alternatives", {"name"}, 1, 1};
const Signature EXTEND_OPERATION_SHAPES{"extend_operation_shapes", {"operation_shapes"}, 1, 1};

// A tuple of `str`, one per name, in the given order.
PyObject* str_tuple(std::span<const std::string_view> names) {
  // The tuple is created at full length with empty slots. Should a name fail to convert, releasing
  // the partly filled tuple is valid, because its deallocation skips null slots.
  PyRef tuple = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(names.size())));
  if (!tuple) {
    return fetch_error();
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    PyObject* name = py_str(names[i]);
    if (name == nullptr) {
      return nullptr;
    }
    // Takes over the reference to `name`, which is why that is a plain pointer and not a PyRef.
    PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), name);
  }
  return tuple.release();
}

// Parses the single `operation_shapes` argument of `signature` and builds a
// registry from its entries with `build`.
template <typename Build>
PyObject* from_shape_argument(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames, Build build) {
  Arguments parsed;
  if (!parsed.parse(signature, args, nargs, kwnames)) {
    return nullptr;
  }
  // All entries are read before the build starts, so a bad key or value raises without any
  // registry being made.
  auto entries = shape_entries(parsed[0], "operation_shapes");
  if (!entries) {
    return nullptr;
  }
  // `entries` owns the names and stays in scope until `build` has returned.
  auto views = shape_views(*entries);
  return from_result(build(views));
}

PyObject* preset_names(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(PRESET_NAMES, args, nargs, kwnames)) {
      return nullptr;
    }
    auto names = dialect::config::preset_names();
    return str_tuple(names);
  });
}

// One function body serves the three presets, with the tag fixed at compile time. The signature is
// chosen by the same tag, so that argument errors name the method that was called; a tag other
// than Core and Baseline falls through to EMPTY.
template <RegistryKind::Tag Tag>
PyObject* fixed_registry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const Signature& signature = Tag == RegistryKind::Tag::Core       ? CORE
                                 : Tag == RegistryKind::Tag::Baseline ? BASELINE
                                                                      : EMPTY;
    Arguments parsed;
    if (!parsed.parse(signature, args, nargs, kwnames)) {
      return nullptr;
    }
    // The tag alone identifies a preset, so no registry is passed along, unlike the custom kind
    // that `from_result` makes.
    return make_dialect_registry(RegistryKind{Tag, nullptr});
  });
}

PyObject* from_name(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(FROM_NAME, args, nargs, kwnames)) {
      return nullptr;
    }
    std::optional<std::string> name = to_utf8(parsed[0], "name");
    if (!name) {
      return nullptr;
    }
    // A failure reported by the lookup is raised by `from_result` as a value error.
    return from_result(dialect::config::from_name(*name));
  });
}

PyObject* declarative(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(DECLARATIVE, args, nargs, kwnames)) {
      return nullptr;
    }
    PyObject* operations = parsed[0];
    // A str is itself a sequence of strings, so without the first test "abc" would be taken as the
    // three operations "a", "b" and "c". The second test refuses sets and generators, which can be
    // iterated but are not sequences.
    if (PyUnicode_Check(operations) || !PySequence_Check(operations)) {
      raise_cast_error(operations, "operations", "Sequence[str]");
      return nullptr;
    }
    PyRef iterator = PyRef::steal(PyObject_GetIter(operations));
    if (!iterator) {
      name_type_error("operations");
      return nullptr;
    }
    std::vector<std::string> names;
    while (PyRef item = PyRef::steal(PyIter_Next(iterator.get()))) {
      std::optional<std::string> name = to_utf8(item.get(), "operations");
      if (!name) {
        return nullptr;
      }
      names.push_back(std::move(*name));
    }
    // Tells an iterator that raised from one that ended, as both stop the loop with null.
    if (PyErr_Occurred()) {
      return nullptr;
    }
    // Made only after the loop: `push_back` may reallocate and move the strings, which would leave
    // earlier views dangling.
    std::vector<std::string_view> views(names.begin(), names.end());
    return from_result(DialectRegistry::declarative(views));
  });
}

PyObject* with_operation_shapes(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    // Builds from the given shapes alone; `extend_operation_shapes` below shares the same path but
    // starts from the registry in `self`.
    return from_shape_argument(WITH_OPERATION_SHAPES, args, nargs, kwnames, [](const auto& views) {
      return DialectRegistry::with_operation_shapes(views);
    });
  });
}

// DialectRegistry: lookups

const DialectRegistry& registry_of(PyObject* self) { return native<RegistryKind>(self).registry(); }

// Parses the single `name` argument of a lookup.
std::optional<std::string> name_argument(const Signature& signature, PyObject* const* args,
                                         Py_ssize_t nargs, PyObject* kwnames) {
  Arguments parsed;
  if (!parsed.parse(signature, args, nargs, kwnames)) {
    return std::nullopt;
  }
  // Returns an owned string, so the name outlives `parsed`, which ends with this function.
  return to_utf8(parsed[0], "name");
}

PyObject* optional_str(std::optional<std::string_view> text) {
  // Only a missing value becomes None; a present but empty text stays an empty str.
  if (!text) {
    Py_RETURN_NONE;
  }
  return py_str(*text);
}

PyObject* operation_names(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(OPERATION_NAMES, args, nargs, kwnames)) {
      return nullptr;
    }
    // The names are gathered in a vector of views so that they can be sorted without touching the
    // registry. In byte order "Z" (0x5A) comes before "a" (0x61).
    std::vector<std::string_view> names;
    for (std::string_view name : registry_of(self).operation_names()) {
      names.push_back(name);
    }
    // string_view compares as unsigned bytes: plain byte order.
    std::sort(names.begin(), names.end());
    return str_tuple(names);
  });
}

PyObject* operation_shape(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    auto name = name_argument(OPERATION_SHAPE, args, nargs, kwnames);
    if (!name) {
      return nullptr;
    }
    auto shape = registry_of(self).operation_shape(*name);
    if (!shape) {
      Py_RETURN_NONE;
    }
    // Gives the name of the shape as a str, not an OperationShape object. The constructors that
    // take shapes accept only the objects, so this result cannot be passed back to them.
    return py_str(dialect::operation_shape_name(*shape));
  });
}

PyObject* operation_format(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    auto name = name_argument(OPERATION_FORMAT, args, nargs, kwnames);
    if (!name) {
      return nullptr;
    }
    // The view is turned into a str within this expression, while the registry and `name` are both
    // still alive.
    return optional_str(registry_of(self).operation_format(*name));
  });
}

PyObject* call_target_attribute(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    auto name = name_argument(CALL_TARGET_ATTRIBUTE, args, nargs, kwnames);
    if (!name) {
      return nullptr;
    }
    return optional_str(registry_of(self).call_target_attribute(*name));
  });
}

// Tells the two variants apart by a leading word: a shape becomes `("shape", name)` and a format
// `("format", text)`. The lengths are passed with "s#" because a string_view need not end in a
// null character.
PyObject* alternative_tuple(const dialect::OperationAlternative& alternative) {
  if (const auto* shape = std::get_if<OperationShape>(&alternative)) {
    std::string_view name = dialect::operation_shape_name(*shape);
    return Py_BuildValue("(ss#)", "shape", name.data(), static_cast<Py_ssize_t>(name.size()));
  }
  // With the shape ruled out, the variant must hold a string_view; anything else would make
  // `std::get` throw.
  std::string_view format = std::get<std::string_view>(alternative);
  return Py_BuildValue("(ss#)", "format", format.data(), static_cast<Py_ssize_t>(format.size()));
}

PyObject* operation_alternatives(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    auto name = name_argument(OPERATION_ALTERNATIVES, args, nargs, kwnames);
    if (!name) {
      return nullptr;
    }
    auto alternatives = registry_of(self).operation_alternatives(*name);
    // None stands for a name without an answer and remains distinct from an empty list.
    if (!alternatives) {
      Py_RETURN_NONE;
    }
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(alternatives->size())));
    if (!list) {
      return fetch_error();
    }
    for (std::size_t i = 0; i < alternatives->size(); ++i) {
      // A plain pointer, because PyList_SET_ITEM takes the reference over. If an item fails, the
      // PyRef releases the list with its remaining slots still null.
      PyObject* item = alternative_tuple((*alternatives)[i]);
      if (item == nullptr) {
        return nullptr;
      }
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
  });
}

PyObject* extend_operation_shapes(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    // The registry is reached through a const reference, so extending leaves `self` as it was and
    // the result comes back as a new DialectRegistry object of the custom kind.
    return from_shape_argument(
        EXTEND_OPERATION_SHAPES, args, nargs, kwnames,
        [&](const auto& views) { return registry_of(self).extend_operation_shapes(views); });
  });
}

// For a static method CPython passes null as the first C argument, which is why those functions
// leave that parameter unnamed and unused.
constexpr int STATIC = FASTCALL | METH_STATIC;

// The lookups and `extend_operation_shapes` carry plain FASTCALL since they need an instance;
// giving them STATIC would hand `registry_of` a null pointer.
PyMethodDef REGISTRY_METHODS[] = {
    {"preset_names", as_method(preset_names), STATIC, "preset_names()\n--\n\n"},
    {"core", as_method(fixed_registry<RegistryKind::Tag::Core>), STATIC, "core()\n--\n\n"},
    {"baseline", as_method(fixed_registry<RegistryKind::Tag::Baseline>), STATIC,
     "baseline()\n--\n\n"},
    {"empty", as_method(fixed_registry<RegistryKind::Tag::Empty>), STATIC, "empty()\n--\n\n"},
    {"from_name", as_method(from_name), STATIC, "from_name(name)\n--\n\n"},
    {"declarative", as_method(declarative), STATIC, "declarative(operations)\n--\n\n"},
    {"with_operation_shapes", as_method(with_operation_shapes), STATIC,
     "with_operation_shapes(operation_shapes)\n--\n\n"},
    {"from_file", as_method(registry_from_file), STATIC,
     "from_file(path, *additional_paths, max_depth=None, max_files=None, max_edges=None, "
     "max_bytes=None)\n--\n\n"},
    {"from_package_resources", as_method(registry_from_package_resources), STATIC,
     "from_package_resources(package, resource, *additional_resources, max_depth=None, "
     "max_files=None, max_edges=None, max_bytes=None)\n--\n\n"},
    {"from_config", as_method(registry_from_config), STATIC,
     "from_config(config, *additional_configs)\n--\n\n"},
    {"operation_names", as_method(operation_names), FASTCALL, "operation_names($self)\n--\n\n"},
    {"operation_shape", as_method(operation_shape), FASTCALL,
     "operation_shape($self, name)\n--\n\n"},
    {"operation_format", as_method(operation_format), FASTCALL,
     "operation_format($self, name)\n--\n\n"},
    {"call_target_attribute", as_method(call_target_attribute), FASTCALL,
     "call_target_attribute($self, name)\n--\n\n"},
    {"operation_alternatives", as_method(operation_alternatives), FASTCALL,
     "operation_alternatives($self, name)\n--\n\n"},
    {"extend_operation_shapes", as_method(extend_operation_shapes), FASTCALL,
     "extend_operation_shapes($self, operation_shapes)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Neither a constructor nor an initialiser is listed: the registries made here come from the
// methods above, through `make_dialect_registry`.
PyType_Slot REGISTRY_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<RegistryKind>)},
    {Py_tp_methods, REGISTRY_METHODS},
    {0, nullptr},
};

PyType_Spec REGISTRY_SPEC = {"kavrel._kavrel.DialectRegistry", sizeof(NativeObject<RegistryKind>),
                             0, class_flags(), REGISTRY_SLOTS};

}  // namespace

PyTypeObject* dialect_registry_type() {
  return REGISTRY_TYPE.get([] { return PyType_FromSpec(&REGISTRY_SPEC); });
}

PyTypeObject* operation_shape_type() { return SHAPE_TYPE.get(create_shape_type); }

// The common last step of the static constructors; the kind is moved into the new Python object,
// which then owns it.
PyObject* make_dialect_registry(RegistryKind kind) {
  return make_native<RegistryKind>(dialect_registry_type(), std::move(kind));
}

// Has three outcomes: an omitted argument or None gives a default RegistryKind, a DialectRegistry
// gives its kind, and anything else gives an empty optional with the exception set. Callers must
// therefore not read an empty optional as "no registry given".
std::optional<RegistryKind> registry_argument(PyObject* value, const char* name) {
  if (value == nullptr || value == Py_None) {
    return RegistryKind{};
  }
  PyTypeObject* type = dialect_registry_type();
  if (type == nullptr) {
    return std::nullopt;
  }
  // The exact type is required here as well, because `native` below reads the object's memory as a
  // RegistryKind.
  if (!Py_IS_TYPE(value, type)) {
    raise_cast_error(value, name, "DialectRegistry");
    return std::nullopt;
  }
  // Copies the kind, so the result is a RegistryKind of its own and not a reference into the
  // Python object.
  return native<RegistryKind>(value);
}

bool register_registry_classes(Registrar& registrar) {
  // If adding the first class fails, the second is neither created nor added.
  return registrar.add_type(dialect_registry_type()) && registrar.add_type(operation_shape_type());
}

}  // namespace kavrel::python
