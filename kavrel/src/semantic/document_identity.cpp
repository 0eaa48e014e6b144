#include "semantic/document_identity.hpp"

#include <mutex>
#include <unordered_map>

#include "dialect/internal_error.hpp"

namespace kavrel::semantic {
namespace {

using support::U128;

// The values of the identities still held, each with a weak reference to its
// record. Always locked before the counter. Neither lock poisons: every
// change under them either completes or (an allocation that fails) leaves
// a state as good as before, an expired entry or a counter moved past an
// unused value, so a document made while memory ran out never stops later
// ones.
struct Registry {
  std::mutex mutex;
  std::unordered_map<U128, std::weak_ptr<const DocumentIdentity>> entries;
};

struct Counter {
  std::mutex mutex;
  U128 next{1};
};

// Never destroyed: documents released while the process exits still find
// them.
Registry& registry() {
  static Registry* const instance = new Registry();
  return *instance;
}

Counter& counter() {
  static Counter* const instance = new Counter();
  return *instance;
}

U128 take_candidate(Counter& state) {
  U128 candidate = state.next;
  if (candidate == U128::max()) {
    dialect::fatal_internal_error("document identity space exhausted");
  }
  if (candidate == U128{0}) {
    candidate = U128{1};
  }
  state.next = candidate.next();
  return candidate;
}

}  // namespace

std::shared_ptr<const DocumentIdentity> allocate_document_identity() {
  Registry& held = registry();
  const std::lock_guard registry_lock(held.mutex);
  Counter& state = counter();
  const std::lock_guard counter_lock(state.mutex);
  for (;;) {
    const U128 candidate = take_candidate(state);
    const auto found = held.entries.find(candidate);
    if (found != held.entries.end() && !found->second.expired()) {
      continue;  // still held by a live document
    }
    // Every step that can fail comes before the record is registered, so a
    // failure never runs the record's release under this lock.
    auto& entry = held.entries[candidate];
    std::shared_ptr<DocumentIdentity> identity(new DocumentIdentity(candidate));
    entry = identity;
    identity->registered_ = true;
    return identity;
  }
}

DocumentIdentity::~DocumentIdentity() {
  if (!registered_) {
    return;
  }
  Registry& held = registry();
  const std::lock_guard lock(held.mutex);
  const auto found = held.entries.find(value_);
  // An entry that still upgrades belongs to a newer record of this value.
  if (found != held.entries.end() && found->second.expired()) {
    held.entries.erase(found);
  }
}

}  // namespace kavrel::semantic
