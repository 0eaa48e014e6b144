// The hash values of the handle classes: SipHash-1-3 with both keys zero
// over fixed little-endian layouts that begin with the shared document's
// address. No lock is taken and the handle is not checked, so handles of an
// erased entity still hash alike.

#include <bit>
#include <cstdint>

#include "handles/handles.hpp"
#include "support/siphash.hpp"

namespace kavrel::python {
namespace {

support::SipHashInput begin(const SharedDocument* document) {
  support::SipHashInput input;
  input.u64(std::bit_cast<std::uintptr_t>(document));
  return input;
}

void owner(support::SipHashInput& input, const support::U128& value) {
  input.u64(value.low);
  input.u64(value.high);
}

// The interpreter reserves -1 for errors.
Py_hash_t as_python_hash(std::uint64_t hash) {
  const auto signed_hash = static_cast<Py_hash_t>(hash);
  return signed_hash == -1 ? -2 : signed_hash;
}

}  // namespace

Py_hash_t operation_handle_hash(const SharedDocument* document, const semantic::OperationId& id) {
  support::SipHashInput input = begin(document);
  input.u32(id.index.value());
  input.u32(id.generation);
  owner(input, id.owner);
  return as_python_hash(input.hash());
}

Py_hash_t block_handle_hash(const SharedDocument* document, const semantic::BlockId& id) {
  support::SipHashInput input = begin(document);
  input.u32(id.index.value());
  owner(input, id.owner);
  return as_python_hash(input.hash());
}

Py_hash_t region_handle_hash(const SharedDocument* document, const semantic::RegionId& id) {
  support::SipHashInput input = begin(document);
  input.u32(id.index.value());
  owner(input, id.owner);
  return as_python_hash(input.hash());
}

// An invalid flag; then the resolved value behind a presence word, then
// the unresolved reference behind a second presence word.
Py_hash_t value_handle_hash(const SharedDocument* document,
                            const semantic::ValueReference& value) {
  support::SipHashInput input = begin(document);
  input.u32(value.is_unresolved() ? 1 : 0);
  if (const auto result = value.operation_result()) {
    input.u64(1);
    input.u64(0);
    input.u32(result->operation.index.value());
    input.u32(result->operation.generation);
    owner(input, result->operation.owner);
    input.u32(result->result);
  } else if (const auto argument = value.block_argument()) {
    input.u64(1);
    input.u64(1);
    input.u32(argument->block.index.value());
    owner(input, argument->block.owner);
    input.u32(argument->argument);
  } else {
    input.u64(0);
  }
  if (const auto diagnostic = value.unresolved_diagnostic()) {
    input.u64(1);
    input.u32(diagnostic->index.value());
    owner(input, diagnostic->owner);
  } else {
    input.u64(0);
  }
  return as_python_hash(input.hash());
}

const ElementSpellings::List* ElementSpellings::fill(List list) {
  auto owned = std::make_unique<List>(std::move(list));
  List* expected = nullptr;
  if (filled_.compare_exchange_strong(expected, owned.get(), std::memory_order_acq_rel)) {
    return owned.release();
  }
  return expected;
}

}  // namespace kavrel::python
