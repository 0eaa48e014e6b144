// Adding custom entries to a registry: each extension copies the old
// registry's lists, appends the new entries and returns a new registry.

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>
#include <utility>

#include "dialect/builtin_descriptors.hpp"
#include "dialect/registry.hpp"
#include "dialect/registry_contents.hpp"

namespace kavrel::dialect {
namespace {

using E = DeclarativeRegistryError;

// Builds an alternative from its name alone, copying the view into an owned string.
// InvalidOperationFormat also needs a reason and is therefore built by hand where it is reported.
template <typename Variant>
std::unexpected<DeclarativeRegistryError> fail(std::string_view name) {
  return std::unexpected(E{Variant{std::string(name)}});
}

// Copies a shared list so that it can be appended to or handed on; the lists of an existing
// registry must not change, because its name index views their strings.
template <typename T>
std::vector<T> copy_of(std::span<const T> list) {
  return std::vector<T>(list.begin(), list.end());
}

// The names one extension call has accepted so far; views into its entries,
// which outlive the call.
using AddedNames = std::unordered_set<std::string_view>;

std::expected<OperationGrammar, E> compile_grammar(std::string_view name,
                                                   const OperationGrammarConfig& config) {
  // True when both or neither are set. Past this point exactly one is present, which makes both
  // dereferences below valid.
  if (config.shape.has_value() == config.format.has_value()) {
    return fail<E::InvalidOperationAlternatives>(name);
  }
  if (config.shape) {
    return OperationGrammar(*config.shape);
  }
  std::expected<format::OperationFormat, format::FormatError> compiled =
      format::OperationFormat::parse(*config.format);
  if (!compiled) {
    return std::unexpected(
        E{E::InvalidOperationFormat{std::string(name), std::move(compiled.error().message)}});
  }
  return OperationGrammar(std::move(*compiled));
}

// Every grammar compiled before the classes are compared, so a format
// refusal anywhere is reported before a class mismatch.
std::expected<std::vector<OperationGrammar>, E> compile_alternatives(
    const AlternativesEntry& entry) {
  std::vector<OperationGrammar> grammars;
  grammars.reserve(entry.grammars.size());
  for (const OperationGrammarConfig& config : entry.grammars) {
    std::expected<OperationGrammar, E> grammar = compile_grammar(entry.name, config);
    if (!grammar) {
      return std::unexpected(std::move(grammar.error()));
    }
    grammars.push_back(std::move(*grammar));
  }
  // front() needs a non-empty list; extend_operation_alternatives refuses entries with fewer than
  // two grammars before calling this.
  CallClass first = grammar_call_class(grammars.front());
  bool one_class = std::ranges::all_of(
      grammars, [&](const OperationGrammar& g) { return grammar_call_class(g) == first; });
  if (!one_class) {
    return fail<E::InvalidOperationAlternatives>(entry.name);
  }
  return grammars;
}

}  // namespace

// Works on a private copy of the shape list and builds the new registry only after the whole loop
// succeeds, so an error at any entry discards the earlier ones too. Entries are checked in order
// and the first failure is returned.
std::expected<DialectRegistry, DeclarativeRegistryError> DialectRegistry::extend_operation_shapes(
    std::span<const ShapeEntry> entries) const {
  std::vector<RegisteredShape> shapes = copy_of(operation_shapes());
  AddedNames added;
  for (const ShapeEntry& entry : entries) {
    if (auto valid = validate_custom_operation_name(*this, entry.name); !valid) {
      return std::unexpected(std::move(valid.error()));
    }
    // The lookups see only the old registry, so `added` is what catches repeats within this call:
    // for a.x, a.y, a.x the third entry gives DuplicateOperation. Checking all three lists keeps a
    // name from gaining a second kind of grammar.
    bool taken = find_shape(entry.name) != nullptr || find_format(entry.name) != nullptr ||
                 find_alternatives(entry.name) != nullptr || added.contains(entry.name);
    if (taken) {
      return fail<E::DuplicateOperation>(entry.name);
    }
    shapes.push_back(RegisteredShape{std::string(entry.name), entry.shape});
    added.insert(entry.name);
  }
  // The lists not extended are carried over unchanged, since with_entries takes only the
  // descriptors and the alias from this registry.
  return with_entries(std::move(shapes), copy_of(operation_formats()),
                      copy_of(operation_alternatives()), copy_of(call_target_attributes()));
}

std::expected<DialectRegistry, DeclarativeRegistryError> DialectRegistry::with_operation_shapes(
    std::span<const ShapeEntry> entries) {
  std::expected<DialectRegistry, DeclarativeRegistryError> registry =
      core().extend_operation_shapes(entries);
  if (!registry) {
    // Only this alternative is renamed, as every descriptor here comes from the core registry.
    // Other errors, such as DuplicateOperation, pass through as they are.
    if (auto* registered = std::get_if<E::RegisteredOperation>(&registry.error().value)) {
      return std::unexpected(E{E::CoreOperation{std::move(registered->name)}});
    }
  }
  return registry;
}

std::expected<DialectRegistry, DeclarativeRegistryError> DialectRegistry::extend_operation_formats(
    std::span<const FormatEntry> entries) const {
  std::vector<RegisteredFormat> formats = copy_of(operation_formats());
  AddedNames added;
  for (const FormatEntry& entry : entries) {
    if (auto valid = validate_custom_operation_name(*this, entry.name); !valid) {
      return std::unexpected(std::move(valid.error()));
    }
    // Tested before the text is compiled, so a taken name with a malformed format is reported as
    // DuplicateOperation, not InvalidOperationFormat.
    bool taken = find_shape(entry.name) != nullptr || find_alternatives(entry.name) != nullptr ||
                 find_format(entry.name) != nullptr || added.contains(entry.name);
    if (taken) {
      return fail<E::DuplicateOperation>(entry.name);
    }
    std::expected<format::OperationFormat, format::FormatError> compiled =
        format::OperationFormat::parse(entry.format);
    if (!compiled) {
      return std::unexpected(E{
          E::InvalidOperationFormat{std::string(entry.name), std::move(compiled.error().message)}});
    }
    formats.push_back(RegisteredFormat{std::string(entry.name), std::move(*compiled)});
    added.insert(entry.name);
  }
  return with_entries(copy_of(operation_shapes()), std::move(formats),
                      copy_of(operation_alternatives()), copy_of(call_target_attributes()));
}

// Follows the same all-or-nothing pattern as the other extensions, with a grammar count check
// ahead of the duplicate check and compilation last.
std::expected<DialectRegistry, DeclarativeRegistryError>
DialectRegistry::extend_operation_alternatives(std::span<const AlternativesEntry> entries) const {
  std::vector<RegisteredAlternatives> alternatives = copy_of(operation_alternatives());
  AddedNames added;
  for (const AlternativesEntry& entry : entries) {
    if (auto valid = validate_custom_operation_name(*this, entry.name); !valid) {
      return std::unexpected(std::move(valid.error()));
    }
    // Comes before the duplicate check, so a taken name given with one grammar yields
    // InvalidOperationAlternatives. It also guarantees the non-empty list that
    // compile_alternatives relies on.
    if (entry.grammars.size() < 2) {
      return fail<E::InvalidOperationAlternatives>(entry.name);
    }
    bool taken = find_shape(entry.name) != nullptr || find_format(entry.name) != nullptr ||
                 find_alternatives(entry.name) != nullptr || added.contains(entry.name);
    if (taken) {
      return fail<E::DuplicateOperation>(entry.name);
    }
    std::expected<std::vector<OperationGrammar>, E> grammars = compile_alternatives(entry);
    if (!grammars) {
      return std::unexpected(std::move(grammars.error()));
    }
    // The grammars keep the order of the entry, which is the order in which they are to be tried.
    alternatives.push_back(RegisteredAlternatives{std::string(entry.name), std::move(*grammars)});
    added.insert(entry.name);
  }
  return with_entries(copy_of(operation_shapes()), copy_of(operation_formats()),
                      std::move(alternatives), copy_of(call_target_attributes()));
}

// "callee" pairs are dropped: call_target_attribute already reports that
// attribute for func.call and call-like grammars.
DialectRegistry DialectRegistry::with_call_target_attributes(
    std::vector<CallTargetAttribute> entries) const {
  // Works on the by-value parameter and keeps the order of the remaining pairs. Given (a.x,
  // callee) and (a.y, target), only the second is stored.
  std::erase_if(entries,
                [](const CallTargetAttribute& entry) { return entry.attribute == "callee"; });
  // The current call-target list is left out, so the new one replaces it; an empty argument clears
  // all pairs.
  return with_entries(copy_of(operation_shapes()), copy_of(operation_formats()),
                      copy_of(operation_alternatives()), std::move(entries));
}

}  // namespace kavrel::dialect
