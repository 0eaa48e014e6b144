// RegistryConfig::expanded: a configuration's presets folded in and its own
// entries checked and merged, every collection keyed by operation name.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "dialect/config/attribute_name.hpp"
#include "dialect/config/presets.hpp"
#include "dialect/config/registry_config.hpp"
#include "dialect/format/operation_format.hpp"

namespace kavrel::dialect::config {

namespace {

using Error = DeclarativeRegistryError;
using Result = std::expected<void, Error>;

// Variant is the error alternative to build; it must be constructible from just the operation or
// preset name.
template <typename Variant>
std::unexpected<Error> fail(const std::string& name) {
  return std::unexpected(Error{Variant{name}});
}

// The preset texts are constants of the library; one that does not read or
// expand is a broken build, not an input condition.
[[noreturn]] void invalid_preset() {
  std::fputs("bundled registry preset must be valid\n", stderr);
  std::abort();
}

// Puts (name, value) into a map; a name already holding a different value
// fails with Conflict, the same value again is accepted.
template <typename Conflict, typename Map, typename Value>
Result put(Map& map, const std::string& name, Value&& value) {
  // When the name is already held, try_emplace does not move from its argument, so value is still
  // intact for the comparison below.
  auto [entry, inserted] = map.try_emplace(name, std::forward<Value>(value));
  if (!inserted && !(entry->second == value)) {
    return fail<Conflict>(name);
  }
  return {};
}

// Shapes, formats, alternatives and presets all record call targets through here, so an operation
// ends up with one attribute name or an error.
Result put_call_target(ExpandedConfig& out, const std::string& name, const std::string& attribute) {
  return put<Error::ConflictingCallTargetAttribute>(out.call_target_attributes, name, attribute);
}

// A format that can carry a direct call: it compiles and captures $callee.
bool direct_call_format(const std::string& text) {
  auto format = format::OperationFormat::parse(text);
  return format && format->has_callee_capture();
}

// A shape decides alone when it is present; the format text is parsed only without one. A grammar
// with neither yields false.
bool direct_call_grammar(const OperationGrammarConfig& grammar) {
  if (grammar.shape) {
    return *grammar.shape == OperationShape::CallLike;
  }
  return grammar.format && direct_call_format(*grammar.format);
}

// Names already seen among one configuration's own lists.
struct Seen {
  // These sets are kept apart from the output maps because the output also holds preset entries.
  // Repeating a preset's entry with the same value is allowed, while naming an operation twice in
  // the configuration's own lists is not.
  std::set<std::string, std::less<>> presets;
  std::set<std::string, std::less<>> builtins;
  std::set<std::string, std::less<>> shapes;
  std::set<std::string, std::less<>> formats;
  std::set<std::string, std::less<>> alternatives;
};

Result merge_preset(ExpandedConfig& out, ExpandedConfig preset) {
  // Moves the set nodes over; names already present stay behind in the preset copy, so a builtin
  // shared by two presets causes no error.
  out.builtins.merge(preset.builtins);
  for (auto& [name, shape] : preset.operation_shapes) {
    if (auto done = put<Error::ConflictingShape>(out.operation_shapes, name, shape); !done) {
      return done;
    }
  }
  for (auto& [name, text] : preset.operation_formats) {
    if (auto done = put<Error::ConflictingFormat>(out.operation_formats, name, text); !done) {
      return done;
    }
  }
  for (auto& [name, grammars] : preset.operation_alternatives) {
    auto done = put<Error::ConflictingAlternatives>(out.operation_alternatives, name, grammars);
    if (!done) {
      return done;
    }
  }
  for (auto& [name, attribute] : preset.call_target_attributes) {
    if (auto done = put_call_target(out, name, attribute); !done) {
      return done;
    }
  }
  return {};
}

// Runs each preset through the same parsing and expansion as a user configuration, then folds the
// result into the output. Only the top-level list is checked for repeats here, since a nested
// expansion starts with its own Seen.
Result expand_presets(const RegistryConfig& config, ExpandedConfig& out, Seen& seen) {
  for (const std::string& name : config.presets) {
    if (!seen.presets.insert(name).second) {
      return fail<Error::DuplicatePreset>(name);
    }
    auto text = preset_text(name);
    if (!text) {
      return fail<Error::UnknownPreset>(name);
    }
    auto preset = RegistryConfig::from_json(*text);
    if (!preset) {
      invalid_preset();
    }
    // This recurses, so a preset may name other presets as long as the bundled texts form no
    // cycle.
    auto expansion = RegistryConfig::expanded(*preset);
    if (!expansion) {
      invalid_preset();
    }
    if (auto done = merge_preset(out, std::move(*expansion)); !done) {
      return done;
    }
  }
  return {};
}

Result add_builtins(const RegistryConfig& config, ExpandedConfig& out, Seen& seen) {
  for (const std::string& name : config.builtins) {
    if (!seen.builtins.insert(name).second) {
      return fail<Error::DuplicateOperation>(name);
    }
    out.builtins.insert(name);
  }
  return {};
}

Result add_shapes(const RegistryConfig& config, ExpandedConfig& out, Seen& seen) {
  for (const OperationShapeConfig& entry : config.operation_shapes) {
    if (!seen.shapes.insert(entry.name).second) {
      return fail<Error::DuplicateOperation>(entry.name);
    }
    if (auto done = put<Error::ConflictingShape>(out.operation_shapes, entry.name, entry.shape);
        !done) {
      return done;
    }
    bool call_like = entry.shape == OperationShape::CallLike;
    // A callee attribute is accepted only on a call-like shape and only if it is a valid dotted
    // name; on any other shape its mere presence is an error.
    if (entry.callee_attribute &&
        (!call_like || !query::parser::valid_attribute_name(*entry.callee_attribute))) {
      return fail<Error::InvalidCallTargetAttribute>(entry.name);
    }
    if (call_like) {
      // A call-like shape always gets a call target, with "callee" as the default. If a preset
      // already recorded "callee" and this entry says "target", the two conflict even though the
      // shapes agree.
      if (auto done = put_call_target(out, entry.name, entry.callee_attribute.value_or("callee"));
          !done) {
        return done;
      }
    }
  }
  return {};
}

Result add_formats(const RegistryConfig& config, ExpandedConfig& out, Seen& seen) {
  for (const OperationFormatConfig& entry : config.operation_formats) {
    // Reads the names add_shapes collected, so that phase must have run first. A name listed under
    // both shapes and formats is a duplicate, not a second definition.
    if (seen.shapes.contains(entry.name) || !seen.formats.insert(entry.name).second) {
      return fail<Error::DuplicateOperation>(entry.name);
    }
    if (auto done = put<Error::ConflictingFormat>(out.operation_formats, entry.name, entry.format);
        !done) {
      return done;
    }
    // Unlike a call-like shape, a format has no default attribute: without an explicit one, no
    // call target is recorded.
    if (!entry.callee_attribute) {
      continue;
    }
    if (!direct_call_format(entry.format) ||
        !query::parser::valid_attribute_name(*entry.callee_attribute)) {
      return fail<Error::InvalidCallTargetAttribute>(entry.name);
    }
    if (auto done = put_call_target(out, entry.name, *entry.callee_attribute); !done) {
      return done;
    }
  }
  return {};
}

bool valid_alternatives(const std::vector<OperationGrammarConfig>& grammars) {
  // A single grammar offers no choice and belongs in the shape or format list.
  if (grammars.size() < 2) {
    return false;
  }
  for (const OperationGrammarConfig& grammar : grammars) {
    // Equal flags mean that both or neither are set; each alternative must have exactly one of
    // shape and format.
    if (grammar.shape.has_value() == grammar.format.has_value()) {
      return false;
    }
  }
  return true;
}

Result add_alternatives(const RegistryConfig& config, ExpandedConfig& out, Seen& seen) {
  for (const OperationAlternativesConfig& entry : config.operation_alternatives) {
    // The insert comes last in the condition, so a name already used as a shape or format is
    // refused without entering the alternatives set.
    if (seen.shapes.contains(entry.name) || seen.formats.contains(entry.name) ||
        !seen.alternatives.insert(entry.name).second) {
      return fail<Error::DuplicateOperation>(entry.name);
    }
    if (!valid_alternatives(entry.alternatives)) {
      return fail<Error::InvalidOperationAlternatives>(entry.name);
    }
    auto done = put<Error::ConflictingAlternatives>(out.operation_alternatives, entry.name,
                                                    entry.alternatives);
    if (!done) {
      return done;
    }
    if (!entry.callee_attribute) {
      continue;
    }
    // Every alternative must be able to carry a direct call, because the attribute applies to the
    // operation whichever grammar matches. The list has at least two entries by now, so all_of
    // cannot succeed on an empty one.
    bool direct_call = std::ranges::all_of(entry.alternatives, direct_call_grammar);
    if (!direct_call || !query::parser::valid_attribute_name(*entry.callee_attribute)) {
      return fail<Error::InvalidCallTargetAttribute>(entry.name);
    }
    if (auto call = put_call_target(out, entry.name, *entry.callee_attribute); !call) {
      return call;
    }
  }
  return {};
}

}  // namespace

std::expected<ExpandedConfig, DeclarativeRegistryError> RegistryConfig::expanded(
    const RegistryConfig& config) {
  ExpandedConfig out;
  Seen seen;
  // The order matters. Presets go first so that the configuration's own entries are compared
  // against them, and shapes precede formats and alternatives, which look up the names seen
  // earlier. The first failing phase ends the expansion, and the partial output is dropped.
  for (auto phase : {expand_presets, add_builtins, add_shapes, add_formats, add_alternatives}) {
    if (auto done = phase(config, out, seen); !done) {
      return std::unexpected(std::move(done.error()));
    }
  }
  return out;
}

// The map keeps names unique and sorted, so the entries come out in ascending name order without
// duplicates.
std::vector<ShapeEntry> shape_entries(const std::map<std::string, OperationShape>& shapes) {
  std::vector<ShapeEntry> entries;
  entries.reserve(shapes.size());
  for (const auto& [name, shape] : shapes) {
    entries.push_back(ShapeEntry{.name = name, .shape = shape});
  }
  return entries;
}

// Same conversion for format texts; the texts are passed on as they are and not parsed here.
std::vector<FormatEntry> format_entries(const std::map<std::string, std::string>& formats) {
  std::vector<FormatEntry> entries;
  entries.reserve(formats.size());
  for (const auto& [name, text] : formats) {
    entries.push_back(FormatEntry{.name = name, .format = text});
  }
  return entries;
}

}  // namespace kavrel::dialect::config
