// The structure queries of Document (uses, lookup_symbol,
// symbol_diagnostics, dominates) and the SemanticUse record. Handle
// arguments are matched to the document before any lock is taken.
//
// The questions are answered from the document's lazily built indexes.
// When the index a question needs is not built for the current revision,
// the build can take long on a large document, so it runs with the
// interpreter lock released (the document's read lock stays held, and
// nothing inside waits for the interpreter lock); a question answered from
// a current index keeps the interpreter lock, unless it has to wait for a
// lock that another thread holds during such a build.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "binding/args.hpp"
#include "binding/edit_errors.hpp"
#include "binding/gil.hpp"
#include "binding/py_ref.hpp"
#include "binding/python_values.hpp"
#include "handles/handles.hpp"
#include "semantic/analysis/analysis_store.hpp"

namespace kavrel::python {
namespace {

using semantic::Document;

enum class Index : std::uint8_t { Uses, Symbols, Dominance };

// Whether a question of this kind would build its index first. A peek: an
// index another thread stores meanwhile only means the build is skipped.
bool index_is_stale(const Document& d, Index index, const dialect::DialectRegistry& registry) {
  const auto caches = d.analysis.borrow();
  const semantic::AnalysisCaches& c = caches.caches();
  switch (index) {
    case Index::Uses:
      return !c.uses || c.uses->revision != d.revision;
    case Index::Symbols:
      return !c.symbols || c.symbols->revision != d.revision ||
             c.symbols->registry != registry.content_identity();
    case Index::Dominance:
      return !c.dominance || c.dominance->revision != d.revision ||
             c.dominance->registry != registry.content_identity();
  }
  return true;
}

using HeldQueries = semantic::AnalysisStore::RegistryQueryGuard;

// Runs `ask(document, registry, held)` under the read lock, with the
// interpreter lock released when the index it needs must be built first.
// The questions whose index depends on the registry also hold the
// document's registry query lock (`held`, not locked for the others).
// Another thread may hold that lock for a whole index build (a
// verification, a question under another registry), so it is taken at once
// when free and otherwise awaited with the interpreter lock released, like
// a stale index.
template <typename Ask>
auto ask_document(PyObject* self, Index index, Ask&& ask)
    -> std::invoke_result_t<Ask&, const Document&, const dialect::DialectRegistry&,
                            const HeldQueries&> {
  const DocumentValue& value = document_value(self);
  SharedDocument& shared = *value.document;
  const dialect::DialectRegistry& registry = value.registry.registry();
  auto guard = read_holding_interpreter(shared.lock);
  if (!guard) {
    return std::unexpected(guard.error());
  }
  const Document& d = shared.document;
  HeldQueries held(d.analysis, std::defer_lock);
  const bool busy = index != Index::Uses && !held.try_lock();
  if (busy || index_is_stale(d, index, registry)) {
    GilRelease release;
    if (busy) {
      held.lock();
    }
    return ask(d, registry, held);
  }
  return ask(d, registry, held);
}

// The handle checks that come before any lock: the handle must belong to
// this document, and a value must have resolved.
Pending<void> check_belongs(PyObject* self, const SharedDocumentRef& handle_document) {
  return same_document(*document_value(self).document, *handle_document);
}

Pending<semantic::ValueId> resolved_value(PyObject* self, PyObject* value) {
  const ValueHandle& handle = native<ValueHandle>(value);
  if (auto same = check_belongs(self, handle.document); !same) {
    return std::unexpected(same.error());
  }
  auto id = handle.value.value_id();
  if (!id) {
    return std::unexpected(stale_handle_error("value"));
  }
  return *id;
}

// ---- SemanticUse ----------------------------------------------------------------

struct UseValue {
  const char* kind;
  semantic::OperationId operation;
  SharedDocumentRef document;
  std::uint32_t index = 0;
  std::optional<std::uint32_t> successor;
};

PyObject* use_kind(PyObject* self, void*) {
  return guarded([&] { return py_str(native<UseValue>(self).kind); });
}

PyObject* use_operation(PyObject* self, void*) {
  return guarded([&] {
    const UseValue& use = native<UseValue>(self);
    return make_operation_handle(use.document, use.operation);
  });
}

PyObject* use_index(PyObject* self, void*) {
  return guarded([&] { return py_int(native<UseValue>(self).index); });
}

PyObject* use_successor(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    const UseValue& use = native<UseValue>(self);
    if (!use.successor) {
      Py_RETURN_NONE;
    }
    return py_int(*use.successor);
  });
}

PyGetSetDef USE_GETSET[] = {
    {"kind", use_kind, nullptr, nullptr, nullptr},
    {"operation", use_operation, nullptr, nullptr, nullptr},
    {"index", use_index, nullptr, nullptr, nullptr},
    {"successor", use_successor, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot USE_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<UseValue>)},
    {Py_tp_getset, USE_GETSET},
    {0, nullptr},
};

PyType_Spec USE_SPEC = {"kavrel._kavrel.SemanticUse", sizeof(NativeObject<UseValue>), 0,
                        class_flags(), USE_SLOTS};

TypeCell USE_TYPE;

PyObject* make_use(const SharedDocumentRef& document, const semantic::UseSite& site) {
  UseValue use{"operand", site.operation, document, site.position, std::nullopt};
  if (site.kind == semantic::UseSite::Kind::SuccessorArgument) {
    use = UseValue{"successor_argument", site.operation, document, site.argument, site.position};
  }
  return make_native<UseValue>(semantic_use_type(), std::move(use));
}

// ---- the queries ------------------------------------------------------------------

const Signature USES{"uses", {"value"}, 1, 1};
const Signature LOOKUP_SYMBOL{"lookup_symbol", {"from_operation", "symbol"}, 2, 2};
const Signature SYMBOL_DIAGNOSTICS{"symbol_diagnostics", {}, 0, 0};
const Signature DOMINATES{"dominates", {"value", "operation"}, 2, 2};

// The argument must be an instance of `type`: TypeError naming it otherwise.
bool check_instance(PyObject* argument, PyTypeObject* type, const char* name,
                    const char* expected) {
  if (type == nullptr) {
    return false;
  }
  if (Py_TYPE(argument) != type) {
    raise_cast_error(argument, name, expected);
    return false;
  }
  return true;
}

}  // namespace

PyTypeObject* semantic_use_type() {
  return USE_TYPE.get([] { return PyType_FromSpec(&USE_SPEC); });
}

PyObject* document_uses(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(USES, args, nargs, kwnames) ||
        !check_instance(parsed[0], semantic_value_type(), "value", "SemanticValue")) {
      return nullptr;
    }
    auto value = resolved_value(self, parsed[0]);
    if (!value) {
      return raise(value.error());
    }
    auto uses = ask_document(self, Index::Uses,
                             [&](const Document& d, const dialect::DialectRegistry&,
                                 const HeldQueries&) -> Pending<std::vector<semantic::UseSite>> {
                               auto found = d.checked_uses(*value);
                               if (!found) {
                                 return std::unexpected(edit_error(found.error()));
                               }
                               return std::move(*found);
                             });
    if (!uses) {
      return raise(uses.error());
    }
    const SharedDocumentRef& document = document_value(self).document;
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(uses->size())));
    if (!list) {
      return fetch_error();
    }
    for (std::size_t i = 0; i < uses->size(); ++i) {
      PyObject* use = make_use(document, (*uses)[i]);
      if (use == nullptr) {
        return fetch_error();
      }
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), use);
    }
    return list.release();
  });
}

PyObject* document_lookup_symbol(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(LOOKUP_SYMBOL, args, nargs, kwnames) ||
        !check_instance(parsed[0], semantic_operation_type(), "from_operation",
                        "SemanticOperation")) {
      return nullptr;
    }
    auto symbol = to_utf8(parsed[1], "symbol");
    if (!symbol) {
      return nullptr;
    }
    const OperationHandle& scope = native<OperationHandle>(parsed[0]);
    if (auto same = check_belongs(self, scope.document); !same) {
      return raise(same.error());
    }
    using Found = std::optional<semantic::OperationId>;
    auto found = ask_document(self, Index::Symbols,
                              [&](const Document& d, const dialect::DialectRegistry& registry,
                                  const HeldQueries& held) -> Pending<Found> {
                                auto result =
                                    d.checked_lookup_symbol(scope.id, *symbol, registry, held);
                                if (!result) {
                                  return std::unexpected(edit_error(result.error()));
                                }
                                return *result;
                              });
    if (!found) {
      return raise(found.error());
    }
    if (!*found) {
      Py_RETURN_NONE;
    }
    return make_operation_handle(document_value(self).document, **found);
  });
}

PyObject* document_symbol_diagnostics(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(SYMBOL_DIAGNOSTICS, args, nargs, kwnames)) {
      return nullptr;
    }
    using Found = std::vector<semantic::SymbolIndexDiagnostic>;
    auto found = ask_document(self, Index::Symbols,
                              [](const Document& d, const dialect::DialectRegistry& registry,
                                 const HeldQueries& held) -> Pending<Found> {
                                return d.symbol_index_diagnostics(registry, held);
                              });
    if (!found) {
      return raise(found.error());
    }
    const SharedDocumentRef& document = document_value(self).document;
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(found->size())));
    if (!list) {
      return fetch_error();
    }
    for (std::size_t i = 0; i < found->size(); ++i) {
      PyRef operation = PyRef::steal(make_operation_handle(document, (*found)[i].operation));
      PyRef message = operation ? PyRef::steal(py_str((*found)[i].reference)) : PyRef();
      PyObject* pair = message ? PyTuple_Pack(2, operation.get(), message.get()) : nullptr;
      if (pair == nullptr) {
        return fetch_error();
      }
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), pair);
    }
    return list.release();
  });
}

PyObject* document_dominates(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments parsed;
    if (!parsed.parse(DOMINATES, args, nargs, kwnames) ||
        !check_instance(parsed[0], semantic_value_type(), "value", "SemanticValue") ||
        !check_instance(parsed[1], semantic_operation_type(), "operation", "SemanticOperation")) {
      return nullptr;
    }
    const OperationHandle& operation = native<OperationHandle>(parsed[1]);
    if (auto same = check_belongs(self, native<ValueHandle>(parsed[0]).document); !same) {
      return raise(same.error());
    }
    if (auto same = check_belongs(self, operation.document); !same) {
      return raise(same.error());
    }
    auto value = resolved_value(self, parsed[0]);
    if (!value) {
      return raise(value.error());
    }
    auto answer = ask_document(self, Index::Dominance,
                               [&](const Document& d, const dialect::DialectRegistry& registry,
                                   const HeldQueries& held) -> Pending<bool> {
                                 auto result =
                                     d.checked_dominates(*value, operation.id, registry, held);
                                 if (!result) {
                                   return std::unexpected(edit_error(result.error()));
                                 }
                                 return *result;
                               });
    if (!answer) {
      return raise(answer.error());
    }
    return PyBool_FromLong(*answer ? 1 : 0);
  });
}

}  // namespace kavrel::python
