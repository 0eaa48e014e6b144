#pragma once
// References from a value or a record into one table of the document that
// owns it: the owner's identity value and a position in the table.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "semantic/indices.hpp"
#include "support/u128.hpp"

namespace kavrel::semantic {

using support::U128;

// {owner, index}. Blocks, regions and locations are never erased, so their
// handles need no generation; diagnostics and affine entries are only ever
// appended. A reference is valid in a document whose identity value is
// `owner` and whose table is longer than `index`.
template <typename IndexType>
struct DocumentReference {
  using Index = IndexType;

  U128 owner;
  Index index;

  friend constexpr bool operator==(const DocumentReference&, const DocumentReference&) = default;
};

// {owner, index, generation}: a handle to a slot or entry that can be
// replaced; it is current only while the slot's generation equals its own.
template <typename IndexType>
struct GenerationalId {
  using Index = IndexType;

  U128 owner;
  Index index;
  std::uint32_t generation = 0;

  friend constexpr bool operator==(const GenerationalId&, const GenerationalId&) = default;
};

using BlockId = DocumentReference<BlockIndex>;
using RegionId = DocumentReference<RegionIndex>;
using LocationId = DocumentReference<LocationIndex>;
using DiagnosticId = DocumentReference<DiagnosticIndex>;
using AffineExprId = DocumentReference<AffineExprIndex>;
using AffineMapId = DocumentReference<AffineMapIndex>;
using IntegerSetId = DocumentReference<IntegerSetIndex>;

using OperationId = GenerationalId<OperationIndex>;
using TypeId = GenerationalId<TypeIndex>;
using AttributeId = GenerationalId<AttributeIndex>;

static_assert(sizeof(BlockId) == 24, "owner, index and padding");
static_assert(sizeof(OperationId) == 24, "owner, index and generation");

namespace detail {
constexpr std::size_t mix_handle_words(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  std::uint64_t h = a * 0x9E3779B97F4A7C15ull;
  h ^= (b + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2));
  h ^= (c + 0x8CB92BA72F3D8DD7ull + (h << 6) + (h >> 2));
  return static_cast<std::size_t>(h ^ (h >> 29));
}
}  // namespace detail

}  // namespace kavrel::semantic

template <typename Index>
struct std::hash<kavrel::semantic::DocumentReference<Index>> {
  std::size_t operator()(const kavrel::semantic::DocumentReference<Index>& r) const noexcept {
    return kavrel::semantic::detail::mix_handle_words(r.owner.low ^ r.owner.high, r.index.value(),
                                                      0);
  }
};

template <typename Index>
struct std::hash<kavrel::semantic::GenerationalId<Index>> {
  std::size_t operator()(const kavrel::semantic::GenerationalId<Index>& id) const noexcept {
    return kavrel::semantic::detail::mix_handle_words(id.owner.low ^ id.owner.high,
                                                      id.index.value(), id.generation);
  }
};
