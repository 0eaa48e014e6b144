#include "semantic/document_identity.hpp"

#include <mutex>
#include <unordered_map>

#include "dialect/internal_error.hpp"
#include "semantic/poison_guard.hpp"

namespace kavrel::semantic {
namespace {

using support::U128;

constexpr std::string_view REGISTRY_POISONED = "document identity registry is not poisoned";
constexpr std::string_view COUNTER_POISONED = "document identity allocator is not poisoned";

// The values of the identities still held, each with a weak reference to its
// record. Always locked before the counter.
struct Registry {
  std::mutex mutex;
  PoisonFlag poison;
  std::unordered_map<U128, std::weak_ptr<const DocumentIdentity>> entries;
};

struct Counter {
  std::mutex mutex;
  PoisonFlag poison;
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
  PoisoningGuard<std::lock_guard<std::mutex>> registry_lock(held.mutex, held.poison,
                                                           REGISTRY_POISONED);
  Counter& state = counter();
  PoisoningGuard<std::lock_guard<std::mutex>> counter_lock(state.mutex, state.poison,
                                                          COUNTER_POISONED);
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
  PoisoningGuard<std::lock_guard<std::mutex>> lock(held.mutex, held.poison, REGISTRY_POISONED);
  const auto found = held.entries.find(value_);
  // An entry that still upgrades belongs to a newer record of this value.
  if (found != held.entries.end() && found->second.expired()) {
    held.entries.erase(found);
  }
}

}  // namespace kavrel::semantic
