#include "semantic/lowering/registered/derived_result_lowering.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "parser/parse_limits.hpp"
#include "semantic/lowering/registered/shape_lowering.hpp"
#include "semantic/lowering/registered/text_splitting.hpp"
#include "semantic/lowering/values/types/type_spelling.hpp"
#include "semantic/values/symbol_path.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::lowering {
namespace {

using dialect::DerivedResults;
using values::split_arrow;
using values::trim;

// Replaces the results of the lowering, and those of its function type,
// whose inputs stay.
DeclarativeLowering with_results(DeclarativeLowering lowering, std::vector<std::string> results) {
  const auto arrow = split_arrow(lowering.function_type);
  std::string spelling(arrow ? trim(arrow->first) : std::string_view("()"));
  spelling += " -> ";
  spelling += type_list_text(results);
  lowering.function_type = std::move(spelling);
  lowering.result_types = std::move(results);
  return lowering;
}

// The spelling a chain of the file's type aliases ends in (the spelling
// itself when it is no alias); none for a name that no alias defines, or
// a chain longer than alias expansion follows.
std::optional<std::string_view> resolved_type(std::string_view type, FileAliases& aliases) {
  const std::uint64_t limit = parser::ParseLimits{}.max_alias_expansion_depth;
  std::string_view spelling = trim(type);
  for (std::uint64_t followed = 0; spelling.starts_with('!'); ++followed) {
    // `!dialect.name` and `!name<...>` are types of their own, not aliases;
    // a name that is also an attribute alias names no type.
    if (spelling.find_first_of(".<") != std::string_view::npos) {
      return spelling;
    }
    const values::AliasDefinition* definition = aliases.type_aliases().find(spelling);
    if (followed >= limit || definition == nullptr ||
        aliases.attribute_aliases().find_twin('#', spelling) != nullptr) {
      return std::nullopt;
    }
    spelling = trim(definition->value);
  }
  return spelling;
}

// Whether the text after the name writes a result list, a function type or
// a type trailer of its own: a colon or an arrow outside every bracket
// (the colons of `outs(%b : T)`, a dictionary or a region are inside one).
bool writes_types(const RegisteredLoweringContext& context, std::string_view rest) {
  return context.function_type || split_arrow(rest) || last_top_level_colon(rest);
}

// linalg.map, linalg.reduce, linalg.transpose and linalg.broadcast: the
// ranked tensor types of `outs(%a, %b : T, U)`.
std::optional<DeclarativeLowering> outs_tensors(const RegisteredLoweringContext& context,
                                                std::string_view rest, FileAliases& aliases,
                                                DeclarativeLowering lowering) {
  if (writes_types(context, rest)) {
    return std::nullopt;
  }
  const auto clause = top_level_clause(rest, "outs");
  const auto colon = clause ? last_top_level_colon(*clause) : std::nullopt;
  if (!colon) {
    return lowering;
  }
  std::vector<std::string> results;
  for (const std::string_view type : split_top_level(clause->substr(*colon + 1))) {
    if (is_ranked_tensor(type, aliases)) {
      results.emplace_back(type);
    }
  }
  return with_results(std::move(lowering), std::move(results));
}

// linalg.pack and linalg.unpack: `S -> D` types the source and the
// destination, so every operand takes the type of its value.
std::optional<DeclarativeLowering> target_tensor(const RegisteredLoweringContext& context,
                                                 FileAliases& aliases,
                                                 DeclarativeLowering lowering) {
  if (!repetition_fits(context.operand_count, UNPARSED_TYPE.size(), context.text.size())) {
    return std::nullopt;
  }
  std::vector<std::string> results;
  for (std::string& type : lowering.result_types) {
    if (is_ranked_tensor(type, aliases)) {
      results.push_back(std::move(type));
    }
  }
  lowering.function_type = "(";
  append_repeated(lowering.function_type, UNPARSED_TYPE, context.operand_count);
  lowering.function_type += ") -> ()";
  return with_results(std::move(lowering), std::move(results));
}

// memref.generic_atomic_rmw: the element type of `: memref<...>` before its
// region.
DeclarativeLowering memref_element(std::string_view rest, FileAliases& aliases,
                                   DeclarativeLowering lowering) {
  std::optional<std::string_view> type = type_clause(rest);
  if (type) {
    if (const auto region = top_level_attribute(*type)) {
      type = type->substr(0, region->first);
    }
    type = resolved_type(*type, aliases);
  }
  const auto shape = type ? values::types::shape_parts(*type) : std::nullopt;
  if (!shape || shape->kind != TypeValue::Kind::MemRef || shape->pieces.empty() ||
      shape->pieces.front() == "*") {
    return lowering;
  }
  return with_results(std::move(lowering), {std::string(trim(shape->pieces.back()))});
}

}  // namespace

std::optional<DeclarativeLowering> derive_results(DerivedResults rule,
                                                  const RegisteredLoweringContext& context,
                                                  FileAliases& aliases,
                                                  DeclarativeLowering lowering) {
  const auto rest = text_after_name(context.text_without_location, context.name);
  if (!rest) {
    return lowering;
  }
  switch (rule) {
    case DerivedResults::OutsTensors:
      return outs_tensors(context, *rest, aliases, std::move(lowering));
    case DerivedResults::TargetTensor:
      return target_tensor(context, aliases, std::move(lowering));
    case DerivedResults::ArrowList:
      if (context.function_type || split_arrow(*rest)) {
        return lowering;
      }
      return with_results(std::move(lowering), {});
    case DerivedResults::MemrefElement:
      return memref_element(*rest, aliases, std::move(lowering));
    case DerivedResults::Unlisted:
      break;
  }
  return lowering;
}

bool is_ranked_tensor(std::string_view type, FileAliases& aliases) {
  const auto spelling = resolved_type(type, aliases);
  const auto shape = spelling ? values::types::shape_parts(*spelling) : std::nullopt;
  return shape && shape->kind == TypeValue::Kind::Tensor && !shape->pieces.empty() &&
         shape->pieces.front() != "*";
}

}  // namespace kavrel::semantic::lowering
