#pragma once
// The uses of values for the users traversal: the document's cached use
// index, borrowed once for the whole stage instead of a copied list and a
// lock round trip per value. The answers are Document::uses's.

#include <optional>
#include <span>

#include "semantic/document.hpp"

namespace kavrel::query {

class UseLookup {
 public:
  explicit UseLookup(const semantic::Document& document) : document_(document) {}
  UseLookup(const UseLookup&) = delete;
  UseLookup& operator=(const UseLookup&) = delete;

  // The uses of `value`: users in arena order, each user's operands before
  // its successor arguments. Valid while this lookup lives.
  std::span<const semantic::UseSite> uses(const semantic::ValueId& value);

 private:
  // Borrows a current index, building and storing one through the
  // document first when the cached one is missing or stale. Holds the cache
  // lock for reading from then on.
  void borrow_index(const semantic::ValueId& value);
  bool borrow_current();

  const semantic::Document& document_;
  std::optional<semantic::AnalysisStore::ReadGuard> guard_;
  // Built here only when no current index could be borrowed.
  std::optional<semantic::UseIndex> own_;
  const semantic::UseIndex* index_ = nullptr;
};

}  // namespace kavrel::query
