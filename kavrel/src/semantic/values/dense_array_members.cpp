// Packed and full dense array members.

#include "semantic/values/dense_array_members.hpp"

#include <cstdint>
#include <utility>

#include "semantic/values/attributes.hpp"

namespace kavrel::semantic {

namespace {

// Every MARK_STRIDE-th member's offset is kept.
constexpr std::size_t MARK_STRIDE = 64;

}  // namespace

// Only one half is ever filled: `text`, `marks` and `count` when packed, `values` otherwise. An
// empty list has no Storage at all, just a null `storage_`. Copies share one Storage, so it must
// not change once it has been handed over.
struct DenseArrayMembers::Storage {
  Packing packing = Packing::Boolean;
  // Packed: the spellings, each followed by a comma; the offset of every
  // MARK_STRIDE-th one; how many there are.
  std::string text;
  std::vector<std::uint32_t> marks;
  std::size_t count = 0;
  // Not packed: the members themselves.
  std::vector<AttributeValue> values;
};

namespace {

using Packing = DenseArrayMembers::Packing;

// The packing of one member; Values for a member no packing holds.
Packing packing_of(const AttributeValue& value) {
  switch (value.kind()) {
    case AttributeValue::Kind::Boolean:
      return Packing::Boolean;
    case AttributeValue::Kind::Integer:
      return Packing::Integer;
    case AttributeValue::Kind::Float:
      return Packing::Float;
    default:
      return Packing::Values;
  }
}

// Handles only the three packable kinds: any other kind would reach the last line with a null
// `get_if`. The view points into `value` or at a literal, so the value must outlive it.
std::string_view spelling_of(const AttributeValue& value) {
  if (const auto* flag = value.get_if<AttributeValue::Boolean>()) {
    return flag->value ? "true" : "false";
  }
  if (const auto* integer = value.get_if<AttributeValue::Integer>()) {
    return integer->text;
  }
  return value.get_if<AttributeValue::Float>()->text;
}

// The one packing all values share, or Values: also where a spelling holds
// the comma that ends it in the packed text, which no spelling lowering
// makes does, or where the text would pass the 32-bit offsets.
Packing common_packing(std::span<const AttributeValue> values, std::size_t& bytes) {
  // `front()` needs a non-empty list; the vector constructor returns early on an empty one.
  const Packing first = packing_of(values.front());
  bytes = 0;
  for (const AttributeValue& value : values) {
    if (packing_of(value) != first) {
      return Packing::Values;
    }
    if (first != Packing::Values) {
      const std::string_view spelling = spelling_of(value);
      // Readers find a member's end by searching for the next comma, so one inside a spelling
      // would split that member in two.
      if (spelling.find(',') != std::string_view::npos) {
        return Packing::Values;
      }
      bytes += spelling.size() + 1;
    }
  }
  return bytes > UINT32_MAX ? Packing::Values : first;
}

AttributeValue member_value(Packing packing, std::string_view spelling) {
  switch (packing) {
    case Packing::Boolean:
      return AttributeValue::Boolean{spelling == "true"};
    case Packing::Integer:
      return AttributeValue::Integer{std::string(spelling)};
    default:
      return AttributeValue::Float{std::string(spelling)};
  }
}

}  // namespace

DenseArrayMembers::Builder::Builder(Packing packing, std::size_t members, std::size_t bytes)
    : packing_(packing) {
  text_.reserve(bytes + members);
  marks_.reserve(members / MARK_STRIDE + 1);
}

void DenseArrayMembers::Builder::append(std::string_view spelling) {
  // The mark is taken before the spelling is appended, so it is the member's start: members 0, 64,
  // 128 and so on get one.
  if (count_ % MARK_STRIDE == 0) {
    marks_.push_back(static_cast<std::uint32_t>(text_.size()));
  }
  text_.append(spelling);
  text_.push_back(',');
  ++count_;
}

DenseArrayMembers DenseArrayMembers::Builder::finish() && {
  // Without members the packing is dropped and the result has null storage, the same as a
  // default-constructed list, so empty lists of different packings are equal.
  if (count_ == 0) {
    return {};
  }
  auto storage = std::make_shared<Storage>();
  storage->packing = packing_;
  storage->text = std::move(text_);
  storage->marks = std::move(marks_);
  storage->count = count_;
  return DenseArrayMembers(std::move(storage));
}

DenseArrayMembers::DenseArrayMembers(std::vector<AttributeValue> values) {
  if (values.empty()) {
    return;
  }
  std::size_t bytes = 0;
  const Packing packing = common_packing(values, bytes);
  if (packing == Packing::Values) {
    auto storage = std::make_shared<Storage>();
    storage->packing = Packing::Values;
    storage->values = std::move(values);
    storage_ = std::move(storage);
    return;
  }
  Builder builder(packing, values.size(), bytes);
  for (const AttributeValue& value : values) {
    builder.append(spelling_of(value));
  }
  *this = std::move(builder).finish();
}

DenseArrayMembers::DenseArrayMembers(std::initializer_list<AttributeValue> values)
    : DenseArrayMembers(std::vector<AttributeValue>(values)) {}

std::size_t DenseArrayMembers::size() const noexcept {
  if (storage_ == nullptr) {
    return 0;
  }
  return storage_->packing == Packing::Values ? storage_->values.size() : storage_->count;
}

// Null storage counts as packed booleans, so callers that branch on `packed()` take the text path,
// where `packed_text()` is empty.
DenseArrayMembers::Packing DenseArrayMembers::packing() const noexcept {
  return storage_ == nullptr ? Packing::Boolean : storage_->packing;
}

std::string_view DenseArrayMembers::packed_text() const noexcept {
  return storage_ == nullptr ? std::string_view() : std::string_view(storage_->text);
}

// Needs a non-empty packed list and `index` below `size()`; neither is checked. The nearest mark
// at or before the member gives the start, then one comma is skipped for each member between.
// Index 130 starts at `marks[2]`, the offset of member 128, and skips two. In `1,22,3,` index 2
// moves from 0 to 2 to 5 and yields `3`.
std::string_view DenseArrayMembers::spelling(std::size_t index) const {
  const std::string_view text = storage_->text;
  std::size_t start = storage_->marks[index / MARK_STRIDE];
  for (std::size_t skip = index % MARK_STRIDE; skip > 0; --skip) {
    start = text.find(',', start) + 1;
  }
  return text.substr(start, text.find(',', start) - start);
}

std::span<const AttributeValue> DenseArrayMembers::values() const noexcept {
  if (storage_ == nullptr) {
    return {};
  }
  return storage_->values;
}

// Returns by value because a packed member has no AttributeValue to refer to; one is built from
// its spelling on each read.
AttributeValue DenseArrayMembers::operator[](std::size_t index) const {
  if (packed()) {
    return member_value(packing(), spelling(index));
  }
  return storage_->values[index];
}

// Reads at the iterator's own offset instead of going through the marks, so a full walk passes
// over the text without restarting from a mark for each member.
AttributeValue DenseArrayMembers::Iterator::operator*() const {
  if (members_->packed()) {
    const std::string_view text = members_->packed_text();
    return member_value(members_->packing(),
                        text.substr(offset_, text.find(',', offset_) - offset_));
  }
  return members_->values()[index_];
}

DenseArrayMembers::Iterator& DenseArrayMembers::Iterator::operator++() {
  if (members_->packed()) {
    // Steps just past the comma that ends the current member. After the last one this is the
    // text's size, while `end()` carries offset 0; that works because iterators compare by index
    // only.
    offset_ = members_->packed_text().find(',', offset_) + 1;
  }
  ++index_;
  return *this;
}

bool operator==(const DenseArrayMembers& a, const DenseArrayMembers& b) {
  // Covers copies that share storage and two empty lists. If just one side is null, the sizes
  // differ below, so the final comparison never dereferences a null pointer.
  if (a.storage_ == b.storage_) {
    return true;
  }
  // The packing has to match too, since integers and floats with the same spellings would have
  // identical text.
  if (a.packing() != b.packing() || a.size() != b.size()) {
    return false;
  }
  // The commas end the spellings, so one text is one list of them.
  return a.packed() ? a.storage_->text == b.storage_->text
                    : a.storage_->values == b.storage_->values;
}

}  // namespace kavrel::semantic
