#include "query/eval/use_lookup.hpp"

namespace kavrel::query {

std::span<const semantic::UseSite> UseLookup::uses(const semantic::ValueId& value) {
  if (index_ == nullptr) {
    borrow_index(value);
  }
  return index_->uses_of(value);
}

bool UseLookup::borrow_current() {
  guard_.emplace(document_.analysis);
  const std::optional<semantic::UseIndex>& cached = guard_->caches().uses;
  if (cached && cached->revision == document_.revision) {
    index_ = &*cached;
    return true;
  }
  guard_.reset();
  return false;
}

// Asking the document once makes it build and cache the index under its
// own locks (which must not be held here), so that later stages and
// queries find it too.
void UseLookup::borrow_index(const semantic::ValueId& value) {
  if (borrow_current()) {
    return;
  }
  static_cast<void>(document_.uses(value));
  if (borrow_current()) {
    return;
  }
  own_ = semantic::build_use_index(document_);
  index_ = &*own_;
}

}  // namespace kavrel::query
