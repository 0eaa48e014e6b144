// The lowering reader of locations: every form, aliases included, with a
// diagnostic at the caller's range for whatever it cannot read.

#include <format>
#include <string>
#include <utility>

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

struct LocationLowering {
  const LoweringScope& scope;

  LocationValue invalid(Kind kind, std::string message) const {
    return LocationValue::Invalid{scope.report(kind, std::move(message))};
  }

  LocationValue value(std::string_view text) const {
    return lower_location_value(text, scope.range, scope.type_aliases, scope.attribute_aliases,
                                scope.state, scope.document);
  }

  LocationValue detail(std::string_view text) const {
    return lower_location_detail(text, scope.range, scope.type_aliases, scope.attribute_aliases,
                                 scope.state, scope.document);
  }

  LocationValue alias(std::string_view name) const;
  LocationValue fused(std::string_view rest) const;
  LocationValue callsite(std::string_view body) const;
  LocationValue name(std::string_view t) const;
};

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
                             ? value(written)
                             : value(std::format("loc({})", written));
  scope.state.exit(name);
  return result;
}

LocationValue LocationLowering::fused(std::string_view rest) const {
  std::optional<std::string> metadata;
  if (rest.starts_with('<')) {
    const auto close = matching_delimiter(rest.substr(1), '<', '>');
    if (!close) {
      return invalid(Kind::Location, "malformed fused location");
    }
    metadata = std::string(trim(rest.substr(1, *close)));
    rest = trim(rest.substr(*close + 2));
  }
  if (rest.size() < 2 || !rest.starts_with('[') || !rest.ends_with(']')) {
    return invalid(Kind::Location, "malformed fused location");
  }
  LocationValue::Fused fused{std::move(metadata), {}};
  for (const std::string_view member : split_top_level_commas(rest.substr(1, rest.size() - 2))) {
    fused.locations.push_back(detail(member));
  }
  return fused;
}

LocationValue LocationLowering::callsite(std::string_view body) const {
  const auto parts = split_at_keyword(body.substr(9, body.size() - 10));
  if (!parts) {
    return invalid(Kind::Location, "malformed callsite location");
  }
  LocationValue callee = detail(parts->first);
  LocationValue caller = detail(parts->second);
  return LocationValue::CallSite{std::move(callee), std::move(caller)};
}

LocationValue LocationLowering::name(std::string_view t) const {
  const std::size_t quote = t.find('"', 1);
  if (quote == std::string_view::npos) {
    return invalid(Kind::Location, std::format("invalid nested location `{}`", t));
  }
  const std::string_view written = t.substr(0, quote + 1);
  const std::string_view rest = trim(t.substr(quote + 1));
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

LocationValue read_detail(const LocationLowering& lowering, std::string_view text);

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
  if (body.size() >= 5 && body.starts_with("fused")) {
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
  // A call site that is not complete would be wrapped in `loc(...)` and
  // come back here unchanged.
  if (t.size() >= 9 && t.starts_with("callsite(") && !is_complete_callsite(t)) {
    return lowering.invalid(Kind::Location, "malformed callsite location");
  }
  if (t.starts_with("callsite(") || (t.size() >= 5 && t.starts_with("fused"))) {
    return read_value(lowering, std::format("loc({})", t));
  }
  if (t.starts_with('"')) {
    return lowering.name(t);
  }
  if (auto leaf = parse_location_detail(t)) {
    return std::move(*leaf);
  }
  return lowering.invalid(Kind::Location, std::format("invalid nested location `{}`", t));
}

}  // namespace

LocationValue lower_location_value(std::string_view text, source::TextRange range,
                                   const AliasTable& type_aliases,
                                   const AliasTable& attribute_aliases, AliasExpansionState& state,
                                   Document& document) {
  const LoweringScope scope{range, type_aliases, attribute_aliases, state, document};
  return one_level_down<LocationValue>(scope,
                                       [&] { return read_value(LocationLowering{scope}, text); });
}

LocationValue lower_location_detail(std::string_view text, source::TextRange range,
                                    const AliasTable& type_aliases,
                                    const AliasTable& attribute_aliases, AliasExpansionState& state,
                                    Document& document) {
  const LoweringScope scope{range, type_aliases, attribute_aliases, state, document};
  return one_level_down<LocationValue>(scope,
                                       [&] { return read_detail(LocationLowering{scope}, text); });
}

}  // namespace kavrel::semantic::values::locations
