// The lowering reader of locations: every form, aliases included, with a
// diagnostic at the caller's range for whatever it cannot read.

#include <format>
#include <string>
#include <utility>

#include "semantic/lowering/values/locations/location_cuts.hpp"
#include "semantic/lowering/values/locations/location_lowering.hpp"
#include "semantic/lowering/values/locations/location_reading.hpp"
#include "semantic/lowering/values/lowering_scope.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::values::locations {
namespace {

using Kind = SemanticDiagnosticKind;

bool is_complete_callsite(std::string_view body) {
  return body.size() >= 10 && body.starts_with("callsite(") && body.ends_with(')');
}

bool is_fused(std::string_view body) { return body.size() >= 5 && body.starts_with("fused"); }

struct LocationLowering;
LocationValue read_value(const LocationLowering& lowering, std::string_view text);
LocationValue read_detail(const LocationLowering& lowering, std::string_view text);

// The readings of one text: a whole spelling, or the value text of an
// alias it names. Nested forms are read as views of that text, never as
// copies, and cut where its one set of cuts says.
struct LocationLowering {
  const LoweringScope& scope;
  LocationCuts& cuts;

  LocationValue invalid(Kind kind, std::string message) const {
    return LocationValue::Invalid{scope.report(kind, std::move(message))};
  }

  LocationValue value(std::string_view text) const {
    return one_level_down<LocationValue>(scope, [&] { return read_value(*this, text); });
  }

  LocationValue detail(std::string_view text) const {
    return one_level_down<LocationValue>(scope, [&] { return read_detail(*this, text); });
  }

  LocationValue alias(std::string_view name) const;
  LocationValue fused(std::string_view rest) const;
  LocationValue callsite(std::string_view body) const;
  LocationValue name(std::string_view t) const;
};

// The value of the text of an alias: a text of its own, with cuts of its own.
LocationValue read_alias_text(const LoweringScope& scope, std::string_view text) {
  LocationCuts cuts(text);
  return LocationLowering{scope, cuts}.value(text);
}

LocationValue LocationLowering::alias(std::string_view name) const {
  const AliasDefinition* definition = scope.attribute_aliases.find(name);
  if (definition == nullptr) {
    if (scope.type_aliases.find_twin('!', name) != nullptr) {
      return invalid(Kind::Location,
                     std::format("alias `{}` has type kind, expected location", name));
    }
    return invalid(Kind::UnresolvedReference, std::format("unresolved location alias `{}`", name));
  }
  if (auto entered = scope.state.enter(name, "location", definition->value.size()); !entered) {
    return invalid(scope.state.limit_exceeded() ? Kind::ResourceLimit : Kind::Location,
                   std::move(entered.error()));
  }
  const std::string_view written = definition->value;
  LocationValue result = written.size() >= 4 && written.starts_with("loc(")
                             ? read_alias_text(scope, written)
                             : read_alias_text(scope, std::format("loc({})", written));
  scope.state.exit(name);
  return result;
}

LocationValue LocationLowering::fused(std::string_view rest) const {
  std::optional<std::string> metadata;
  if (rest.starts_with('<')) {
    const auto close = matching_delimiter(rest.substr(1), '<', '>');
    if (!close || trim(rest.substr(1, *close)).empty()) {
      return invalid(Kind::Location, "malformed fused location");
    }
    metadata = std::string(trim(rest.substr(1, *close)));
    rest = trim(rest.substr(*close + 2));
  }
  if (rest.size() < 2 || !rest.starts_with('[') || !rest.ends_with(']')) {
    return invalid(Kind::Location, "malformed fused location");
  }
  LocationValue::Fused fused{std::move(metadata), {}};
  // `fused[]` fuses nothing; MLIR reads it as well.
  const std::string_view members = rest.substr(1, rest.size() - 2);
  if (trim(members).empty()) {
    return fused;
  }
  for (const std::string_view member : cuts.commas(members)) {
    fused.locations.push_back(detail(member));
  }
  return fused;
}

LocationValue LocationLowering::callsite(std::string_view body) const {
  const auto parts = cuts.call_site(body.substr(9, body.size() - 10));
  if (!parts) {
    return invalid(Kind::Location, "malformed callsite location");
  }
  LocationValue callee = detail(parts->first);
  LocationValue caller = detail(parts->second);
  return LocationValue::CallSite{std::move(callee), std::move(caller)};
}

LocationValue LocationLowering::name(std::string_view t) const {
  const auto parts = split_name(t);
  if (!parts || is_misplaced_call_site(parts->rest)) {
    return invalid(Kind::Location, std::format("invalid nested location `{}`", t));
  }
  const auto [written, rest] = *parts;
  if (rest.empty()) {
    return LocationValue::Name{std::string(written), nullptr, std::nullopt};
  }
  if (rest.starts_with(':')) {
    if (auto leaf = parse_location_detail(t)) {
      return std::move(*leaf);
    }
    return invalid(Kind::Location, std::format("invalid nested location `{}`", t));
  }
  if (rest.size() >= 2 && rest.starts_with('(') && rest.ends_with(')')) {
    return LocationValue::Name{std::string(written), detail(rest.substr(1, rest.size() - 2)),
                               std::nullopt};
  }
  return LocationValue::Name{std::string(written), nullptr, compact(rest)};
}

// The two readers below work at the nesting level their caller entered, so
// that each location of the spelling is one level of the value: a fused or
// call-site member spelled without `loc`, and the detail inside `loc(...)`,
// take no level of their own. (A `loc(...)` inside another, which MLIR does
// not write but which is read all the same, takes one.)

// A location spelled `loc(...)`, or an alias.
LocationValue read_value(const LocationLowering& lowering, std::string_view text) {
  const std::string_view t = trim(text);
  if (t.starts_with('#')) {
    return lowering.alias(t);
  }
  if (t.size() < 5 || !t.starts_with("loc(") || !t.ends_with(')')) {
    return lowering.invalid(Kind::Location, "invalid semantic location");
  }
  const std::string_view body = trim(t.substr(4, t.size() - 5));
  if (body.starts_with('#')) {
    return lowering.alias(body);
  }
  if (is_fused(body)) {
    return lowering.fused(trim(body.substr(5)));
  }
  if (is_complete_callsite(body)) {
    return lowering.callsite(body);
  }
  return read_detail(lowering, body);
}

// A location inside another: a fused member, a part of a call site, the
// child of a name, or the body of `loc(...)`.
LocationValue read_detail(const LocationLowering& lowering, std::string_view text) {
  const std::string_view t = trim(text);
  if ((t.size() >= 4 && t.starts_with("loc(")) || t.starts_with('#')) {
    return lowering.value(t);
  }
  // A fused location or call site without `loc` reads as the body of
  // `loc(...)`: at this level, and in place rather than from a copy
  // wrapped in `loc(...)`, which would copy every level below it again.
  if (is_fused(t)) {
    return lowering.fused(trim(t.substr(5)));
  }
  if (t.size() >= 9 && t.starts_with("callsite(")) {
    return is_complete_callsite(t)
               ? lowering.callsite(t)
               : lowering.invalid(Kind::Location, "malformed callsite location");
  }
  if (t.starts_with('"')) {
    return lowering.name(t);
  }
  if (auto leaf = parse_location_detail(t)) {
    return std::move(*leaf);
  }
  return lowering.invalid(Kind::Location, std::format("invalid nested location `{}`", t));
}

LocationValue lower_location(std::string_view text, const LoweringScope& scope, bool as_detail) {
  LocationCuts cuts(text);
  const LocationLowering lowering{scope, cuts};
  return as_detail ? lowering.detail(text) : lowering.value(text);
}

}  // namespace

LocationValue lower_location_value(std::string_view text, source::TextRange range,
                                   const AliasTable& type_aliases,
                                   const AliasTable& attribute_aliases, AliasExpansionState& state,
                                   Document& document) {
  const LoweringScope scope{range, type_aliases, attribute_aliases, state, document};
  return lower_location(text, scope, false);
}

LocationValue lower_location_detail(std::string_view text, source::TextRange range,
                                    const AliasTable& type_aliases,
                                    const AliasTable& attribute_aliases, AliasExpansionState& state,
                                    Document& document) {
  const LoweringScope scope{range, type_aliases, attribute_aliases, state, document};
  return lower_location(text, scope, true);
}

}  // namespace kavrel::semantic::values::locations
