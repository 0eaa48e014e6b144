// SemanticBlock, SemanticRegion and SemanticValue: the handles that walk a
// document's structure between operations. Blocks and regions carry no
// generation: their handles pass while the owner is the document and the
// index is below the table's length.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "binding/edit_errors.hpp"
#include "binding/python_values.hpp"
#include "handles/handle_arguments.hpp"
#include "handles/handles.hpp"
#include "printer/canonical_spelling.hpp"

namespace kavrel::python {
namespace {

using semantic::BlockId;
using semantic::Document;
using semantic::RegionId;
using semantic::ValueReference;

// ---- SemanticBlock ---------------------------------------------------------------

const Signature BLOCK_OPERATION_COUNT{"operation_count", {}, 0, 0};
const Signature BLOCK_OPERATION{"operation", {"index"}, 1, 1};
const Signature BLOCK_ARGUMENT_COUNT{"argument_count", {}, 0, 0};
const Signature BLOCK_ARGUMENT{"argument", {"index"}, 1, 1};
const Signature BLOCK_PARENT_REGION{"parent_region", {}, 0, 0};

// Gives the callback both the document and the handle's block id inside one shared read. What it
// returns leaves the lock, so callbacks hand back copies or ids rather than views into the
// document.
template <typename Read>
auto read_block(PyObject* self, Read&& read) {
  const BlockHandle& handle = native<BlockHandle>(self);
  return read_shared(*handle.document,
                     [&](const Document& document) { return read(document, handle.id); });
}

// The error is built as a value inside the read and becomes a Python exception only once finish
// handles the result.
PendingError stale_block() { return stale_handle_error("block"); }

// Tells two cases apart: a block that no longer resolves raises a stale handle error, while a
// block without a label answers None.
PyObject* block_label(PyObject* self, void*) {
  return guarded([&] {
    using Label = std::optional<std::string>;
    return finish(read_block(self,
                             [](const Document& d, const BlockId& id) -> Pending<Label> {
                               const semantic::Block* block = d.block(id);
                               if (block == nullptr) {
                                 return std::unexpected(stale_block());
                               }
                               if (!block->label) {
                                 return Label();
                               }
                               // The text is copied into an owned string here, because the Python
                               // string is made after the read has ended. A label id that finds no
                               // text also ends as None.
                               auto text = d.string(*block->label);
                               return text ? Label(std::string(*text)) : Label();
                             }),
                  [](Label label) -> PyObject* {
                    if (!label) {
                      Py_RETURN_NONE;
                    }
                    return py_str(*label);
                  });
  });
}

// Reads the length of a block list, or stale when the list is unreadable.
template <typename List>
PyObject* block_count(PyObject* self, const Signature& signature, PyObject* const* args,
                      Py_ssize_t nargs, PyObject* kwnames, List&& list) {
  return guarded([&]() -> PyObject* {
    if (!no_arguments(signature, args, nargs, kwnames)) {
      return nullptr;
    }
    // Only the length leaves the read, so the list itself is never used outside the lock. An empty
    // list is a normal answer of 0; only a list that cannot be had counts as stale.
    return finish(read_block(self,
                             [&](const Document& d, const BlockId& id) -> Pending<std::size_t> {
                               auto items = list(d, id);
                               if (!items) {
                                 return std::unexpected(stale_block());
                               }
                               return items->size();
                             }),
                  [](std::size_t count) { return py_int(count); });
  });
}

// These two accessors let block_count serve lists of different element types with the same stale
// check and the same argument handling.
auto block_operations_of = [](const Document& d, const BlockId& id) {
  return d.block_operations(id);
};
// Arguments are counted through their types, the same list block_argument checks its index
// against, so the count and the valid indexes agree.
auto block_arguments_of = [](const Document& d, const BlockId& id) {
  return d.block_argument_types(id);
};

PyObject* block_operation_count(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return block_count(self, BLOCK_OPERATION_COUNT, args, nargs, kwnames, block_operations_of);
}

PyObject* block_argument_count(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return block_count(self, BLOCK_ARGUMENT_COUNT, args, nargs, kwnames, block_arguments_of);
}

// Works in two steps: the id is picked out under the read, then the handle is made from it
// afterwards. The index is parsed first, so a bad argument fails without touching the document.
PyObject* block_operation(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const auto index = index_argument(BLOCK_OPERATION, args, nargs, kwnames);
    if (!index) {
      return nullptr;
    }
    return finish(read_block(self,
                             [&](const Document& d,
                                 const BlockId& id) -> Pending<semantic::OperationId> {
                               // A stale block is reported before the index is looked at, so an
                               // old handle raises the stale error even for an index that would
                               // also be out of range.
                               auto operations = d.block_operations(id);
                               if (!operations) {
                                 return std::unexpected(stale_block());
                               }
                               // With 2 operations, indexes 0 and 1 pass and 2 raises IndexError.
                               // An empty block refuses every index.
                               if (*index >= operations->size()) {
                                 return std::unexpected(
                                     index_error("operation index out of range"));
                               }
                               return (*operations)[*index];
                             }),
                  [&](semantic::OperationId operation) {
                    // The new handle shares the block's document, so it stays usable after the
                    // block handle itself is gone.
                    return make_operation_handle(native<BlockHandle>(self).document, operation);
                  });
  });
}

// An argument has no id of its own: it is named by its block and position. The read therefore only
// proves that the position exists, and the value is put together afterwards from the handle's id.
PyObject* block_argument(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const auto index = index_argument(BLOCK_ARGUMENT, args, nargs, kwnames);
    if (!index) {
      return nullptr;
    }
    return finish(read_block(self,
                             [&](const Document& d, const BlockId& id) -> Pending<std::uint32_t> {
                               auto types = d.block_argument_types(id);
                               if (!types) {
                                 return std::unexpected(stale_block());
                               }
                               // The bound is checked before the narrowing below. In a block with
                               // one argument, index 4294967296 is refused here instead of
                               // wrapping round to position 0.
                               if (*index >= types->size()) {
                                 return std::unexpected(index_error("argument index out of range"));
                               }
                               return static_cast<std::uint32_t>(*index);
                             }),
                  [&](std::uint32_t position) {
                    // The block id comes from the handle and not from the read, which returned
                    // only the position. Position 1 of block 4 becomes BlockArgument{4, 1}.
                    const BlockHandle& handle = native<BlockHandle>(self);
                    return make_value_handle(handle.document,
                                             semantic::BlockArgument{handle.id, position});
                  });
  });
}

PyObject* block_parent_region(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    if (!no_arguments(BLOCK_PARENT_REGION, args, nargs, kwnames)) {
      return nullptr;
    }
    // The parent's id is copied out while the block pointer is still good; that pointer must not
    // be used once the read ends.
    return finish(read_block(self,
                             [](const Document& d, const BlockId& id) -> Pending<RegionId> {
                               const semantic::Block* block = d.block(id);
                               if (block == nullptr) {
                                 return std::unexpected(stale_block());
                               }
                               return block->parent;
                             }),
                  [&](RegionId region) {
                    return make_region_handle(native<BlockHandle>(self).document, region);
                  });
  });
}

// The lambda compares ids alone, and an id does not tell two documents apart: each may have a
// block with the same one. Anything beyond the id is left to compare_handles.
PyObject* block_compare(PyObject* self, PyObject* other, int op) {
  return compare_handles<BlockHandle>(
      self, other, op, [](const BlockHandle& a, const BlockHandle& b) { return a.id == b.id; });
}

// Hashes the same id that block_compare looks at, together with the document's address, so handles
// made separately for one block can meet in a dict or set. A change to what counts as equal has to
// be made in both.
Py_hash_t block_hash(PyObject* self) {
  const BlockHandle& handle = native<BlockHandle>(self);
  return block_handle_hash(handle.document.get(), handle.id);
}

// The label is the block's one attribute; everything that counts, indexes or walks is a method.
// The all-null entry ends the table.
PyGetSetDef BLOCK_GETSET[] = {
    {"label", block_label, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The text up to the double dash is read by Python as the method's signature, so it has to match
// the names in the Signature constants above.
PyMethodDef BLOCK_METHODS[] = {
    {"operation_count", as_method(block_operation_count), FASTCALL,
     "operation_count($self)\n--\n\n"},
    {"operation", as_method(block_operation), FASTCALL, "operation($self, index)\n--\n\n"},
    {"argument_count", as_method(block_argument_count), FASTCALL,
     "argument_count($self)\n--\n\n"},
    {"argument", as_method(block_argument), FASTCALL, "argument($self, index)\n--\n\n"},
    {"parent_region", as_method(block_parent_region), FASTCALL, "parent_region($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Comparison and hash are set together on purpose: a type that defines only the comparison would
// not inherit a hash, and its handles could not be dict keys.
PyType_Slot BLOCK_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<BlockHandle>)},
    {Py_tp_richcompare, reinterpret_cast<void*>(block_compare)},
    {Py_tp_hash, reinterpret_cast<void*>(block_hash)},
    {Py_tp_getset, BLOCK_GETSET},
    {Py_tp_methods, BLOCK_METHODS},
    {0, nullptr},
};

PyType_Spec BLOCK_SPEC = {"kavrel._kavrel.SemanticBlock", sizeof(NativeObject<BlockHandle>), 0,
                          class_flags(), BLOCK_SLOTS};

// ---- SemanticRegion --------------------------------------------------------------

const Signature REGION_BLOCK_COUNT{"block_count", {}, 0, 0};
const Signature REGION_BLOCK{"block", {"index"}, 1, 1};
const Signature REGION_PARENT_OPERATION{"parent_operation", {}, 0, 0};

// Shared by region_blocks and the parent lookup, so a region that no longer resolves gives the
// same error from each method.
PendingError stale_region() { return stale_handle_error("region"); }

// The region's blocks, or stale when the region or its block list does not
// answer.
Pending<std::span<const BlockId>> region_blocks(const Document& d, const RegionId& id) {
  // Both failures, no region and no block list, fold into one empty optional, so a single check
  // covers them. The returned span does not own its blocks: callers have to finish with it inside
  // the same read.
  const semantic::Region* region = d.region(id);
  auto blocks = region != nullptr ? region->blocks(d) : std::nullopt;
  if (!blocks) {
    return std::unexpected(stale_region());
  }
  return *blocks;
}

PyObject* region_block_count(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    if (!no_arguments(REGION_BLOCK_COUNT, args, nargs, kwnames)) {
      return nullptr;
    }
    const RegionHandle& handle = native<RegionHandle>(self);
    return finish(read_shared(*handle.document,
                              [&](const Document& d) -> Pending<std::size_t> {
                                // transform turns the span into its length and passes a stale
                                // error through unchanged. A region with no blocks gives 0, not an
                                // error.
                                return region_blocks(d, handle.id).transform(
                                    [](std::span<const BlockId> blocks) { return blocks.size(); });
                              }),
                  [](std::size_t count) { return py_int(count); });
  });
}

PyObject* region_block(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    const auto index = index_argument(REGION_BLOCK, args, nargs, kwnames);
    if (!index) {
      return nullptr;
    }
    // This reference is used again after the read, when the block handle is made. It stays good
    // because the caller holds self for the whole call.
    const RegionHandle& handle = native<RegionHandle>(self);
    return finish(read_shared(*handle.document,
                              [&](const Document& d) -> Pending<BlockId> {
                                // The span stays inside this lambda; only one BlockId is copied
                                // out of it. The stale error is passed on before the index check,
                                // the same order as in block_operation.
                                auto blocks = region_blocks(d, handle.id);
                                if (!blocks) {
                                  return std::unexpected(blocks.error());
                                }
                                if (*index >= blocks->size()) {
                                  return std::unexpected(index_error("block index out of range"));
                                }
                                return (*blocks)[*index];
                              }),
                  [&](BlockId block) { return make_block_handle(handle.document, block); });
  });
}

// The upward step of the walk, the counterpart of block_parent_region. Going from a block to its
// enclosing operation takes both calls, each with its own read, so an edit may fall between them.
PyObject* region_parent_operation(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    if (!no_arguments(REGION_PARENT_OPERATION, args, nargs, kwnames)) {
      return nullptr;
    }
    const RegionHandle& handle = native<RegionHandle>(self);
    return finish(read_shared(*handle.document,
                              [&](const Document& d) -> Pending<semantic::OperationId> {
                                const semantic::Region* region = d.region(handle.id);
                                if (region == nullptr) {
                                  return std::unexpected(stale_region());
                                }
                                // Returned as an id, not as a pointer, because the region belongs
                                // to the document and may change after the lock is released.
                                return region->parent;
                              }),
                  [&](semantic::OperationId parent) {
                    return make_operation_handle(handle.document, parent);
                  });
  });
}

// Follows the same rule as block_compare: the lambda sees only the ids, and region_hash has to
// stay in step with it.
PyObject* region_compare(PyObject* self, PyObject* other, int op) {
  return compare_handles<RegionHandle>(
      self, other, op, [](const RegionHandle& a, const RegionHandle& b) { return a.id == b.id; });
}

Py_hash_t region_hash(PyObject* self) {
  const RegionHandle& handle = native<RegionHandle>(self);
  return region_handle_hash(handle.document.get(), handle.id);
}

// Regions offer methods only, so the slots below have no getset entry.
PyMethodDef REGION_METHODS[] = {
    {"block_count", as_method(region_block_count), FASTCALL, "block_count($self)\n--\n\n"},
    {"block", as_method(region_block), FASTCALL, "block($self, index)\n--\n\n"},
    {"parent_operation", as_method(region_parent_operation), FASTCALL,
     "parent_operation($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot REGION_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<RegionHandle>)},
    {Py_tp_richcompare, reinterpret_cast<void*>(region_compare)},
    {Py_tp_hash, reinterpret_cast<void*>(region_hash)},
    {Py_tp_methods, REGION_METHODS},
    {0, nullptr},
};

PyType_Spec REGION_SPEC = {"kavrel._kavrel.SemanticRegion", sizeof(NativeObject<RegionHandle>),
                           0, class_flags(), REGION_SLOTS};

// ---- SemanticValue ---------------------------------------------------------------

PyObject* value_kind(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    // Reads only the handle, never the document, so a value whose operation was erased still
    // reports the kind it had. Use valid to learn whether it still exists.
    switch (native<ValueHandle>(self).value.kind()) {
      case ValueReference::Kind::OperationResult:
        return py_str("operation_result");
      case ValueReference::Kind::BlockArgument:
        return py_str("block_argument");
      case ValueReference::Kind::Unresolved:
        break;
    }
    return py_str("invalid");
  });
}

// Never raises: an unresolved value, a failed check and a poisoned lock all
// answer False.
PyObject* value_valid(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    const ValueHandle& handle = native<ValueHandle>(self);
    // An unresolved value has no id to check, so it is answered without taking the lock.
    const auto value = handle.value.value_id();
    if (!value) {
      Py_RETURN_FALSE;
    }
    // Here the failed check is turned into a plain false inside the read, where the other getters
    // turn it into an error.
    Pending<bool> valid = read_shared(*handle.document, [&](const Document& d) -> Pending<bool> {
      return d.check_value(*value).has_value();
    });
    // A read that fails as a whole holds an error instead of a bool, and value_or drops it. This
    // is why the result does not go through finish, which could raise.
    return PyBool_FromLong(valid.value_or(false) ? 1 : 0);
  });
}

// generation × 2^65 + operation index × 2^33 + position × 2 for a result;
// block index × 2^33 + position × 2 + 1 for an argument. The core key
// leaves out the generation, which stays below the high word's bit 1.
PyObject* value_key(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    const ValueHandle& handle = native<ValueHandle>(self);
    // Without an id there is nothing to build a key from, so an unresolved value answers None
    // before any read.
    const auto value = handle.value.value_id();
    if (!value) {
      Py_RETURN_NONE;
    }
    using Key = std::optional<support::U128>;
    return finish(read_shared(*handle.document,
                              [&](const Document& d) -> Pending<Key> {
                                return d.value_key(*value);
                              }),
                  [&](Key key) -> PyObject* {
                    if (!key) {
                      Py_RETURN_NONE;
                    }
                    // Only results carry a generation; an argument's key is used as it comes. The
                    // shift by one keeps bit 0 of the high word free, since an operation index
                    // with its top bit set reaches bit 64 once multiplied by 2^33. Generation 3
                    // adds 6 to the high word, which is 3 × 2^65. The widening to 64 bits comes
                    // before the shift, so no high bit is lost.
                    if (const auto result = handle.value.operation_result()) {
                      key->high |= std::uint64_t{result->operation.generation} << 1;
                    }
                    // The bytes are laid out by shifting, so the result does not depend on the
                    // machine's byte order. A low word of 0x0102 gives bytes[0] = 2 and bytes[1] =
                    // 1, and the high word fills bytes 8 to 15.
                    unsigned char bytes[16];
                    for (int i = 0; i < 8; ++i) {
                      bytes[i] = static_cast<unsigned char>(key->low >> (8 * i));
                      bytes[8 + i] = static_cast<unsigned char>(key->high >> (8 * i));
                    }
                    // The flags must match the layout above. The unsigned flag keeps a set top bit
                    // from being read as a sign, so the key is never negative.
                    return PyLong_FromUnsignedNativeBytes(
                        bytes, sizeof bytes,
                        Py_ASNATIVEBYTES_LITTLE_ENDIAN | Py_ASNATIVEBYTES_UNSIGNED_BUFFER);
                  });
  });
}

PyObject* value_type(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    const ValueHandle& handle = native<ValueHandle>(self);
    using Type = std::optional<semantic::TypeId>;
    return finish(read_shared(*handle.document,
                              [&](const Document& d) -> Pending<Type> {
                                // An unresolved value answers None, which is different from a
                                // value that was once good and fails the check below: that one
                                // raises.
                                const auto value = handle.value.value_id();
                                if (!value) {
                                  return Type();
                                }
                                // The check comes before the type lookup so that a stale value is
                                // reported as an error and cannot be mistaken for a value without
                                // a type.
                                if (auto checked = d.check_value(*value); !checked) {
                                  return std::unexpected(edit_error(checked.error()));
                                }
                                // An empty answer for a value that passed the check still becomes
                                // None, so callers must expect None here even when valid is true.
                                return d.value_type_id(handle.value);
                              }),
                  [&](Type type) -> PyObject* {
                    if (!type) {
                      Py_RETURN_NONE;
                    }
                    return make_type_view(handle.document, *type);
                  });
  });
}

// Answers None for a block argument, since no operation defines it, and for an unresolved value.
// The operation comes from the handle itself; the document is asked only whether the value still
// holds.
PyObject* value_defining_operation(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    const ValueHandle& handle = native<ValueHandle>(self);
    const auto value = handle.value.value_id();
    if (!value) {
      Py_RETURN_NONE;
    }
    using Defining = std::optional<semantic::OperationId>;
    return finish(read_shared(*handle.document,
                              [&](const Document& d) -> Pending<Defining> {
                                // Block arguments are checked too, although their answer would be
                                // None anyway, so a stale argument raises instead of looking like
                                // a live one.
                                if (auto checked = d.check_value(*value); !checked) {
                                  return std::unexpected(edit_error(checked.error()));
                                }
                                const auto result = handle.value.operation_result();
                                return result ? Defining(result->operation) : Defining();
                              }),
                  [&](Defining defining) -> PyObject* {
                    if (!defining) {
                      Py_RETURN_NONE;
                    }
                    return make_operation_handle(handle.document, *defining);
                  });
  });
}

using Spelling = std::optional<std::string>;

// The error is a variant, and only its Format alternative carries the flag. Any other alternative
// answers false, which sends location_text on to the text as written.
bool stack_exhausted(const printer::PrintError& error) {
  const auto* format = std::get_if<printer::PrintError::Format>(&error.value);
  return format != nullptr && format->stack_exhausted;
}

// A location as the printer writes it. One that does not print (it did not
// lower, or holds a part that did not) is told by its text as written, which
// the document keeps for every location; only a location nested too deep
// for the thread's stack is an error.
Pending<Spelling> location_text(const Document& d, const semantic::LocationId& id) {
  const semantic::LocationValue* stored = d.location_value(id);
  if (stored == nullptr) {
    return Spelling();
  }
  // The printed form is tried first, and its failure decides what follows: stack exhaustion is
  // returned as an error, while any other failure falls through to the stored spelling.
  auto printed = printer::canonical_location_spelling(d, *stored);
  if (printed) {
    return Spelling(std::move(*printed));
  }
  // This has to be tested before the fallback, or a location nested too deep would quietly come
  // back in its written form.
  if (stack_exhausted(printed.error())) {
    return std::unexpected(value_error(printer::to_string(printed.error())));
  }
  // An empty spelling counts as no spelling, so Python sees None and not an empty string.
  // Otherwise the text is copied, because it is used after the read.
  const auto written = d.location_spelling(id);
  if (!written || written->empty()) {
    return Spelling();
  }
  return Spelling(std::string(*written));
}

// The location written after a block argument, as the printer writes it
// (`loc("x.py":1:2)`, aliases expanded), or as written when it does not
// print; None for an argument without one, an operation result and an
// unresolved value.
PyObject* value_location(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    const ValueHandle& handle = native<ValueHandle>(self);
    return finish(read_shared(*handle.document,
                              [&](const Document& d) -> Pending<Spelling> {
                                const auto value = handle.value.value_id();
                                if (!value) {
                                  return Spelling();
                                }
                                // Runs for operation results as well, so a stale result raises
                                // here and only a live one goes on to answer None.
                                if (auto checked = d.check_value(*value); !checked) {
                                  return std::unexpected(edit_error(checked.error()));
                                }
                                const auto argument = handle.value.block_argument();
                                // There are two layers of optional. The outer one is empty for an
                                // operation result or when the document gives no answer, the inner
                                // one when the argument was written without a location. Both end
                                // as None, and the double dereference below relies on both tests.
                                const auto location =
                                    argument ? d.block_argument_location(*argument)
                                             : std::nullopt;
                                if (!location || !*location) {
                                  return Spelling();
                                }
                                return location_text(d, **location);
                              }),
                  [](const Spelling& spelling) -> PyObject* {
                    if (!spelling) {
                      Py_RETURN_NONE;
                    }
                    return py_str(*spelling);
                  });
  });
}

PyObject* value_compare(PyObject* self, PyObject* other, int op) {
  // ValueReference equality compares the variant and exactly the fields
  // that variant uses (the others stay zero).
  return compare_handles<ValueHandle>(
      self, other, op, [](const ValueHandle& a, const ValueHandle& b) { return a.value == b.value; });
}

// Must cover no field that value equality ignores, or two equal handles would hash apart and a
// dict lookup would miss. It takes the whole reference, so the choice of fields is left to
// value_handle_hash.
Py_hash_t value_hash(PyObject* self) {
  const ValueHandle& handle = native<ValueHandle>(self);
  return value_handle_hash(handle.document.get(), handle.value);
}

// Values are described through attributes only, all read-only. Apart from kind, each getter may
// read the document again on access, so two accesses can differ if an edit falls between them.
PyGetSetDef VALUE_GETSET[] = {
    {"kind", value_kind, nullptr, nullptr, nullptr},
    {"valid", value_valid, nullptr, nullptr, nullptr},
    {"key", value_key, nullptr, nullptr, nullptr},
    {"type_value", value_type, nullptr, nullptr, nullptr},
    {"defining_operation", value_defining_operation, nullptr, nullptr, nullptr},
    {"location", value_location, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot VALUE_SLOTS[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc<ValueHandle>)},
    {Py_tp_richcompare, reinterpret_cast<void*>(value_compare)},
    {Py_tp_hash, reinterpret_cast<void*>(value_hash)},
    {Py_tp_getset, VALUE_GETSET},
    {0, nullptr},
};

PyType_Spec VALUE_SPEC = {"kavrel._kavrel.SemanticValue", sizeof(NativeObject<ValueHandle>), 0,
                          class_flags(), VALUE_SLOTS};

// One cell for each type. They start without a type, and the accessors below pass in the function
// that creates it.
TypeCell BLOCK_TYPE;
TypeCell REGION_TYPE;
TypeCell VALUE_TYPE;

}  // namespace

// Every use of the type goes through this accessor, both making handles and testing for them, so
// they all compare against the same type object.
PyTypeObject* semantic_block_type() {
  return BLOCK_TYPE.get([] { return PyType_FromSpec(&BLOCK_SPEC); });
}
PyTypeObject* semantic_region_type() {
  return REGION_TYPE.get([] { return PyType_FromSpec(&REGION_SPEC); });
}
PyTypeObject* semantic_value_type() {
  return VALUE_TYPE.get([] { return PyType_FromSpec(&VALUE_SPEC); });
}

// Does not check that the id resolves: the methods do that on each call. Callers here pass an id
// they have just read from the same document, and an id from another document would name the wrong
// block.
PyObject* make_block_handle(const SharedDocumentRef& document, BlockId id) {
  return make_native<BlockHandle>(semantic_block_type(), BlockHandle{id, document});
}
PyObject* make_region_handle(const SharedDocumentRef& document, RegionId id) {
  return make_native<RegionHandle>(semantic_region_type(), RegionHandle{id, document});
}
// Takes the value as given, resolved or not, which is why the getters above all have to deal with
// a value that has no id.
PyObject* make_value_handle(const SharedDocumentRef& document, ValueReference value) {
  return make_native<ValueHandle>(semantic_value_type(), ValueHandle{value, document});
}

// An exact type match, so an instance of a subclass would not pass. The object must not be null,
// because its type is read directly.
bool is_block_handle(PyObject* object) { return Py_TYPE(object) == semantic_block_type(); }
bool is_value_handle(PyObject* object) { return Py_TYPE(object) == semantic_value_type(); }

}  // namespace kavrel::python
