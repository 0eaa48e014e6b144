// SemanticType: a type interned in the document (looked up again at every
// access, stale once the entry is replaced) or a detached copy of a type
// nested in another (never stale; the document serves only to print it).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "binding/edit_errors.hpp"
#include "binding/py_ref.hpp"
#include "binding/python_values.hpp"
#include "handles/handle_arguments.hpp"
#include "handles/handles.hpp"
#include "printer/canonical_spelling.hpp"

namespace kavrel::python {
namespace {

using semantic::Document;
using semantic::TypeValue;
using Kind = TypeValue::Kind;

// Runs `read(type value)`: at once for a detached view, under the read lock
// for a document-backed one.
template <typename Read>
auto read_type(PyObject* self, Read&& read) -> std::invoke_result_t<Read&, const TypeValue&> {
  // self is taken to be a SemanticType object already; nothing here checks its class, so read_type
  // belongs behind the getters and methods registered in this class's own tables.
  const TypeView& view = native<TypeView>(self);
  // A view holds either its own value or an id, and this test decides which. The detached branch
  // needs neither the document nor its lock, because the value belongs to the view itself.
  if (view.value) {
    return read(*view.value);
  }
  return read_shared(*view.document,
                     [&](const Document& d) -> std::invoke_result_t<Read&, const TypeValue&> {
                       // The id is resolved anew on each access, so one view can succeed now and
                       // fail later. The pointer found here belongs to the document and is good
                       // only under the read lock; that is why the callbacks passed in return
                       // copies and not pointers into the type.
                       const TypeValue* value = d.type_value(*view.id);
                       // A missing entry means the type was replaced after the view was made. It
                       // becomes a pending error value here, and no Python exception is raised
                       // inside the locked callback.
                       if (value == nullptr) {
                         return std::unexpected(stale_handle_error("type"));
                       }
                       return read(*value);
                     });
}

// Both branches return a new reference, so a caller may hand the result straight to a list slot or
// back to Python. An empty value is distinct from zero: empty gives None, 0 gives the integer 0.
PyObject* py_optional_int(std::optional<std::uint64_t> value) {
  if (!value) {
    Py_RETURN_NONE;
  }
  return py_int(*value);
}

PyObject* type_kind(PyObject* self, void*) {
  return guarded([&] {
    // A kind exists for every type, so this getter has no None case. The enum leaves read_type by
    // value, and the Python string is built from it only after the read has returned, when the
    // document lock is no longer needed.
    return finish(read_type(self, [](const TypeValue& t) -> Pending<Kind> { return t.kind(); }),
                  [](Kind kind) { return py_str(semantic::type_kind_name(kind)); });
  });
}

PyObject* type_spelling(PyObject* self, void*) {
  return guarded([&] {
    const TypeView& view = native<TypeView>(self);
    // This getter bypasses read_type because a detached value also needs the document, as the
    // printer takes it as an argument. Both branches therefore run under the read lock.
    return finish(read_shared(*view.document,
                              [&](const Document& d) -> Pending<std::string> {
                                if (view.value) {
                                  // A detached value has no interned entry to look up, so its
                                  // spelling is printed afresh on each access. Printing can fail,
                                  // and that failure surfaces as a value error and not as a stale
                                  // handle.
                                  auto printed = printer::canonical_type_spelling(d, *view.value);
                                  if (!printed) {
                                    return std::unexpected(
                                        value_error(printer::to_string(printed.error())));
                                  }
                                  return std::move(*printed);
                                }
                                // For an interned type the document supplies the spelling by id.
                                // No result means the id no longer resolves, the same condition
                                // read_type reports as stale.
                                auto spelling = d.type_spelling(*view.id);
                                if (!spelling) {
                                  return std::unexpected(stale_handle_error("type"));
                                }
                                // The text is copied into an owned string while the lock is still
                                // held, so building the Python string afterwards does not depend
                                // on document storage.
                                return std::string(*spelling);
                              }),
                  [](std::string spelling) { return py_str(spelling); });
  });
}

PyObject* type_integer_width(PyObject* self, void*) {
  return guarded([&] {
    using Width = std::optional<std::uint64_t>;
    return finish(read_type(self,
                            [](const TypeValue& t) -> Pending<Width> {
                              const auto* integer = t.get_if<TypeValue::Integer>();
                              // Width() is an empty optional, not a width of 0, and
                              // py_optional_int turns it into None. For example, a 32-bit integer
                              // type gives 32, while a float or tensor type gives None and raises
                              // nothing.
                              return integer ? Width(integer->width) : Width();
                            }),
                  py_optional_int);
  });
}

PyObject* type_integer_signedness(PyObject* self, void*) {
  return guarded([&] {
    using Sign = std::optional<semantic::Signedness>;
    return finish(read_type(self,
                            [](const TypeValue& t) -> Pending<Sign> {
                              const auto* integer = t.get_if<TypeValue::Integer>();
                              // As with the width, a type of another kind answers with an empty
                              // optional, so asking a non-integer for its signedness is not an
                              // error.
                              return integer ? Sign(integer->signedness) : Sign();
                            }),
                  [](Sign sign) -> PyObject* {
                    if (!sign) {
                      Py_RETURN_NONE;
                    }
                    return py_str(semantic::signedness_name(*sign));
                  });
  });
}

PyObject* type_float_name(PyObject* self, void*) {
  return guarded([&] {
    using Name = std::optional<std::string>;
    return finish(read_type(self,
                            [](const TypeValue& t) -> Pending<Name> {
                              const auto* real = t.get_if<TypeValue::Float>();
                              // The name is copied out of the type, since the reference t must not
                              // be used once the read has ended.
                              return real ? Name(real->name) : Name();
                            }),
                  [](Name name) -> PyObject* {
                    if (!name) {
                      Py_RETURN_NONE;
                    }
                    return py_str(*name);
                  });
  });
}

// The dimensions of a shaped type; an unranked tensor or memref, whose one
// stored dimension stands for `*`, has none.
const std::vector<semantic::ShapedDimension>* shaped_dimensions(const TypeValue& t,
                                                                bool& unranked) {
  // The flag is cleared first so that it is defined on every path: the vector branch and the final
  // null return leave it untouched.
  unranked = false;
  if (const auto* tensor = t.get_if<TypeValue::Tensor>()) {
    unranked = tensor->unranked;
    // The returned pointer refers into t and shares its lifetime, so callers must finish with it
    // inside the read callback. For an unranked type it still points at the stored placeholder,
    // and the caller has to test the flag before walking the list.
    return &tensor->dimensions;
  }
  if (const auto* vector = t.get_if<TypeValue::Vector>()) {
    return &vector->dimensions;
  }
  if (const auto* memref = t.get_if<TypeValue::MemRef>()) {
    unranked = memref->unranked;
    return &memref->dimensions;
  }
  return nullptr;
}

PyObject* type_dimensions(PyObject* self, void*) {
  return guarded([&] {
    using Sizes = std::optional<std::vector<std::optional<std::uint64_t>>>;
    // Two levels of optional carry two meanings. The outer one is empty for a type without
    // dimensions and gives None; an inner one is empty for a dimension without a stored size and
    // gives None within the list. Stored sizes of 4 and empty thus become [4, None].
    return finish(read_type(self,
                            [](const TypeValue& t) -> Pending<Sizes> {
                              bool unranked = false;
                              const auto* dimensions = shaped_dimensions(t, unranked);
                              if (dimensions == nullptr) {
                                return Sizes();
                              }
                              std::vector<std::optional<std::uint64_t>> sizes;
                              // Skipping the loop keeps the placeholder dimension out of the
                              // result, so an unranked type gives an empty list. A ranked type
                              // with no dimensions gives the same list, which means the list alone
                              // cannot tell the two apart.
                              if (!unranked) {
                                for (const semantic::ShapedDimension& d : *dimensions) {
                                  sizes.push_back(d.size);
                                }
                              }
                              return Sizes(std::move(sizes));
                            }),
                  [](Sizes sizes) -> PyObject* {
                    if (!sizes) {
                      Py_RETURN_NONE;
                    }
                    // PyList_New with a length leaves the slots null, so each one must be filled
                    // before the list reaches Python code.
                    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(sizes->size())));
                    if (!list) {
                      return fetch_error();
                    }
                    for (std::size_t i = 0; i < sizes->size(); ++i) {
                      PyObject* size = py_optional_int((*sizes)[i]);
                      if (size == nullptr) {
                        // Leaving early drops the partly filled list through PyRef. Freeing it is
                        // sound, as list deallocation skips slots that are still null.
                        return fetch_error();
                      }
                      // PyList_SET_ITEM takes over the reference to size, so it must not be
                      // released here. It also does no bounds check, which the loop limit makes
                      // unnecessary.
                      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), size);
                    }
                    return list.release();
                  });
  });
}

PyObject* type_scalable_dimensions(PyObject* self, void*) {
  return guarded([&] {
    using Flags = std::optional<std::vector<bool>>;
    return finish(read_type(self,
                            [](const TypeValue& t) -> Pending<Flags> {
                              // Vectors are handled before the shared helper because their flags
                              // come from a list of their own, scalable, and not from the
                              // individual dimensions. The helper accepts vectors too, so moving
                              // this test below it would change which data is read.
                              if (const auto* vector = t.get_if<TypeValue::Vector>()) {
                                return Flags(vector->scalable);
                              }
                              bool unranked = false;
                              const auto* dimensions = shaped_dimensions(t, unranked);
                              if (dimensions == nullptr) {
                                return Flags();
                              }
                              std::vector<bool> flags;
                              // The same rule as in type_dimensions: an unranked type contributes
                              // no flags, and a type without dimensions has already returned an
                              // empty optional, which becomes None.
                              if (!unranked) {
                                for (const semantic::ShapedDimension& d : *dimensions) {
                                  flags.push_back(d.scalable);
                                }
                              }
                              return Flags(std::move(flags));
                            }),
                  [](Flags flags) -> PyObject* {
                    if (!flags) {
                      Py_RETURN_NONE;
                    }
                    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(flags->size())));
                    if (!list) {
                      return fetch_error();
                    }
                    for (std::size_t i = 0; i < flags->size(); ++i) {
                      // PyBool_FromLong returns a new reference to True or False and cannot fail,
                      // so there is no null check here, unlike the loop over sizes. The list takes
                      // over that reference.
                      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i),
                                      PyBool_FromLong((*flags)[i] ? 1 : 0));
                    }
                    return list.release();
                  });
  });
}

PyObject* type_unranked(PyObject* self, void*) {
  return guarded([&] {
    using Flag = std::optional<bool>;
    // The result has three states: True or False for a tensor, and None for a type that is not
    // one. Python code that tests only for truth will treat False and None alike.
    return finish(read_type(self,
                            [](const TypeValue& t) -> Pending<Flag> {
                              const auto* tensor = t.get_if<TypeValue::Tensor>();
                              return tensor ? Flag(tensor->unranked) : Flag();
                            }),
                  [](Flag flag) -> PyObject* {
                    if (!flag) {
                      Py_RETURN_NONE;
                    }
                    return PyBool_FromLong(*flag ? 1 : 0);
                  });
  });
}

// A count of the view's own kind, or None.
template <typename Count>
PyObject* type_count(PyObject* self, Count&& count) {
  return guarded([&] {
    using Size = std::optional<std::uint64_t>;
    // count is captured by reference, which is fine because read_type calls it before returning.
    // Its optional result becomes the success value of the pending result, so the only error that
    // can arise here is the one from read_type.
    return finish(read_type(self, [&](const TypeValue& t) -> Pending<Size> { return count(t); }),
                  py_optional_int);
  });
}

PyObject* type_element_count(PyObject* self, void*) {
  return type_count(self, [](const TypeValue& t) -> std::optional<std::uint64_t> {
    const auto* tuple = t.get_if<TypeValue::Tuple>();
    // An empty tuple type counts 0 and a type that is not a tuple gives None, so callers can tell
    // having no elements from having no element list.
    return tuple ? std::optional<std::uint64_t>(tuple->elements.size()) : std::nullopt;
  });
}

PyObject* type_input_count(PyObject* self, void*) {
  // Inputs and results are counted separately: a function type with two inputs and one result
  // gives 2 here and 1 from type_result_count.
  return type_count(self, [](const TypeValue& t) -> std::optional<std::uint64_t> {
    const auto* function = t.get_if<TypeValue::Function>();
    return function ? std::optional<std::uint64_t>(function->inputs.size()) : std::nullopt;
  });
}

PyObject* type_result_count(PyObject* self, void*) {
  return type_count(self, [](const TypeValue& t) -> std::optional<std::uint64_t> {
    const auto* function = t.get_if<TypeValue::Function>();
    return function ? std::optional<std::uint64_t>(function->results.size()) : std::nullopt;
  });
}

// A nested type copied out of the view's value as a new detached view, or
// None.
template <typename Pick>
PyObject* nested_type(PyObject* self, Pick&& pick) {
  using Nested = std::optional<TypeValue>;
  // There is no guarded call in this helper; type_element_type and type_member both wrap it in
  // one, and a new caller must do the same.
  return finish(read_type(self, [&](const TypeValue& t) -> Pending<Nested> {
                  const TypeValue* nested = pick(t);
                  // pick returns a pointer into the type being read, so the copy has to be made
                  // here, before the read ends. A null pointer means there is no such nested type
                  // and leads to None.
                  return nested ? Nested(*nested) : Nested();
                }),
                [&](Nested nested) -> PyObject* {
                  if (!nested) {
                    Py_RETURN_NONE;
                  }
                  // The new view gets the same document as the one it came from, so going deeper
                  // step by step keeps one document throughout. Having its own value, it stays
                  // readable even after the outer interned type has been replaced.
                  return make_detached_type_view(native<TypeView>(self).document,
                                                 std::move(*nested));
                });
}

PyObject* type_element_type(PyObject* self, void*) {
  return guarded([&] {
    // The callback hands back a borrowed pointer and nested_type does the copying. Tuples and
    // functions are not covered, because their members are lists reached by index through
    // type_member.
    return nested_type(self, [](const TypeValue& t) -> const TypeValue* {
      if (const auto* complex = t.get_if<TypeValue::Complex>()) {
        return complex->element.get();
      }
      if (const auto* tensor = t.get_if<TypeValue::Tensor>()) {
        return tensor->element.get();
      }
      if (const auto* vector = t.get_if<TypeValue::Vector>()) {
        return vector->element.get();
      }
      if (const auto* memref = t.get_if<TypeValue::MemRef>()) {
        return memref->element.get();
      }
      return nullptr;
    });
  });
}

// The name in each signature is also the keyword Python callers may use, so it has to agree with
// the text signature in TYPE_METHODS.
const Signature TYPE_ELEMENT{"element", {"index"}, 1, 1};
const Signature TYPE_INPUT{"input", {"index"}, 1, 1};
const Signature TYPE_RESULT{"result", {"index"}, 1, 1};

// Member `index` of a list of the view's own kind; None when out of range.
template <typename List>
PyObject* type_member(PyObject* self, const Signature& signature, PyObject* const* args,
                      Py_ssize_t nargs, PyObject* kwnames, List&& list) {
  return guarded([&]() -> PyObject* {
    // The index is parsed before the type is read, so a bad argument is reported even on a stale
    // view, and no Python argument handling happens under the document lock.
    const auto index = index_argument(signature, args, nargs, kwnames);
    if (!index) {
      return nullptr;
    }
    return nested_type(self, [&](const TypeValue& t) -> const TypeValue* {
      const std::vector<TypeValue>* members = list(t);
      // The checks run from left to right: a null list means the type is of another kind, and the
      // bound is tested before the element's address is taken. With two members, index 1 selects
      // the second and index 2 gives None.
      return members != nullptr && *index < members->size() ? &(*members)[*index] : nullptr;
    });
  });
}

PyObject* type_element(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
  return type_member(self, TYPE_ELEMENT, args, nargs, kwnames,
                     [](const TypeValue& t) -> const std::vector<TypeValue>* {
                       const auto* tuple = t.get_if<TypeValue::Tuple>();
                       return tuple ? &tuple->elements : nullptr;
                     });
}

PyObject* type_input(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return type_member(self, TYPE_INPUT, args, nargs, kwnames,
                     [](const TypeValue& t) -> const std::vector<TypeValue>* {
                       const auto* function = t.get_if<TypeValue::Function>();
                       return function ? &function->inputs : nullptr;
                     });
}

PyObject* type_result(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
  return type_member(self, TYPE_RESULT, args, nargs, kwnames,
                     [](const TypeValue& t) -> const std::vector<TypeValue>* {
                       const auto* function = t.get_if<TypeValue::Function>();
                       return function ? &function->results : nullptr;
                     });
}

// The setter field is null in each row, so the attributes are read-only from Python. The all-null
// row ends the table, and new attributes must go before it.
PyGetSetDef TYPE_GETSET[] = {
    {"kind", type_kind, nullptr, nullptr, nullptr},
    {"spelling", type_spelling, nullptr, nullptr, nullptr},
    {"integer_width", type_integer_width, nullptr, nullptr, nullptr},
    {"integer_signedness", type_integer_signedness, nullptr, nullptr, nullptr},
    {"float_name", type_float_name, nullptr, nullptr, nullptr},
    {"dimensions", type_dimensions, nullptr, nullptr, nullptr},
    {"scalable_dimensions", type_scalable_dimensions, nullptr, nullptr, nullptr},
    {"unranked", type_unranked, nullptr, nullptr, nullptr},
    {"element_type", type_element_type, nullptr, nullptr, nullptr},
    {"element_count", type_element_count, nullptr, nullptr, nullptr},
    {"input_count", type_input_count, nullptr, nullptr, nullptr},
    {"result_count", type_result_count, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The text up to the line with two dashes is what CPython exposes as the method's text signature.
// The FASTCALL flag has to match the handlers' parameter list, since as_method hides the real
// function type from the compiler.
PyMethodDef TYPE_METHODS[] = {
    {"element", as_method(type_element), FASTCALL, "element($self, index)\n--\n\n"},
    {"input", as_method(type_input), FASTCALL, "input($self, index)\n--\n\n"},
    {"result", as_method(type_result), FASTCALL, "result($self, index)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The getter and method tables are referenced by the created class and not copied, so they need
// static storage.
PyType_Slot TYPE_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<TypeView>)},
    {Py_tp_getset, TYPE_GETSET},
    {Py_tp_methods, TYPE_METHODS},
    {0, nullptr},
};

// The instance size covers the Python object header together with the TypeView it carries; the
// following 0 means that instances have no variable-length part.
PyType_Spec TYPE_SPEC = {"kavrel._kavrel.SemanticType", sizeof(NativeObject<TypeView>), 0,
                         class_flags(), TYPE_SLOTS};

TypeCell TYPE_TYPE;

}  // namespace

PyTypeObject* semantic_type_type() {
  // The class is created through the cell on request. The result can be null if creation fails.
  return TYPE_TYPE.get([] { return PyType_FromSpec(&TYPE_SPEC); });
}

// This compares the exact class, so an instance of a subclass would not count as a type view.
bool is_type_view(PyObject* object) { return Py_TYPE(object) == semantic_type_type(); }

PyObject* make_type_view(const SharedDocumentRef& document, semantic::TypeId id) {
  // The id is set and the value left empty, which sends later reads through the document. The id
  // is not checked here: one that does not resolve shows up as a stale error on first access.
  return make_native<TypeView>(semantic_type_type(), TypeView{id, std::nullopt, document});
}

PyObject* make_detached_type_view(const SharedDocumentRef& document, semantic::TypeValue value) {
  // This is the mirror case, with a value and no id. Exactly one of the two must be set, because
  // the readers dereference the id without a check whenever the value is empty.
  return make_native<TypeView>(semantic_type_type(),
                               TypeView{std::nullopt, std::move(value), document});
}

}  // namespace kavrel::python
