// SemanticEdit: the commands of one `with` block, queued with the
// interpreter lock held and replayed on exit, with the interpreter lock
// released and the document's write lock held, by one edit that commits
// only if every command succeeds and the result verifies.

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/edit_errors.hpp"
#include "edit/edit.hpp"
#include "edit/edit_commands.hpp"
#include "lib.hpp"

namespace kavrel::python {
namespace {

namespace edit = semantic::edit;
using edit::EditCommand;

// The state moves one way: new (neither flag set), active (`entered` only), spent (both flags).
// `edit_enter` makes the first step and `edit_exit` the second, and no method clears a flag, so
// one object serves one `with` block.
struct EditTransaction {
  EditTransaction(RegistryKind registry_, SharedDocumentRef document_)
      : registry(std::move(registry_)), document(std::move(document_)) {}

  RegistryKind registry;
  SharedDocumentRef document;
  // Commands in call order. They carry ids and specs taken from the Python arguments, and nothing
  // touches the document until `edit_exit` hands the whole list to `replay`.
  std::vector<EditCommand> queue;
  bool entered = false;
  // Set by `edit_exit` before the commit is tried, so it means the block has ended, not that the
  // commit succeeded.
  bool finished = false;
  // The exclusive claim of one call on the transaction, held from argument
  // conversion to return (during __exit__ also while the commit runs with
  // the interpreter lock released).
  std::atomic<bool> in_use{false};
};

PendingError runtime_error(const char* text) { return {ErrorType::RuntimeError, text}; }

// Holds the transaction's claim for one call, if no other call has it.
class Claim {
 public:
  // `exchange` sets the flag and returns its old value in one atomic step. Of two calls that race,
  // one reads false and holds the claim; the other reads true and does not.
  explicit Claim(EditTransaction& transaction)
      : transaction_(transaction), held_(!transaction.in_use.exchange(true)) {}
  // A copy would clear the flag when it is destroyed, while the first claim still counts on it.
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  ~Claim() {
    // A call that failed to get the claim must leave the flag alone, or it would release the claim
    // of the call that is still running.
    if (held_) {
      transaction_.in_use.store(false);
    }
  }
  bool held() const { return held_; }

 private:
  EditTransaction& transaction_;
  bool held_;
};

// A call of a transaction's method: claims the transaction and runs `body`,
// or raises RuntimeError when another call holds it.
template <typename Body>
PyObject* claimed(PyObject* self, Body&& body) {
  // The claim is taken without waiting. A nested call on the same transaction, for example from
  // Python code run during argument conversion, gets an error here instead of a deadlock. The
  // claim ends when the lambda returns, on success and on error alike.
  return guarded([&]() -> PyObject* {
    EditTransaction& transaction = native<EditTransaction>(self);
    Claim claim(transaction);
    if (!claim.held()) {
      return raise(runtime_error("semantic edit is already in use"));
    }
    return body(transaction);
  });
}

// Refuses a command or an exit both before `__enter__` and after `__exit__`. The two cases share
// one message.
Pending<void> require_active(const EditTransaction& transaction) {
  if (!transaction.entered || transaction.finished) {
    return std::unexpected(
        runtime_error("semantic edit commands require an active context manager"));
  }
  return {};
}

// Each of `documents`, in order, must be the transaction's; the first that
// is not is refused.
Pending<void> same_as(const EditTransaction& transaction,
                      std::initializer_list<const SharedDocumentRef*> documents) {
  // Pointers are passed because an initializer list cannot hold references. The order in which
  // callers list the documents decides which mismatch is reported when several differ.
  for (const SharedDocumentRef* document : documents) {
    if (auto same = same_document(*transaction.document, **document); !same) {
      return same;
    }
  }
  return {};
}

// A `ValueHandle` need not stand for a value: its `value_id()` can come back empty, and that case
// becomes a SemanticEdit error when the command is queued, not at commit.
Pending<semantic::ValueId> valid_value(const ValueHandle& handle) {
  auto value = handle.value.value_id();
  if (!value) {
    return std::unexpected(
        PendingError{ErrorType::SemanticEdit, "edit commands require a valid semantic value"});
  }
  return *value;
}

// The payload of argument `name`, which must be an instance of `type`;
// nullptr with TypeError set otherwise.
template <typename Payload>
const Payload* payload_argument(PyObject* value, PyTypeObject* type, const char* name,
                                const char* expected) {
  // A null type means there is no type object to compare with. The call ends here without raising
  // a cast error, which would wrongly blame the argument.
  if (type == nullptr) {
    return nullptr;
  }
  // The type must match exactly, so an instance of a subclass is refused too. This check has to
  // come before `native<Payload>`, which reads the object as holding that payload.
  if (Py_TYPE(value) != type) {
    raise_cast_error(value, name, expected);
    return nullptr;
  }
  // The pointer leads into the Python object itself and takes no reference. It is good for the
  // length of the call, while the caller keeps its arguments alive; what outlives the call must be
  // copied into the command.
  return &native<Payload>(value);
}

const OperationHandle* operation_argument(PyObject* value, const char* name) {
  return payload_argument<OperationHandle>(value, semantic_operation_type(), name,
                                           "SemanticOperation");
}

const ValueHandle* value_argument(PyObject* value, const char* name) {
  return payload_argument<ValueHandle>(value, semantic_value_type(), name, "SemanticValue");
}

// Appends the command `make` gives once the transaction is active, or raises
// its error; the queue is left as it was on any failure.
template <typename Make>
PyObject* queue(EditTransaction& transaction, Make&& make) {
  // Callers convert their arguments before they come here, so an argument of the wrong type is
  // reported first, even on a transaction that is not active. The document checks sit inside
  // `make` and run only after this test.
  if (auto active = require_active(transaction); !active) {
    return raise(active.error());
  }
  Pending<EditCommand> command = make();
  if (!command) {
    return raise(command.error());
  }
  transaction.queue.push_back(std::move(*command));
  Py_RETURN_NONE;
}

// ---- commands -----------------------------------------------------------------

const Signature INSERT_ROOT{"insert_root", {"index", "spec"}, 2, 2};
const Signature INSERT{"insert", {"block", "index", "spec"}, 3, 3};
const Signature ERASE{"erase", {"operation"}, 1, 1};
const Signature REWIRE_OPERAND{"rewire_operand", {"operation", "index", "value"}, 3, 3};
// The order of the names fixes the positions that `rewire` reads: the two indices at 1 and 2, the
// value at 3.
const Signature REWIRE_SUCCESSOR_ARGUMENT{
    "rewire_successor_argument", {"operation", "successor", "argument", "value"}, 4, 4};
const Signature REPLACE_RESULT_TYPES{"replace_result_types", {"operation", "types"}, 2, 2};
const Signature SET_ATTRIBUTE{"set_attribute", {"operation", "value"}, 2, 2};
const Signature REMOVE_ATTRIBUTE{"remove_attribute", {"operation", "name"}, 2, 2};
const Signature SET_PROPERTY{"set_property", {"operation", "value"}, 2, 2};
const Signature REMOVE_PROPERTY{"remove_property", {"operation", "name"}, 2, 2};
// `from` is a reserved word in Python and could not be used as a keyword argument, hence the
// trailing underscore.
const Signature REPLACE_ALL_USES{"replace_all_uses", {"from_", "to"}, 2, 2};
const Signature COMPACT_POOLS{"compact_pools", {}, 0, 0};
const Signature ENTER{"__enter__", {}, 0, 0};
const Signature EXIT{"__exit__", {"exc_type", "_exc_value", "_traceback"}, 3, 3};

const OperationSpecValue* spec_argument(PyObject* value) {
  return payload_argument<OperationSpecValue>(value, operation_spec_type(), "spec",
                                              "OperationSpec");
}

PyObject* edit_insert_root(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return claimed(self, [&](EditTransaction& transaction) -> PyObject* {
    Arguments a;
    if (!a.parse(INSERT_ROOT, args, nargs, kwnames)) {
      return nullptr;
    }
    auto index = to_u64(a[0], "index");
    if (!index) {
      return nullptr;
    }
    const OperationSpecValue* spec = spec_argument(a[1]);
    if (spec == nullptr) {
      return nullptr;
    }
    // The lambda is called before `queue` returns, so it can capture the locals and the borrowed
    // `spec` by reference.
    return queue(transaction, [&]() -> Pending<EditCommand> {
      if (auto same = same_as(transaction, {&spec->document}); !same) {
        return std::unexpected(same.error());
      }
      // The index is queued as given. It is not compared with the document here, because commands
      // queued earlier have not been applied yet.
      return edit::InsertCommand{edit::RootPosition{*index}, spec->spec};
    });
  });
}

PyObject* edit_insert(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return claimed(self, [&](EditTransaction& transaction) -> PyObject* {
    Arguments a;
    if (!a.parse(INSERT, args, nargs, kwnames)) {
      return nullptr;
    }
    const BlockHandle* block =
        payload_argument<BlockHandle>(a[0], semantic_block_type(), "block", "SemanticBlock");
    if (block == nullptr) {
      return nullptr;
    }
    auto index = to_u64(a[1], "index");
    if (!index) {
      return nullptr;
    }
    const OperationSpecValue* spec = spec_argument(a[2]);
    if (spec == nullptr) {
      return nullptr;
    }
    return queue(transaction, [&]() -> Pending<EditCommand> {
      // The spec is checked before the block, unlike the order of the arguments: if both belong to
      // other documents, the error is the one for the spec.
      if (auto same = same_as(transaction, {&spec->document, &block->document}); !same) {
        return std::unexpected(same.error());
      }
      // The block is kept by id and not by handle, so the command holds no reference to the Python
      // object.
      return edit::InsertCommand{edit::BlockPosition{block->id, *index}, spec->spec};
    });
  });
}

PyObject* edit_erase(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return claimed(self, [&](EditTransaction& transaction) -> PyObject* {
    Arguments a;
    if (!a.parse(ERASE, args, nargs, kwnames)) {
      return nullptr;
    }
    const OperationHandle* operation = operation_argument(a[0], "operation");
    if (operation == nullptr) {
      return nullptr;
    }
    return queue(transaction, [&]() -> Pending<EditCommand> {
      if (auto same = same_as(transaction, {&operation->document}); !same) {
        return std::unexpected(same.error());
      }
      // Only the id is recorded, so the operation stays in the document, and its handle can go
      // into further commands, until the block exits.
      return edit::EraseCommand{operation->id};
    });
  });
}

// A value argument: of this document, then standing for a value.
Pending<semantic::ValueId> checked_value(const EditTransaction& transaction,
                                         const ValueHandle& value) {
  // The document comes first because an id has meaning only within its own document. A foreign
  // handle that also stands for no value therefore gets the document error.
  if (auto same = same_as(transaction, {&value.document}); !same) {
    return std::unexpected(same.error());
  }
  return valid_value(value);
}

// The operation and value of a rewire, checked in that order.
Pending<semantic::ValueId> rewire_value(const EditTransaction& transaction,
                                        const OperationHandle& operation,
                                        const ValueHandle& value) {
  if (auto same = same_as(transaction, {&operation.document}); !same) {
    return std::unexpected(same.error());
  }
  return checked_value(transaction, value);
}

// rewire_operand (operation, index, value) and rewire_successor_argument
// (operation, successor, argument, value).
PyObject* rewire(PyObject* self, const Signature& signature, PyObject* const* args,
                 Py_ssize_t nargs, PyObject* kwnames) {
  // The form is told by the address of the signature, not by its content. Callers must pass the
  // constant `REWIRE_SUCCESSOR_ARGUMENT` itself; a copy of it would be handled as the operand
  // form.
  const bool successor_form = &signature == &REWIRE_SUCCESSOR_ARGUMENT;
  return claimed(self, [&](EditTransaction& transaction) -> PyObject* {
    Arguments a;
    if (!a.parse(signature, args, nargs, kwnames)) {
      return nullptr;
    }
    const OperationHandle* operation = operation_argument(a[0], "operation");
    if (operation == nullptr) {
      return nullptr;
    }
    // The value is the last argument, and the arguments between the operation and the value are
    // indices. For `rewire_operand` the loop runs for i = 1 and fills `indices[0]`; for
    // `rewire_successor_argument` it runs for i = 1 and 2 and fills both entries, with the value
    // then at 3.
    const std::size_t value_at = successor_form ? 3 : 2;
    std::array<std::uint64_t, 2> indices{};
    for (std::size_t i = 1; i < value_at; ++i) {
      // The name comes from the signature so that an error names the right argument: `index` in
      // one form, `successor` or `argument` in the other.
      auto index = to_u64(a[i], signature.name(i));
      if (!index) {
        return nullptr;
      }
      indices[i - 1] = *index;
    }
    const ValueHandle* value = value_argument(a[value_at], "value");
    if (value == nullptr) {
      return nullptr;
    }
    return queue(transaction, [&]() -> Pending<EditCommand> {
      auto id = rewire_value(transaction, *operation, *value);
      if (!id) {
        return std::unexpected(id.error());
      }
      // Both forms return a different command type, and each converts to `EditCommand`. In the
      // operand form `indices[1]` stays zero and is not used.
      if (successor_form) {
        return edit::RewireSuccessorArgumentCommand{operation->id, indices[0], indices[1], *id};
      }
      return edit::RewireOperandCommand{operation->id, indices[0], *id};
    });
  });
}

PyObject* edit_rewire_operand(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return rewire(self, REWIRE_OPERAND, args, nargs, kwnames);
}

PyObject* edit_rewire_successor_argument(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                         PyObject* kwnames) {
  return rewire(self, REWIRE_SUCCESSOR_ARGUMENT, args, nargs, kwnames);
}

PyObject* edit_replace_result_types(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  return claimed(self, [&](EditTransaction& transaction) -> PyObject* {
    Arguments a;
    if (!a.parse(REPLACE_RESULT_TYPES, args, nargs, kwnames)) {
      return nullptr;
    }
    const OperationHandle* operation = operation_argument(a[0], "operation");
    if (operation == nullptr) {
      return nullptr;
    }
    // The views are collected before anything is queued, so an unsuitable item ends the call with
    // the queue untouched. The order of the items is kept through to the command.
    std::vector<TypeView> types;
    if (!for_each_item(a[1], "types", semantic_type_type(), "SemanticType",
                       [&](PyObject* item) { types.push_back(native<TypeView>(item)); })) {
      return nullptr;
    }
    return queue(transaction, [&]() -> Pending<EditCommand> {
      if (auto same = same_as(transaction, {&operation->document}); !same) {
        return std::unexpected(same.error());
      }
      // All the types are checked against the transaction's document before any is read, since
      // `type_spec` below looks each one up in that document.
      for (const TypeView& type : types) {
        if (auto same = same_as(transaction, {&type.document}); !same) {
          return std::unexpected(same.error());
        }
      }
      // Unlike the other commands, this one has to read the document while it is being queued, to
      // turn each view into a spec. The specs thus describe the types as they are now, not as they
      // are at commit.
      return read_shared(*transaction.document,
                         [&](const semantic::Document& d) -> Pending<EditCommand> {
                           std::vector<semantic::TypeSpec> specs;
                           for (const TypeView& type : types) {
                             auto spec = type_spec(d, type);
                             if (!spec) {
                               // One type that cannot be turned into a spec drops the whole
                               // command, together with the specs already built.
                               return std::unexpected(spec.error());
                             }
                             specs.push_back(std::move(*spec));
                           }
                           return edit::ReplaceResultTypesCommand{operation->id, std::move(specs)};
                         });
    });
  });
}

// set_attribute and set_property.
PyObject* set_named_value(PyObject* self, const Signature& signature, bool property,
                          PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Both methods queue the same command type, and `property` alone tells them apart at commit. A
  // caller must pair the flag with the matching signature: false with `SET_ATTRIBUTE`, true with
  // `SET_PROPERTY`.
  return claimed(self, [&](EditTransaction& transaction) -> PyObject* {
    Arguments a;
    if (!a.parse(signature, args, nargs, kwnames)) {
      return nullptr;
    }
    const OperationHandle* operation = operation_argument(a[0], "operation");
    if (operation == nullptr) {
      return nullptr;
    }
    const AttributeSpecValue* value = payload_argument<AttributeSpecValue>(
        a[1], attribute_spec_handle_type(), "value", "AttributeSpecHandle");
    if (value == nullptr) {
      return nullptr;
    }
    return queue(transaction, [&]() -> Pending<EditCommand> {
      // The operation is checked before the value, so its mismatch is the one reported if both are
      // foreign.
      if (auto same = same_as(transaction, {&operation->document, &value->document}); !same) {
        return std::unexpected(same.error());
      }
      return edit::SetNamedValueCommand{operation->id, value->spec, property};
    });
  });
}

// remove_attribute and remove_property.
PyObject* remove_named_value(PyObject* self, const Signature& signature, bool property,
                             PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return claimed(self, [&](EditTransaction& transaction) -> PyObject* {
    Arguments a;
    if (!a.parse(signature, args, nargs, kwnames)) {
      return nullptr;
    }
    const OperationHandle* operation = operation_argument(a[0], "operation");
    if (operation == nullptr) {
      return nullptr;
    }
    auto name = to_utf8(a[1], "name");
    if (!name) {
      return nullptr;
    }
    return queue(transaction, [&]() -> Pending<EditCommand> {
      if (auto same = same_as(transaction, {&operation->document}); !same) {
        return std::unexpected(same.error());
      }
      // Moving the name out is fine because `queue` calls this lambda at most once. Calling it
      // again would queue a moved-from string.
      return edit::RemoveNamedValueCommand{operation->id, std::move(*name), property};
    });
  });
}

PyObject* edit_set_attribute(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return set_named_value(self, SET_ATTRIBUTE, false, args, nargs, kwnames);
}

PyObject* edit_set_property(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return set_named_value(self, SET_PROPERTY, true, args, nargs, kwnames);
}

PyObject* edit_remove_attribute(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return remove_named_value(self, REMOVE_ATTRIBUTE, false, args, nargs, kwnames);
}

PyObject* edit_remove_property(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return remove_named_value(self, REMOVE_PROPERTY, true, args, nargs, kwnames);
}

PyObject* edit_replace_all_uses(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return claimed(self, [&](EditTransaction& transaction) -> PyObject* {
    Arguments a;
    if (!a.parse(REPLACE_ALL_USES, args, nargs, kwnames)) {
      return nullptr;
    }
    const ValueHandle* from = value_argument(a[0], "from_");
    if (from == nullptr) {
      return nullptr;
    }
    const ValueHandle* to = value_argument(a[1], "to");
    if (to == nullptr) {
      return nullptr;
    }
    // `from_` is checked in full, document and then value, before `to` is looked at. An error
    // about `to` therefore means that `from_` passed.
    return queue(transaction, [&]() -> Pending<EditCommand> {
      auto from_id = checked_value(transaction, *from);
      if (!from_id) {
        return std::unexpected(from_id.error());
      }
      auto to_id = checked_value(transaction, *to);
      if (!to_id) {
        return std::unexpected(to_id.error());
      }
      return edit::ReplaceAllUsesCommand{*from_id, *to_id};
    });
  });
}

PyObject* edit_compact_pools(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return claimed(self, [&](EditTransaction& transaction) -> PyObject* {
    if (!no_arguments(COMPACT_POOLS, args, nargs, kwnames)) {
      return nullptr;
    }
    // There is no handle to compare with the document, so the one thing that can refuse this
    // command, once its arguments are parsed, is a transaction that is not active.
    return queue(transaction, []() -> Pending<EditCommand> { return edit::CompactPoolsCommand{}; });
  });
}

// ---- the context manager ---------------------------------------------------------

PyObject* edit_enter(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return claimed(self, [&](EditTransaction& transaction) -> PyObject* {
    if (!no_arguments(ENTER, args, nargs, kwnames)) {
      return nullptr;
    }
    // This refuses a nested `with` on the same object as well as a second one after the first has
    // ended. Further edits need a new object from `document_edit`.
    if (transaction.entered || transaction.finished) {
      return raise(runtime_error("semantic edit context cannot be entered more than once"));
    }
    // Entering takes no lock on the document. The write lock is taken in `replay` alone, so a long
    // `with` block does not hold it while commands are queued.
    transaction.entered = true;
    // `__enter__` must return a new reference, and it returns the transaction itself, so `with
    // document.edit() as e` binds `e` to the object that takes the commands.
    return Py_NewRef(self);
  });
}

// Replays `commands` on an editor of the document and commits, with the
// interpreter lock released and the write lock held. The editor works on a
// copy and replaces the document in a last step that cannot fail, so an
// exception (memory running out while the copy is made, changed or
// verified) leaves the document as it was: it is reported without
// poisoning the lock, and the document stays usable.
Pending<void> replay(const EditTransaction& transaction, std::vector<EditCommand> commands) {
  // Other Python threads can run during the commit and may call methods of this transaction. The
  // claim held by `edit_exit` turns them away, which is why `transaction` can be read here without
  // the interpreter lock.
  return with_write_lock(transaction.document->lock, [&]() -> Pending<void> {
    try {
      auto done =
          edit::run_edit(transaction.document->document, transaction.registry.registry(), commands);
      if (!done) {
        // Failures are carried back as a `PendingError` value. The Python exception is raised by
        // `edit_exit` afterwards, because raising needs the interpreter lock.
        return std::unexpected(edit_error(done.error()));
      }
      // Both handlers sit inside the callback, so an exception from the edit is turned into a
      // value before it can reach `with_write_lock`. The specific handler must stay ahead of the
      // catch-all one, since handlers are tried in order.
      return {};
    } catch (const std::bad_alloc&) {
      return std::unexpected(PendingError{
          ErrorType::MemoryError,
          "out of memory while committing the semantic edit; the document is unchanged"});
    } catch (...) {
      return std::unexpected(PendingError{
          ErrorType::SystemError,
          "unexpected internal error while committing the semantic edit; the document is "
          "unchanged"});
    }
  });
}

PyObject* edit_exit(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return claimed(self, [&](EditTransaction& transaction) -> PyObject* {
    Arguments a;
    if (!a.parse(EXIT, args, nargs, kwnames)) {
      return nullptr;
    }
    // An exit without an enter, or a second exit, stops here and changes nothing.
    if (auto active = require_active(transaction); !active) {
      return raise(active.error());
    }
    // The transaction is closed before the commit, so a failed commit cannot be tried again on the
    // same object. The exchange empties the queue at the same time, and the commands are freed
    // with this call whichever way it ends.
    transaction.finished = true;
    std::vector<EditCommand> commands = std::exchange(transaction.queue, {});
    // A first argument other than None means the block raised. The commands are dropped without
    // running, and returning False lets that exception carry on to the caller.
    if (a[0] != Py_None) {
      Py_RETURN_FALSE;
    }
    // An empty queue is not treated as a special case: it goes through `replay` like any other. A
    // failure is raised from `__exit__`, so the caller sees it coming from the `with` statement.
    if (auto done = replay(transaction, std::move(commands)); !done) {
      return raise(done.error());
    }
    // False says only that no exception was suppressed. It does not report on the commit, which
    // has succeeded by this point.
    Py_RETURN_FALSE;
  });
}

// The docstring shared by insert_root and insert, after their signatures.
#define KAVREL_INSERT_DOC                                                       \
  "\n--\n\n"                                                                    \
  "On Hybrid documents, insertion clears retained source/CST and syntax\n"   \
  "mappings when committed; preserving output then raises `ValueError`."

// In each docstring the text up to the `--` line is read by CPython as the signature shown by
// `inspect` and `help`, so it must keep that exact layout and the names of the matching
// `Signature`. The null entry at the end stops CPython's walk over the table.
PyMethodDef EDIT_METHODS[] = {
    {"__enter__", as_method(edit_enter), FASTCALL, "__enter__($self)\n--\n\n"},
    {"__exit__", as_method(edit_exit), FASTCALL,
     "__exit__($self, exc_type, _exc_value, _traceback)\n--\n\n"},
    {"insert_root", as_method(edit_insert_root), FASTCALL,
     "insert_root($self, index, spec)" KAVREL_INSERT_DOC},
    {"insert", as_method(edit_insert), FASTCALL,
     "insert($self, block, index, spec)" KAVREL_INSERT_DOC},
    {"erase", as_method(edit_erase), FASTCALL,
     "erase($self, operation)\n--\n\n"
     "Queue removal of a regionless operation with no live uses.\n"
     "\n"
     "The handle must belong to this document and still be live. It becomes\n"
     "stale only after commit. On Hybrid documents, committed erasure clears\n"
     "retained source/CST and syntax mappings, so preserving output then raises\n"
     "`ValueError`; canonical output remains available."},
    {"rewire_operand", as_method(edit_rewire_operand), FASTCALL,
     "rewire_operand($self, operation, index, value)\n--\n\n"},
    {"rewire_successor_argument", as_method(edit_rewire_successor_argument), FASTCALL,
     "rewire_successor_argument($self, operation, successor, argument, value)\n--\n\n"},
    {"replace_result_types", as_method(edit_replace_result_types), FASTCALL,
     "replace_result_types($self, operation, types)\n--\n\n"},
    {"set_attribute", as_method(edit_set_attribute), FASTCALL,
     "set_attribute($self, operation, value)\n--\n\n"},
    {"remove_attribute", as_method(edit_remove_attribute), FASTCALL,
     "remove_attribute($self, operation, name)\n--\n\n"},
    {"set_property", as_method(edit_set_property), FASTCALL,
     "set_property($self, operation, value)\n--\n\n"},
    {"remove_property", as_method(edit_remove_property), FASTCALL,
     "remove_property($self, operation, name)\n--\n\n"},
    {"replace_all_uses", as_method(edit_replace_all_uses), FASTCALL,
     "replace_all_uses($self, from_, to)\n--\n\n"},
    {"compact_pools", as_method(edit_compact_pools), FASTCALL, "compact_pools($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

#undef KAVREL_INSERT_DOC

// The dealloc slot must be instantiated for the same payload type as the size in `EDIT_SPEC`,
// since it destroys what `make_native` built in the object. The zero slot ends the list.
PyType_Slot EDIT_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<EditTransaction>)},
    {Py_tp_doc,
     const_cast<char*>("A buffered semantic transaction created by `Document.edit()`.\n"
                       "\n"
                       "Queue commands inside one `with` block. They become visible together after\n"
                       "validation on normal exit; any exception or failed verification leaves the\n"
                       "document unchanged.")},
    {Py_tp_methods, EDIT_METHODS},
    {0, nullptr},
};

// CPython splits the name at the last dot: `kavrel._kavrel` becomes the module and `SemanticEdit`
// the class name. The size covers the Python header together with the transaction stored in the
// object.
PyType_Spec EDIT_SPEC = {"kavrel._kavrel.SemanticEdit", sizeof(NativeObject<EditTransaction>), 0,
                         class_flags(), EDIT_SLOTS};

TypeCell EDIT_TYPE;

const Signature EDIT{"edit", {}, 0, 0};

}  // namespace

PyTypeObject* semantic_edit_type() {
  return EDIT_TYPE.get([] { return PyType_FromSpec(&EDIT_SPEC); });
}

PyObject* document_edit(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  // Each call gives a separate transaction with its own queue and claim, in the state before
  // `__enter__`. It shares the document with `self`, which is what lets `same_as` accept handles
  // taken from that document. No lock is taken and nothing is queued yet.
  return guarded([&]() -> PyObject* {
    if (!no_arguments(EDIT, args, nargs, kwnames)) {
      return nullptr;
    }
    const DocumentValue& document = document_value(self);
    return make_native<EditTransaction>(semantic_edit_type(), document.registry,
                                        document.document);
  });
}

bool register_edit_classes(Registrar& registrar) {
  // The two spec classes are registered here as well because `insert`, `insert_root` and the set
  // commands take them as arguments. The chain stops at the first failure, so the later types are
  // then not added.
  return registrar.add_type(semantic_edit_type()) && registrar.add_type(operation_spec_type()) &&
         registrar.add_type(attribute_spec_handle_type());
}

}  // namespace kavrel::python
