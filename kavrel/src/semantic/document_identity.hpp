#pragma once
// Document identities: the 128-bit value every handle of a document carries
// as its owner. A value is unique among live documents and, since values
// are handed out in increasing order from 1, never issued twice.

#include <memory>

#include "support/u128.hpp"

namespace kavrel::semantic {

// Held by a document and its edit copies through one shared pointer; the
// value stays in use until the last holder releases it.
class DocumentIdentity {
 public:
  DocumentIdentity(const DocumentIdentity&) = delete;
  DocumentIdentity& operator=(const DocumentIdentity&) = delete;
  // Releases the value from the process-wide registry.
  ~DocumentIdentity();

  support::U128 value() const { return value_; }

 private:
  friend std::shared_ptr<const DocumentIdentity> allocate_document_identity();
  explicit DocumentIdentity(support::U128 value) : value_(value) {}

  support::U128 value_;
  // Set once the registry names this record, so that a record dropped
  // while it is being registered does not look the registry up.
  bool registered_ = false;
};

// A new identity whose value no live document holds: 1 for the first of the
// process, then 2, 3, ... (never 0, never the all-ones value).
std::shared_ptr<const DocumentIdentity> allocate_document_identity();

}  // namespace kavrel::semantic
