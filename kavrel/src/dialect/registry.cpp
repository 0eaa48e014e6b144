/*
 * Answers lookups by operation name from two read-only tables held through shared pointers: the
 * descriptors, and the custom shapes, formats, alternatives and call targets. Each table is
 * indexed when it is built, and the first entry of a repeated name wins. with_entries makes
 * another registry over the same descriptors, while symbol and call-target queries consult the
 * descriptor before the custom entries. Pointers and views handed out refer to stored data, so
 * they must not outlive it.
 */
#include "dialect/registry.hpp"

#include <algorithm>
#include <utility>

#include "dialect/builtin_descriptors.hpp"
#include "dialect/internal_error.hpp"
#include "dialect/registry_contents.hpp"
#include "support/checked.hpp"

namespace kavrel::dialect {
namespace {

// The standard 64-bit FNV-1a parameters; changing either changes the computed identities.
constexpr std::uint64_t FNV_OFFSET_BASIS = 0xcbf29ce484222325ull;
constexpr std::uint64_t FNV_PRIME = 0x100000001b3ull;

class Fnv1a {
 public:
  // The xor must come before the multiplication, which is what makes this FNV-1a. The product
  // wraps modulo 2^64, as the algorithm expects.
  void byte(std::uint8_t b) {
    hash_ ^= b;
    hash_ *= FNV_PRIME;
  }
  void bytes(std::string_view text) {
    for (char c : text) {
      // Plain char may be signed; the cast gives the same byte value on every platform.
      byte(static_cast<std::uint8_t>(c));
    }
  }
  void flag(bool value) { byte(value ? 1 : 0); }
  // Feeds the low byte first by shifting, so the hash does not depend on the host's byte order:
  // 0x0102 goes in as 2, 1 and six zeros.
  void u64_le(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
      byte(static_cast<std::uint8_t>(value >> (8 * i)));
    }
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = FNV_OFFSET_BASIS;
};

constexpr std::string_view CALLEE = "callee";

}  // namespace

// Only views the caller's array, which must therefore outlive this table.
DialectRegistry::DescriptorTable::DescriptorTable(std::span<const OperationDescriptor> static_table)
    : descriptors(static_table) {
  for (std::size_t i = 0; i < descriptors.size(); ++i) {
    first_by_name.try_emplace(descriptors[i].name, support::checked_u32(i));
  }
}

// The span views the vector already moved into `owned`, so `owned` must be declared before
// `descriptors` in the class: members are initialised in declaration order.
DialectRegistry::DescriptorTable::DescriptorTable(
    std::vector<OperationDescriptor> owned_descriptors)
    : owned(std::move(owned_descriptors)), descriptors(owned) {
  for (std::size_t i = 0; i < descriptors.size(); ++i) {
    first_by_name.try_emplace(descriptors[i].name, support::checked_u32(i));
  }
}

const OperationDescriptor* DialectRegistry::DescriptorTable::find(std::string_view name) const {
  auto it = first_by_name.find(name);
  return it == first_by_name.end() ? nullptr : &descriptors[it->second];
}

// try_emplace keeps the first position of each name: first match wins, as
// a scan in insertion order would find it.
DialectRegistry::CustomEntries::CustomEntries(std::vector<RegisteredShape> shapes_in,
                                              std::vector<RegisteredFormat> formats_in,
                                              std::vector<RegisteredAlternatives> alternatives_in,
                                              std::vector<CallTargetAttribute> call_targets_in)
    : shapes(std::move(shapes_in)),
      formats(std::move(formats_in)),
      alternatives(std::move(alternatives_in)),
      call_targets(std::move(call_targets_in)) {
  // Gathers a name's positions in the four lists into one record; the member pointer picks the
  // list. A fresh record must start with its fields at NO_ENTRY for the test to work. If a name
  // has shapes at 0 and 3, its shape slot stays 0.
  auto note = [&](std::string_view name, std::uint32_t Positions::* field, std::size_t i) {
    std::uint32_t& slot = positions[name].*field;
    if (slot == NO_ENTRY) {
      slot = support::checked_u32(i);
    }
  };
  // Reads the members, since the parameters have been moved from by now.
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    note(shapes[i].name, &Positions::shape, i);
  }
  for (std::size_t i = 0; i < formats.size(); ++i) {
    note(formats[i].name, &Positions::format, i);
  }
  for (std::size_t i = 0; i < alternatives.size(); ++i) {
    note(alternatives[i].name, &Positions::alternatives, i);
  }
  for (std::size_t i = 0; i < call_targets.size(); ++i) {
    note(call_targets[i].operation, &Positions::call_target, i);
  }
}

// Null means that none of the four lists has the name. A record found may still hold NO_ENTRY for
// some lists, so callers test the field they need before indexing.
const DialectRegistry::CustomEntries::Positions* DialectRegistry::CustomEntries::find(
    std::string_view name) const {
  auto it = positions.find(name);
  return it == positions.end() ? nullptr : &it->second;
}

DialectRegistry::DialectRegistry(std::shared_ptr<const DescriptorTable> descriptors,
                                 std::shared_ptr<const CustomEntries> entries, bool module_alias)
    : descriptors_(std::move(descriptors)),
      entries_(std::move(entries)),
      module_alias_(module_alias) {}

// The given lists replace this registry's custom entries rather than extend them; to keep the old
// ones, a caller must pass them again. The descriptor table is shared and the module alias setting
// carries over.
DialectRegistry DialectRegistry::with_entries(std::vector<RegisteredShape> shapes,
                                              std::vector<RegisteredFormat> formats,
                                              std::vector<RegisteredAlternatives> alternatives,
                                              std::vector<CallTargetAttribute> call_targets) const {
  std::shared_ptr<const CustomEntries> entries;
  // Four empty lists leave the pointer null, the same state that create produces.
  if (!shapes.empty() || !formats.empty() || !alternatives.empty() || !call_targets.empty()) {
    entries = std::make_shared<const CustomEntries>(
        std::move(shapes), std::move(formats), std::move(alternatives), std::move(call_targets));
  }
  return DialectRegistry(descriptors_, std::move(entries), module_alias_);
}

// Checks every descriptor before building the table. There is no error result, so a broken one
// goes to fatal_internal_error.
DialectRegistry DialectRegistry::create(std::span<const OperationDescriptor> descriptors) {
  for (const OperationDescriptor& descriptor : descriptors) {
    if (std::optional<std::string_view> broken = check_descriptor(descriptor)) {
      fatal_internal_error(*broken);
    }
  }
  return DialectRegistry(std::make_shared<const DescriptorTable>(descriptors), nullptr, false);
}

// A null table reads as an empty one, which lets operation_names and content_identity iterate
// without a test.
std::span<const OperationDescriptor> DialectRegistry::descriptors() const {
  return descriptors_ ? descriptors_->descriptors : std::span<const OperationDescriptor>{};
}

std::span<const RegisteredShape> DialectRegistry::operation_shapes() const {
  return entries_ ? std::span<const RegisteredShape>(entries_->shapes)
                  : std::span<const RegisteredShape>{};
}

std::span<const RegisteredFormat> DialectRegistry::operation_formats() const {
  return entries_ ? std::span<const RegisteredFormat>(entries_->formats)
                  : std::span<const RegisteredFormat>{};
}

std::span<const RegisteredAlternatives> DialectRegistry::operation_alternatives() const {
  return entries_ ? std::span<const RegisteredAlternatives>(entries_->alternatives)
                  : std::span<const RegisteredAlternatives>{};
}

std::span<const CallTargetAttribute> DialectRegistry::call_target_attributes() const {
  return entries_ ? std::span<const CallTargetAttribute>(entries_->call_targets)
                  : std::span<const CallTargetAttribute>{};
}

const OperationDescriptor* DialectRegistry::operation(std::string_view name) const {
  return descriptors_ ? descriptors_->find(name) : nullptr;
}

// An exact descriptor name wins over an alias, and an alias still gives null if its target has no
// descriptor. Custom entries are not searched. Because validate_custom_operation_name asks here,
// `call` is refused as a new name whenever `func.call` has a descriptor.
const OperationDescriptor* DialectRegistry::custom_operation(std::string_view name) const {
  if (const OperationDescriptor* found = operation(name)) {
    return found;
  }
  if (name == "module" && module_alias_) {
    return operation("builtin.module");
  }
  // Inside a function body MLIR reads bare names in the function's
  // dialect, so `return` and `call` are `func.return` and `func.call`.
  if (name == "return") {
    return operation("func.return");
  }
  if (name == "call") {
    return operation("func.call");
  }
  return nullptr;
}

// There are two ways to miss: the name is in no list, or it is only in the others, which leaves
// `shape` at NO_ENTRY.
const RegisteredShape* DialectRegistry::find_shape(std::string_view name) const {
  const CustomEntries::Positions* at = entries_ ? entries_->find(name) : nullptr;
  return at == nullptr || at->shape == NO_ENTRY ? nullptr : &entries_->shapes[at->shape];
}

const RegisteredFormat* DialectRegistry::find_format(std::string_view name) const {
  const CustomEntries::Positions* at = entries_ ? entries_->find(name) : nullptr;
  return at == nullptr || at->format == NO_ENTRY ? nullptr : &entries_->formats[at->format];
}

const RegisteredAlternatives* DialectRegistry::find_alternatives(std::string_view name) const {
  const CustomEntries::Positions* at = entries_ ? entries_->find(name) : nullptr;
  return at == nullptr || at->alternatives == NO_ENTRY ? nullptr
                                                       : &entries_->alternatives[at->alternatives];
}

std::optional<OperationShape> DialectRegistry::operation_shape(std::string_view name) const {
  const RegisteredShape* entry = find_shape(name);
  return entry ? std::optional(entry->shape) : std::nullopt;
}

std::optional<std::string_view> DialectRegistry::operation_format(std::string_view name) const {
  const RegisteredFormat* entry = find_format(name);
  return entry ? std::optional<std::string_view>(entry->format.text()) : std::nullopt;
}

// Builds a new vector on each call, but its format texts are views into the stored entries.
std::optional<std::vector<OperationAlternative>> DialectRegistry::operation_alternatives(
    std::string_view name) const {
  const RegisteredAlternatives* entry = find_alternatives(name);
  if (entry == nullptr) {
    return std::nullopt;
  }
  std::vector<OperationAlternative> alternatives;
  alternatives.reserve(entry->grammars.size());
  for (const OperationGrammar& grammar : entry->grammars) {
    if (const auto* shape = std::get_if<OperationShape>(&grammar)) {
      alternatives.emplace_back(*shape);
    } else {
      alternatives.emplace_back(
          std::string_view(std::get<format::OperationFormat>(grammar).text()));
    }
  }
  return alternatives;
}

// A descriptor settles the answer only if its program is Call; otherwise the search goes on to the
// custom entries, from the most explicit to the least.
std::optional<std::string_view> DialectRegistry::call_target_attribute(
    std::string_view name) const {
  if (const OperationDescriptor* descriptor = operation(name);
      descriptor != nullptr && descriptor->program == AssemblyProgram::Call) {
    return CALLEE;
  }
  const CustomEntries::Positions* at = entries_ ? entries_->find(name) : nullptr;
  if (at == nullptr) {
    return std::nullopt;
  }
  // An explicit entry overrides what the grammar implies: a call_like operation with a call target
  // of `target` answers `target`, not `callee`.
  if (at->call_target != NO_ENTRY) {
    return entries_->call_targets[at->call_target].attribute;
  }
  if (at->shape != NO_ENTRY && entries_->shapes[at->shape].shape == OperationShape::CallLike) {
    return CALLEE;
  }
  if (at->format != NO_ENTRY && entries_->formats[at->format].format.has_callee_capture()) {
    return CALLEE;
  }
  if (at->alternatives != NO_ENTRY) {
    const std::vector<OperationGrammar>& grammars =
        entries_->alternatives[at->alternatives].grammars;
    // Every alternative must be a direct call, since the operation may be written in any of them.
    // call_like beside a format with a callee capture gives `callee`; call_like beside
    // unary_operand gives nothing.
    bool all_calls = std::ranges::all_of(grammars, [](const OperationGrammar& g) {
      return grammar_call_class(g) == CallClass::DirectCall;
    });
    if (all_calls) {
      return CALLEE;
    }
  }
  return std::nullopt;
}

// Formats and call-target entries are not consulted: an operation that only
// a format registers has no symbol role even when it names a callee.
SymbolRole DialectRegistry::symbols(std::string_view name) const {
  // A descriptor decides outright, even when all three of its flags are false.
  if (const OperationDescriptor* descriptor = operation(name)) {
    return SymbolRole{descriptor->defines_symbol, descriptor->symbol_table,
                      descriptor->references_symbol};
  }
  const CustomEntries::Positions* at = entries_ ? entries_->find(name) : nullptr;
  if (at == nullptr) {
    return SymbolRole{};
  }
  // A shape that is neither function-like nor a call does not end the search; the alternatives are
  // still tried.
  if (at->shape != NO_ENTRY) {
    switch (entries_->shapes[at->shape].shape) {
      case OperationShape::FuncLike:
        return SymbolRole{true, false, false};
      case OperationShape::CallLike:
        return SymbolRole{false, false, true};
      default:
        break;
    }
  }
  if (at->alternatives != NO_ENTRY) {
    // Only the first grammar counts here, unlike in call_target_attribute: call_like followed by
    // unary_operand references a symbol yet has no call-target attribute. The list must not be
    // empty, because front() requires an element.
    const OperationGrammar& first = entries_->alternatives[at->alternatives].grammars.front();
    switch (grammar_call_class(first)) {
      case CallClass::FunctionLike:
        return SymbolRole{true, false, false};
      case CallClass::DirectCall:
        return SymbolRole{false, false, true};
      case CallClass::Plain:
        break;
    }
  }
  return SymbolRole{};
}

// Call-target entries add no names, so an operation known only through one is not listed.
OperationNames DialectRegistry::operation_names() const {
  return OperationNames(descriptors(), operation_shapes(), operation_formats(),
                        operation_alternatives());
}

// Hashes the lists in stored order, so reordering entries generally changes the value. Of a
// descriptor, only the name, the symbol flags and the regions take part.
std::uint64_t DialectRegistry::content_identity() const {
  Fnv1a hash;
  for (const OperationDescriptor& descriptor : descriptors()) {
    hash.bytes(descriptor.name);
    hash.flag(descriptor.defines_symbol);
    hash.flag(descriptor.symbol_table);
    hash.flag(descriptor.references_symbol);
    // The count goes in first because the number of regions varies between descriptors.
    hash.u64_le(descriptor.regions.size());
    for (const RegionSpec& region : descriptor.regions) {
      hash.byte(static_cast<std::uint8_t>(region.kind));
      hash.flag(region.isolated_from_above);
    }
  }
  for (const RegisteredShape& entry : operation_shapes()) {
    hash.bytes(entry.name);
    hash.byte(static_cast<std::uint8_t>(entry.shape));
  }
  for (const RegisteredFormat& entry : operation_formats()) {
    hash.bytes(entry.name);
    hash.bytes(entry.format.text());
  }
  for (const RegisteredAlternatives& entry : operation_alternatives()) {
    hash.bytes(entry.name);
    for (const OperationGrammar& grammar : entry.grammars) {
      if (const auto* shape = std::get_if<OperationShape>(&grammar)) {
        // The tag byte keeps a shape's number apart from the first character of a format text:
        // unary_operand goes in as 0, 5, and a format as 1 followed by its text. Renumbering
        // OperationShape would change these hashes.
        hash.byte(0);
        hash.byte(static_cast<std::uint8_t>(*shape));
      } else {
        hash.byte(1);
        hash.bytes(std::get<format::OperationFormat>(grammar).text());
      }
    }
  }
  for (const CallTargetAttribute& entry : call_target_attributes()) {
    hash.bytes(entry.operation);
    hash.bytes(entry.attribute);
  }
  return hash.value();
}

// A format is never function-like here, whatever its text; only the func_like shape gives that
// class.
CallClass grammar_call_class(const OperationGrammar& grammar) {
  if (const auto* shape = std::get_if<OperationShape>(&grammar)) {
    return operation_shape_call_class(*shape);
  }
  return std::get<format::OperationFormat>(grammar).has_callee_capture() ? CallClass::DirectCall
                                                                         : CallClass::Plain;
}

}  // namespace kavrel::dialect
