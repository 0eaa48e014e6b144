#pragma once
// The static record of a built-in core operation, the seven built-in assembly
// program kinds, and what the registry reports about symbols.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "representation/compact_error.hpp"
#include "representation/syntax_kind.hpp"

namespace kavrel::parser::custom {
class DialectParser;
}  // namespace kavrel::parser::custom

namespace kavrel::dialect {

// The number of operands or results: an exact count, or any number.
struct Arity {
  bool variadic = false;
  std::size_t count = 0;

  static constexpr Arity exact(std::size_t n) { return Arity{false, n}; }
  static constexpr Arity any() { return Arity{true, 0}; }

  friend constexpr bool operator==(const Arity&, const Arity&) = default;
};

// In a Graph region the operations of one block may use values defined
// anywhere in that block; in an Ssa region a value is defined before its use.
enum class RegionKind : std::uint8_t { Ssa = 0, Graph = 1 };

struct RegionSpec {
  RegionKind kind = RegionKind::Ssa;
  // Values defined outside the region are not visible inside it.
  bool isolated_from_above = false;

  friend constexpr bool operator==(const RegionSpec&, const RegionSpec&) = default;
};

// The built-in custom form of one core operation; each kind belongs to
// exactly one operation, whose baseline descriptor is the kind's schema.
enum class AssemblyProgram : std::uint8_t {
  Module = 0,
  Function = 1,
  Call = 2,
  ConditionalBranch = 3,
  TypedAttribute = 4,
  OptionalOperand = 5,
  Successor = 6,
};

inline constexpr std::size_t ASSEMBLY_PROGRAM_COUNT = 7;

// Opaque contexts of the native hooks that lowering, verification and
// printing would hand to a descriptor; no built-in descriptor has a hook.
struct LowerHookContext;
struct VerifyHookContext;
struct PrintHookContext;

// A native parse hook reads the custom form of its operation and completes
// the operation node, like a built-in assembly program.
using ParseHook =
    std::expected<void, representation::CompactError> (*)(parser::custom::DialectParser&);
using LowerHook = bool (*)(LowerHookContext&);
using VerifyHook = bool (*)(VerifyHookContext&);
using PrintHook = bool (*)(PrintHookContext&);

// A static, read-only record; descriptors live in static tables and
// registries only hold views of them.
struct OperationDescriptor {
  std::string_view name;
  Arity operands;
  Arity results;
  std::span<const std::string_view> required_attributes;
  std::span<const RegionSpec> regions;
  ParseHook parse = nullptr;
  LowerHook lower = nullptr;
  VerifyHook verify = nullptr;
  PrintHook print = nullptr;
  bool defines_symbol = false;
  bool symbol_table = false;
  bool references_symbol = false;
  bool terminator = false;
  std::optional<AssemblyProgram> program;
  representation::SyntaxKind syntax_kind = representation::SyntaxKind::DialectOperation;
};

// What the registry knows of an operation's relation to symbols.
struct SymbolRole {
  bool defines_symbol = false;
  bool symbol_table = false;
  bool references_symbol = false;

  friend constexpr bool operator==(const SymbolRole&, const SymbolRole&) = default;
};

}  // namespace kavrel::dialect
