// Packed and full dense array members.

#include "semantic/values/dense_array_members.hpp"

#include <utility>

#include "semantic/values/attributes.hpp"

namespace kavrel::semantic {

struct DenseArrayMembers::Storage {
  Packing packing = Packing::Boolean;
  // Packed: the spellings end to end, and where each ends.
  std::string spellings;
  std::vector<std::uint32_t> ends;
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

std::string_view spelling_of(const AttributeValue& value) {
  if (const auto* flag = value.get_if<AttributeValue::Boolean>()) {
    return flag->value ? "true" : "false";
  }
  if (const auto* integer = value.get_if<AttributeValue::Integer>()) {
    return integer->text;
  }
  return value.get_if<AttributeValue::Float>()->text;
}

// The one packing all values share, or Values.
Packing common_packing(std::span<const AttributeValue> values) {
  const Packing first = packing_of(values.front());
  std::size_t bytes = 0;
  for (const AttributeValue& value : values) {
    if (packing_of(value) != first) {
      return Packing::Values;
    }
    if (first != Packing::Values) {
      bytes += spelling_of(value).size();
    }
  }
  // Ends are 32-bit: a text past that is kept as values.
  return bytes > UINT32_MAX ? Packing::Values : first;
}

}  // namespace

DenseArrayMembers::Builder::Builder(Packing packing, std::size_t members, std::size_t bytes)
    : packing_(packing) {
  spellings_.reserve(bytes);
  ends_.reserve(members);
}

void DenseArrayMembers::Builder::append(std::string_view spelling) {
  spellings_.append(spelling);
  ends_.push_back(static_cast<std::uint32_t>(spellings_.size()));
}

DenseArrayMembers DenseArrayMembers::Builder::finish() && {
  if (ends_.empty()) {
    return {};
  }
  auto storage = std::make_shared<Storage>();
  storage->packing = packing_;
  storage->spellings = std::move(spellings_);
  storage->ends = std::move(ends_);
  return DenseArrayMembers(std::move(storage));
}

DenseArrayMembers::DenseArrayMembers(std::vector<AttributeValue> values) {
  if (values.empty()) {
    return;
  }
  const Packing packing = common_packing(values);
  if (packing == Packing::Values) {
    auto storage = std::make_shared<Storage>();
    storage->packing = Packing::Values;
    storage->values = std::move(values);
    storage_ = std::move(storage);
    return;
  }
  std::size_t bytes = 0;
  for (const AttributeValue& value : values) {
    bytes += spelling_of(value).size();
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
  return storage_->packing == Packing::Values ? storage_->values.size() : storage_->ends.size();
}

DenseArrayMembers::Packing DenseArrayMembers::packing() const noexcept {
  return storage_ == nullptr ? Packing::Boolean : storage_->packing;
}

std::string_view DenseArrayMembers::spelling(std::size_t index) const {
  const std::uint32_t start = index == 0 ? 0 : storage_->ends[index - 1];
  return std::string_view(storage_->spellings).substr(start, storage_->ends[index] - start);
}

std::span<const AttributeValue> DenseArrayMembers::values() const noexcept {
  if (storage_ == nullptr) {
    return {};
  }
  return storage_->values;
}

AttributeValue DenseArrayMembers::operator[](std::size_t index) const {
  switch (packing()) {
    case Packing::Boolean:
      return AttributeValue::Boolean{spelling(index) == "true"};
    case Packing::Integer:
      return AttributeValue::Integer{std::string(spelling(index))};
    case Packing::Float:
      return AttributeValue::Float{std::string(spelling(index))};
    case Packing::Values:
      break;
  }
  return storage_->values[index];
}

AttributeValue DenseArrayMembers::Iterator::operator*() const { return (*members_)[index_]; }

bool operator==(const DenseArrayMembers& a, const DenseArrayMembers& b) {
  if (a.storage_ == b.storage_) {
    return true;
  }
  if (a.packing() != b.packing() || a.size() != b.size()) {
    return false;
  }
  if (!a.packed()) {
    return a.storage_->values == b.storage_->values;
  }
  return a.storage_->spellings == b.storage_->spellings && a.storage_->ends == b.storage_->ends;
}

}  // namespace kavrel::semantic
