/*
 * Defines the error value that registry building and extension return: a struct around one
 * variant, with one small type per kind of failure. Each alternative owns its strings, so an error
 * stays valid after the entry views it was made from are gone. Callers tell failures apart by the
 * active alternative, and two free functions turn the value into text.
 */
#pragma once
// The one error of every operation that builds or extends a DialectRegistry.

#include <string>
#include <variant>

namespace kavrel::dialect {

// Sixteen failures, in a fixed order; all but EmptyOperation and
// UnresolvedImports carry the offending operation, preset or entry name.
struct DeclarativeRegistryError {
  struct InvalidOperationName {
    std::string name;
    friend bool operator==(const InvalidOperationName&, const InvalidOperationName&) = default;
  };
  // The only alternative with two strings; `reason` holds the message of the format parser's
  // error.
  struct InvalidOperationFormat {
    std::string name;
    std::string reason;
    friend bool operator==(const InvalidOperationFormat&, const InvalidOperationFormat&) = default;
  };
  struct ConflictingShape {
    std::string name;
    friend bool operator==(const ConflictingShape&, const ConflictingShape&) = default;
  };
  struct ConflictingFormat {
    std::string name;
    friend bool operator==(const ConflictingFormat&, const ConflictingFormat&) = default;
  };
  struct ConflictingAlternatives {
    std::string name;
    friend bool operator==(const ConflictingAlternatives&,
                           const ConflictingAlternatives&) = default;
  };
  struct ConflictingCallTargetAttribute {
    std::string name;
    friend bool operator==(const ConflictingCallTargetAttribute&,
                           const ConflictingCallTargetAttribute&) = default;
  };
  struct InvalidCallTargetAttribute {
    std::string name;
    friend bool operator==(const InvalidCallTargetAttribute&,
                           const InvalidCallTargetAttribute&) = default;
  };
  // Reported for fewer than two grammars, for a grammar config that has both or neither of shape
  // and format, and for grammars of differing call classes.
  struct InvalidOperationAlternatives {
    std::string name;
    friend bool operator==(const InvalidOperationAlternatives&,
                           const InvalidOperationAlternatives&) = default;
  };
  struct UnknownOperation {
    std::string name;
    friend bool operator==(const UnknownOperation&, const UnknownOperation&) = default;
  };
  // In the extensions, covers a name already held by a shape, format or alternatives entry, as
  // well as one repeated within a single call.
  struct DuplicateOperation {
    std::string name;
    friend bool operator==(const DuplicateOperation&, const DuplicateOperation&) = default;
  };
  struct EmptyOperation {
    friend bool operator==(const EmptyOperation&, const EmptyOperation&) = default;
  };
  // Takes the place of RegisteredOperation when shapes are added through with_operation_shapes,
  // which starts from the core registry.
  struct CoreOperation {
    std::string name;
    friend bool operator==(const CoreOperation&, const CoreOperation&) = default;
  };
  // The name already resolves to a descriptor, possibly through an alias, so a custom entry may
  // not claim it.
  struct RegisteredOperation {
    std::string name;
    friend bool operator==(const RegisteredOperation&, const RegisteredOperation&) = default;
  };
  struct UnknownPreset {
    std::string name;
    friend bool operator==(const UnknownPreset&, const UnknownPreset&) = default;
  };
  struct DuplicatePreset {
    std::string name;
    friend bool operator==(const DuplicatePreset&, const DuplicatePreset&) = default;
  };
  struct UnresolvedImports {
    friend bool operator==(const UnresolvedImports&, const UnresolvedImports&) = default;
  };

  using Variant =
      std::variant<InvalidOperationName, InvalidOperationFormat, ConflictingShape,
                   ConflictingFormat, ConflictingAlternatives, ConflictingCallTargetAttribute,
                   InvalidCallTargetAttribute, InvalidOperationAlternatives, UnknownOperation,
                   DuplicateOperation, EmptyOperation, CoreOperation, RegisteredOperation,
                   UnknownPreset, DuplicatePreset, UnresolvedImports>;

  // There is no "no error" state: a default-constructed value holds InvalidOperationName with an
  // empty name. Success is expressed by the surrounding std::expected.
  Variant value;

  // Equal means the same alternative with equal fields, so UnknownOperation and DuplicateOperation
  // differ even for one name. This relies on the operator== of each alternative.
  friend bool operator==(const DeclarativeRegistryError&,
                         const DeclarativeRegistryError&) = default;
};

// The display text, e.g. "invalid operation format for x.y: attr-dict may
// appear at most once"; the Python module raises it as the message.
std::string to_string(const DeclarativeRegistryError& error);

// The debug form: `DuplicateOperation("a.b")`,
// `InvalidOperationFormat { name: "a.b", reason: "..." }`, `EmptyOperation`.
std::string debug_string(const DeclarativeRegistryError& error);

}  // namespace kavrel::dialect
