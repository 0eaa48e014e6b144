// SemanticAttribute: an attribute interned in the document, reached under a
// name (looked up again at every access, stale once the entry is
// replaced), or a detached element of an array, dense array or dictionary
// with its own spelling. Element spellings are cut out of the parent's
// spelling once per view and printed only where the cut gives nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "binding/edit_errors.hpp"
#include "binding/py_ref.hpp"
#include "binding/python_values.hpp"
#include "handles/handle_arguments.hpp"
#include "handles/handles.hpp"
#include "printer/canonical_spelling.hpp"

namespace kavrel::python {
namespace {

using semantic::AttributeValue;
using semantic::Document;

// One builder for both document-backed lookups, by value and by spelling, so a replaced entry
// gives the same error whichever one notices it.
PendingError stale() { return stale_handle_error("attribute"); }

// Runs `read(attribute value)`: at once for a detached view, under the read
// lock for a document-backed one.
template <typename Read>
auto read_attribute(const AttributeView& view, Read&& read)
    -> std::invoke_result_t<Read&, const AttributeValue&> {
  // The view owns a detached value, so no lock is needed and the read cannot find it stale. Views
  // are built with either a value (attribute_element) or an id (make_attribute_view), which is
  // what lets the path below dereference the id unchecked.
  if (view.value) {
    return read(*view.value);
  }
  // The lambda spells out its return type because its two returns, the stale error and the result
  // of `read`, have different types and could not be deduced together.
  return read_shared(*view.document,
                     [&](const Document& d) -> std::invoke_result_t<Read&, const AttributeValue&> {
                       // The pointer leads into the document and is used only inside this
                       // callback. A reader whose result must outlive the lock therefore copies
                       // it, as symbol_segments does with its vector.
                       const AttributeValue* value = d.attribute_value(*view.id);
                       if (value == nullptr) {
                         return std::unexpected(stale());
                       }
                       return read(*value);
                     });
}

// Form used by the getters, which receive the Python object; it unwraps the view and defers to the
// overload above.
template <typename Read>
auto read_attribute(PyObject* self, Read&& read) {
  return read_attribute(native<AttributeView>(self), std::forward<Read>(read));
}

// An absent text becomes None, while a present but empty text still becomes an empty str, so
// callers can tell the two apart.
PyObject* py_optional_text(std::optional<std::string> text) {
  if (!text) {
    Py_RETURN_NONE;
  }
  return py_str(*text);
}

PyObject* attribute_kind(PyObject* self, void*) {
  return guarded([&] {
    return finish(read_attribute(self,
                                 [](const AttributeValue& a) -> Pending<std::string_view> {
                                   return a.kind_name();
                                 }),
                  [](std::string_view kind) { return py_str(kind); });
  });
}

// The name is stored in the view itself, so this takes no lock and still answers after the
// document entry has been replaced. It is the key for a dictionary element and empty for an array
// or dense array element.
PyObject* attribute_name(PyObject* self, void*) {
  return guarded([&] { return py_str(native<AttributeView>(self).name); });
}

PyObject* attribute_spelling(PyObject* self, void*) {
  return guarded([&] {
    return finish(attribute_spelling_value(native<AttributeView>(self)),
                  [](std::string spelling) { return py_str(spelling); });
  });
}

// The decoded text leaves the read as an owned string, and the Python str is made from it
// afterwards. An attribute that does not decode as a string gives None rather than an error.
PyObject* attribute_string_value(PyObject* self, void*) {
  return guarded([&] {
    return finish(read_attribute(self,
                                 [](const AttributeValue& a) -> Pending<std::optional<std::string>> {
                                   return a.decoded_string();
                                 }),
                  py_optional_text);
  });
}

// int(digits, radix) through the interpreter's own int, so that integers of
// any width come out exact; its errors pass unchanged.
PyObject* attribute_integer_value(PyObject* self, void*) {
  return guarded([&] {
    using Digits = std::optional<std::pair<std::string, std::uint32_t>>;
    return finish(read_attribute(self,
                                 [](const AttributeValue& a) -> Pending<Digits> {
                                   return a.decoded_integer();
                                 }),
                  [](Digits digits) -> PyObject* {
                    // No digits means the attribute does not decode as an integer, which is an
                    // answer and not a failure.
                    if (!digits) {
                      Py_RETURN_NONE;
                    }
                    PyRef builtins = PyRef::steal(PyImport_ImportModule("builtins"));
                    // An empty reference is carried through the chain, so the one check below
                    // covers both a failed import and a failed lookup of int.
                    PyRef int_type = builtins ? PyRef::steal(PyObject_GetAttrString(
                                                    builtins.get(), "int"))
                                              : PyRef();
                    if (!int_type) {
                      return fetch_error();
                    }
                    PyRef text = PyRef::steal(py_str(digits->first));
                    // The same chaining applies here: radix is empty if either conversion failed,
                    // and text is known to be set once radix is. Digits "ff" with radix 16, for
                    // example, give the call int("ff", 16), which is 255.
                    PyRef radix = text ? PyRef::steal(py_int(digits->second)) : PyRef();
                    if (!radix) {
                      return fetch_error();
                    }
                    return PyObject_CallFunctionObjArgs(int_type.get(), text.get(), radix.get(),
                                                        nullptr);
                  });
  });
}

PyObject* attribute_float_value(PyObject* self, void*) {
  return guarded([&] {
    using Real = std::optional<double>;
    return finish(read_attribute(self,
                                 [](const AttributeValue& a) -> Pending<Real> {
                                   return a.decoded_float();
                                 }),
                  [](Real real) -> PyObject* {
                    if (!real) {
                      Py_RETURN_NONE;
                    }
                    return PyFloat_FromDouble(*real);
                  });
  });
}

PyObject* attribute_boolean_value(PyObject* self, void*) {
  return guarded([&] {
    using Flag = std::optional<bool>;
    return finish(read_attribute(self,
                                 [](const AttributeValue& a) -> Pending<Flag> {
                                   const auto* boolean = a.get_if<AttributeValue::Boolean>();
                                   // Presence and value stay separate: a Boolean holding false
                                   // yields a set Flag and later False, while any other kind
                                   // yields an empty Flag and later None.
                                   return boolean ? Flag(boolean->value) : Flag();
                                 }),
                  [](Flag flag) -> PyObject* {
                    if (!flag) {
                      Py_RETURN_NONE;
                    }
                    return PyBool_FromLong(*flag ? 1 : 0);
                  });
  });
}

using Segments = std::optional<std::vector<std::string>>;

// Shared by symbol_value and symbol_segments. The segments are copied while the attribute is
// readable, so both getters can build their Python objects after the read has ended.
Pending<Segments> symbol_segments(PyObject* self) {
  return read_attribute(self, [](const AttributeValue& a) -> Pending<Segments> {
    const auto* symbol = a.get_if<AttributeValue::Symbol>();
    return symbol ? Segments(symbol->segments) : Segments();
  });
}

PyObject* attribute_symbol_value(PyObject* self, void*) {
  return guarded([&] {
    return finish(symbol_segments(self), [](Segments segments) -> PyObject* {
      if (!segments) {
        Py_RETURN_NONE;
      }
      std::string joined;
      for (std::size_t i = 0; i < segments->size(); ++i) {
        // The separator goes before every segment but the first: {"outer", "inner"} becomes
        // "outer::inner", and a single segment is returned as it is.
        joined += i == 0 ? "" : "::";
        joined += (*segments)[i];
      }
      return py_str(joined);
    });
  });
}

PyObject* attribute_symbol_segments(PyObject* self, void*) {
  return guarded([&] {
    return finish(symbol_segments(self), [](Segments segments) -> PyObject* {
      if (!segments) {
        Py_RETURN_NONE;
      }
      return py_str_list(*segments);
    });
  });
}

// Arrays, dense arrays and dictionaries: their element count.
std::optional<std::size_t> element_count_of(const AttributeValue& a) {
  // An empty container counts as 0, which stays distinct from the nullopt given for kinds that
  // have no elements.
  if (const auto* array = a.get_if<AttributeValue::Array>()) {
    return array->elements.size();
  }
  if (const auto* dense = a.get_if<AttributeValue::DenseArray>()) {
    return dense->elements.size();
  }
  if (const auto* dictionary = a.get_if<AttributeValue::Dictionary>()) {
    return dictionary->entries.size();
  }
  return std::nullopt;
}

PyObject* py_optional_size(std::optional<std::size_t> size) {
  if (!size) {
    Py_RETURN_NONE;
  }
  return py_int(*size);
}

PyObject* attribute_element_count(PyObject* self, void*) {
  return guarded([&] {
    return finish(read_attribute(self,
                                 [](const AttributeValue& a) -> Pending<std::optional<std::size_t>> {
                                   return element_count_of(a);
                                 }),
                  py_optional_size);
  });
}

// Takes the size from the payload directly, so asking for the length does not copy the bytes as
// raw_buffer does.
PyObject* attribute_payload_byte_length(PyObject* self, void*) {
  return guarded([&] {
    return finish(read_attribute(self,
                                 [](const AttributeValue& a) -> Pending<std::optional<std::size_t>> {
                                   const auto* elements = a.get_if<AttributeValue::ElementsLiteral>();
                                   return elements ? std::optional<std::size_t>(
                                                         elements->payload.size())
                                                   : std::nullopt;
                                 }),
                  py_optional_size);
  });
}

const Signature RAW_BUFFER{"raw_buffer", {}, 0, 0};
const Signature ELEMENT{"element", {"index"}, 1, 1};

PyObject* attribute_raw_buffer(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    if (!no_arguments(RAW_BUFFER, args, nargs, kwnames)) {
      return nullptr;
    }
    using Payload = std::optional<std::string>;
    return finish(read_attribute(self,
                                 [](const AttributeValue& a) -> Pending<Payload> {
                                   const auto* elements = a.get_if<AttributeValue::ElementsLiteral>();
                                   // payload.view() is copied into a string here because the bytes
                                   // object is built only after read_attribute has returned, when
                                   // a document-backed attribute is no longer held by the lock.
                                   return elements ? Payload(std::string(elements->payload.view()))
                                                   : Payload();
                                 }),
                  [](Payload payload) -> PyObject* {
                    if (!payload) {
                      Py_RETURN_NONE;
                    }
                    return py_bytes(*payload);
                  });
  });
}

// A child copied out of its parent, so it stays usable once the read that found it is over.
struct Element {
  AttributeValue value;
  std::string name;
};

// Element `index` of an array, dense array or dictionary (a dictionary
// entry's key is its name); none for other kinds or past the end.
std::optional<Element> pick_element(const AttributeValue& a, std::uint64_t index) {
  // The index is unsigned, so only the upper bound needs a test. With three elements, index 2
  // picks the last one, and index 3 matches the kind but fails the test and falls through to
  // nullopt.
  if (const auto* array = a.get_if<AttributeValue::Array>()) {
    if (index < array->elements.size()) {
      return Element{array->elements[index], {}};
    }
  } else if (const auto* dense = a.get_if<AttributeValue::DenseArray>()) {
    if (index < dense->elements.size()) {
      return Element{dense->elements[index], {}};
    }
  } else if (const auto* dictionary = a.get_if<AttributeValue::Dictionary>()) {
    if (index < dictionary->entries.size()) {
      return Element{dictionary->entries[index].value, dictionary->entries[index].name};
    }
  }
  return std::nullopt;
}

// The element spellings of the view, cut from its value and spelling on
// first use.
Pending<const ElementSpellings::List*> element_spellings(AttributeView& view) {
  // A filled list is returned without looking at the document, so this step does not notice a
  // stale view; attribute_element reads the attribute first for that reason.
  if (const ElementSpellings::List* filled = view.element_spellings.get()) {
    return filled;
  }
  // Cutting needs the value and its spelling together, and works on copies so that no document
  // lock is held meanwhile.
  auto both = attribute_cloned_value_and_spelling(view);
  if (!both) {
    return std::unexpected(both.error());
  }
  // Two threads may both get here. fill keeps the first list stored, discards the later one and
  // returns the stored one, so both callers end up with the same list.
  return view.element_spellings.fill(both->first.child_spellings(both->second));
}

PyObject* attribute_element(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const auto index = index_argument(ELEMENT, args, nargs, kwnames);
    if (!index) {
      return nullptr;
    }
    AttributeView& view = native<AttributeView>(self);
    // This read comes before the spellings are touched: it reports a stale view, and an index past
    // the end returns None without cutting anything.
    auto element = read_attribute(view, [&](const AttributeValue& a) -> Pending<std::optional<Element>> {
      return pick_element(a, *index);
    });
    if (!element) {
      return raise(element.error());
    }
    if (!*element) {
      Py_RETURN_NONE;
    }
    auto spellings = element_spellings(view);
    if (!spellings) {
      return raise(spellings.error());
    }
    std::optional<std::string> spelling;
    // The list is not assumed to be as long as the container. If it holds two spellings and the
    // index is 2, spelling stays empty and the printer below supplies the text.
    if (*index < (*spellings)->size()) {
      spelling = (**spellings)[*index];
    }
    if (!spelling) {
      // The printer takes the document as well as the value, hence a new read lock here even when
      // the parent view is detached. A value it cannot print is raised as a value error.
      auto printed = read_shared(*view.document, [&](const Document& d) -> Pending<std::string> {
        auto text = printer::canonical_attribute_spelling(d, (*element)->value);
        if (!text) {
          return std::unexpected(value_error(printer::to_string(text.error())));
        }
        return std::move(*text);
      });
      if (!printed) {
        return raise(printed.error());
      }
      spelling = std::move(*printed);
    }
    // The child gets a value and a spelling but no id, which makes it detached: later edits to the
    // document do not make it stale. It still keeps the document, because taking an element of
    // this element may need the printer again.
    return make_native<AttributeView>(semantic_attribute_type(), std::nullopt,
                                      std::move((*element)->value), std::move((*element)->name),
                                      std::move(spelling), view.document);
  });
}

// The null setters make these attributes read-only from Python.
PyGetSetDef ATTRIBUTE_GETSET[] = {
    {"kind", attribute_kind, nullptr, nullptr, nullptr},
    {"name", attribute_name, nullptr, nullptr, nullptr},
    {"spelling", attribute_spelling, nullptr, nullptr, nullptr},
    {"string_value", attribute_string_value, nullptr, nullptr, nullptr},
    {"integer_value", attribute_integer_value, nullptr, nullptr, nullptr},
    {"float_value", attribute_float_value, nullptr, nullptr, nullptr},
    {"boolean_value", attribute_boolean_value, nullptr, nullptr, nullptr},
    {"symbol_value", attribute_symbol_value, nullptr, nullptr, nullptr},
    {"symbol_segments", attribute_symbol_segments, nullptr, nullptr, nullptr},
    {"element_count", attribute_element_count, nullptr, nullptr, nullptr},
    {"payload_byte_length", attribute_payload_byte_length, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The text before the "--" line is the form the interpreter parses into __text_signature__, so its
// layout must be kept for inspect.signature to work.
PyMethodDef ATTRIBUTE_METHODS[] = {
    {"element", as_method(attribute_element), FASTCALL, "element($self, index)\n--\n\n"},
    {"raw_buffer", as_method(attribute_raw_buffer), FASTCALL, "raw_buffer($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot ATTRIBUTE_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<AttributeView>)},
    {Py_tp_getset, ATTRIBUTE_GETSET},
    {Py_tp_methods, ATTRIBUTE_METHODS},
    {0, nullptr},
};

// The instance size covers the whole NativeObject, including the AttributeView that native_dealloc
// is instantiated for.
PyType_Spec ATTRIBUTE_SPEC = {"kavrel._kavrel.SemanticAttribute",
                              sizeof(NativeObject<AttributeView>), 0, class_flags(),
                              ATTRIBUTE_SLOTS};

// Filled through semantic_attribute_type(), which creates the type from the spec on demand.
TypeCell ATTRIBUTE_TYPE;

}  // namespace

// Returns a copy, so the caller can keep the value after the read lock is gone.
Pending<semantic::AttributeValue> attribute_with_value(const AttributeView& view) {
  return read_attribute(view, [](const AttributeValue& a) -> Pending<AttributeValue> { return a; });
}

// The view's spelling: its own for a detached view, the stored one for a
// document-backed view.
Pending<std::string> attribute_spelling_value(const AttributeView& view) {
  // Only detached views carry a spelling, so its absence also means that the id used below is set.
  if (view.spelling) {
    return *view.spelling;
  }
  return read_shared(*view.document, [&](const Document& d) -> Pending<std::string> {
    auto spelling = d.attribute_spelling_value(*view.id);
    if (!spelling) {
      return std::unexpected(stale());
    }
    // Copied into an owned string while the lock is held, since the result is used after it is
    // released.
    return std::string(*spelling);
  });
}

Pending<std::pair<semantic::AttributeValue, std::string>> attribute_cloned_value_and_spelling(
    const AttributeView& view) {
  // For a document-backed view each half does its own locked lookup, so either one can report the
  // attribute as stale.
  auto value = attribute_with_value(view);
  if (!value) {
    return std::unexpected(value.error());
  }
  auto spelling = attribute_spelling_value(view);
  if (!spelling) {
    return std::unexpected(spelling.error());
  }
  return std::pair(std::move(*value), std::move(*spelling));
}

// Compares the exact type, so an instance of a subclass would not count as a view.
bool is_attribute_view(PyObject* object) { return Py_TYPE(object) == semantic_attribute_type(); }

PyTypeObject* semantic_attribute_type() {
  return ATTRIBUTE_TYPE.get([] { return PyType_FromSpec(&ATTRIBUTE_SPEC); });
}

// Builds the document-backed form: an id with neither value nor spelling. The id is not checked
// here; one that no longer resolves shows up as a stale error at the first read.
PyObject* make_attribute_view(const SharedDocumentRef& document, semantic::AttributeId id,
                              std::string name) {
  return make_native<AttributeView>(semantic_attribute_type(), id, std::nullopt, std::move(name),
                                    std::nullopt, document);
}

}  // namespace kavrel::python
