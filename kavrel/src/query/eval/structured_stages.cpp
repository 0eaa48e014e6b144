/*
 * Evaluates the structured stages, which turn a stream into strings, attributes or types, or take
 * the single string out of a string stream. One switch on the stage kind passes the previous
 * output to a function that first checks that it has the right form and then builds a new output.
 * Costs and limits are checked along the way, and the first error ends the stage without a partial
 * result. Attributes and types found by one stage can be fed to the spelling stage, which makes
 * text of them.
 */
#include "query/eval/structured_stages.hpp"

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "query/builder/limits.hpp"
#include "query/eval/attribute_lookup.hpp"
#include "query/eval/operation_access.hpp"
#include "query/eval/record_prefetch.hpp"
#include "query/eval/stage_names.hpp"
#include "query/eval/text_charges.hpp"
#include "semantic/values/string_literal.hpp"
#include "support/utf8.hpp"

namespace kavrel::query {
namespace {

using model::StructuredStage;

// An input that is not a string stream and a stream of the wrong length fail differently; the
// second error carries the actual count, 0 included. The string is moved out of the input, not
// copied.
EvaluationResult evaluate_one(QueryOutput&& input) {
  auto* values = std::get_if<QueryOutput::Values>(&input.value);
  if (values == nullptr) {
    return std::unexpected(builder::wrong_result());
  }
  if (values->items.size() != 1) {
    return std::unexpected(one_requires_exactly_one_string(values->items.size()));
  }
  return QueryOutput::String{std::move(values->items.front())};
}

// Decodes the literal of the string attribute `name`, paying for reading
// it, for the escapes and the characters beyond ASCII it checks, and for
// the text it makes: many operations may share one long string, and each
// decoded copy is new memory.
std::expected<std::string, EvaluationError> decode_paid(std::string_view literal,
                                                        std::string_view name,
                                                        EvaluationState& state) {
  // Paid before decoding, so a literal that exceeds the remaining work is not decoded at all.
  if (auto charged = state.charge_bytes(literal.size()); !charged) {
    return std::unexpected(std::move(charged.error()));
  }
  auto decoded = semantic::decode_mlir_bytes(literal);
  // Empty both when the literal does not decode and when the decoded bytes cannot be counted as
  // UTF-8, so both cases end in the same error below.
  const auto multibyte = decoded ? support::count_multibyte_utf8(*decoded) : std::nullopt;
  if (!multibyte) {
    return std::unexpected(attribute_not_decodable(name));
  }
  // The division rounds down, so a text with fewer multibyte characters than one unit covers adds
  // nothing here.
  if (auto charged = state.charge(*multibyte / MULTIBYTE_CHARACTERS_PER_UNIT); !charged) {
    return std::unexpected(std::move(charged.error()));
  }
  if (auto charged = charge_escapes(state, literal.size(), decoded->size()); !charged) {
    return std::unexpected(std::move(charged.error()));
  }
  // The capacity is passed along with the text because the string keeps its whole buffer when it
  // is moved out, which may be larger than its size.
  if (auto charged = charge_made_text(state, *decoded, decoded->capacity()); !charged) {
    return std::unexpected(std::move(charged.error()));
  }
  return std::move(*decoded);
}

// The first attribute named `name` of each operation that has one (its
// properties are not looked at), decoded; a value that is not a string, or
// one that does not decode, fails the stage.
EvaluationResult evaluate_string_attr(const StructuredStage::StringAttr& stage,
                                      EvaluationContext& context, QueryOutput&& input) {
  auto list = operations(input, stage_name(StructuredStage::Kind::StringAttr));
  if (!list) {
    return std::unexpected(std::move(list.error()));
  }
  QueryOutput::Values texts;
  const std::span<const semantic::OperationId> items = **list;
  for (std::size_t at = 0; at < items.size(); ++at) {
    prefetch_record_ahead(context.document, items, at);
    // Two layers: the outer one holds a failed lookup, the inner one is empty when the operation
    // has no such attribute. Hence the double dereference further down.
    const auto attribute = find_attribute(context.document, items[at], stage.name, context.state);
    if (!attribute) {
      return std::unexpected(attribute.error());
    }
    if (!*attribute) {
      // Skipped operations leave no gap, so the position of a text in the output does not tell
      // which operation it came from.
      continue;
    }
    const semantic::AttributeValue* value = context.document.attribute_value(**attribute);
    const auto* string =
        value == nullptr ? nullptr : value->get_if<semantic::AttributeValue::String>();
    // A handle that yields no value is reported in the same way as a value of another kind.
    if (string == nullptr) {
      return std::unexpected(attribute_not_a_string(stage.name));
    }
    auto decoded = decode_paid(string->text, stage.name, context.state);
    if (!decoded) {
      return std::unexpected(std::move(decoded.error()));
    }
    texts.items.push_back(std::move(*decoded));
  }
  return texts;
}

EvaluationResult evaluate_attributes(const StructuredStage::Attributes& stage,
                                     EvaluationContext& context, QueryOutput&& input) {
  auto list = operations(input, stage_name(StructuredStage::Kind::Attributes));
  if (!list) {
    return std::unexpected(std::move(list.error()));
  }
  // Pairs of the name and the attribute handle; values are not read here, so an attribute of any
  // kind is accepted.
  QueryOutput::Attributes attributes;
  const std::span<const semantic::OperationId> items = **list;
  for (std::size_t at = 0; at < items.size(); ++at) {
    prefetch_record_ahead(context.document, items, at);
    const auto attribute = find_attribute(context.document, items[at], stage.name, context.state);
    if (!attribute) {
      return std::unexpected(attribute.error());
    }
    // Operations without the attribute add no pair and pay no charge for a name.
    if (*attribute) {
      // Each pair holds a copy of the name.
      if (auto charged = context.state.charge_bytes(stage.name.size()); !charged) {
        return std::unexpected(std::move(charged.error()));
      }
      if (auto charged = charge_made_text(context.state, stage.name, stage.name.size()); !charged) {
        return std::unexpected(std::move(charged.error()));
      }
      attributes.items.emplace_back(stage.name, **attribute);
    }
  }
  return attributes;
}

// Each operand is charged and the list checked as it grows, so that a huge
// type stream fails before it is complete. Operands whose type cannot be
// told (unresolved references) are left out.
EvaluationResult append_operand_types(const OperationList& operations, EvaluationContext& context) {
  QueryOutput::Types types;
  for (std::size_t at = 0; at < operations.size(); ++at) {
    prefetch_record_ahead(context.document, operations, at);
    const auto operands = context.document.operands(operations[at]);
    if (!operands) {
      continue;
    }
    for (const semantic::ValueReference& operand : *operands) {
      // Paid before the type is looked up, so operands without a known type cost a unit too.
      if (auto charged = context.state.charge(1); !charged) {
        return std::unexpected(std::move(charged.error()));
      }
      const auto type = context.document.value_type_id(operand);
      if (!type) {
        continue;
      }
      types.items.push_back(*type);
      // Checked after each append, so the list exceeds the limit by at most one item before the
      // stage fails.
      if (auto fits = context.state.check_items(types.items.size()); !fits) {
        return std::unexpected(std::move(fits.error()));
      }
    }
  }
  return types;
}

// Result types are charged and checked per operation, before they are
// appended.
EvaluationResult append_result_types(const OperationList& operations, EvaluationContext& context) {
  QueryOutput::Types types;
  for (std::size_t at = 0; at < operations.size(); ++at) {
    prefetch_record_ahead(context.document, operations, at);
    // An operation whose results cannot be read counts as having none: it is charged 0 and adds
    // nothing.
    const auto results =
        context.document.result_types(operations[at]).value_or(std::span<const semantic::TypeId>{});
    if (auto charged = context.state.charge(results.size()); !charged) {
      return std::unexpected(std::move(charged.error()));
    }
    // With a limit of 100, 90 types held and 20 more to come, 110 fails before anything is copied.
    // The saturating sum cannot wrap round to a small number that would pass.
    if (auto fits =
            context.state.check_items(builder::saturating_add(results.size(), types.items.size()));
        !fits) {
      return std::unexpected(std::move(fits.error()));
    }
    types.items.insert(types.items.end(), results.begin(), results.end());
  }
  return types;
}

EvaluationResult evaluate_types(const StructuredStage::Types& stage, EvaluationContext& context,
                                QueryOutput&& input) {
  auto list = operations(input, stage_name(StructuredStage::Kind::Types));
  if (!list) {
    return std::unexpected(std::move(list.error()));
  }
  // Both branches read the list inside the input, which outlives the call.
  return stage.operands ? append_operand_types(**list, context)
                        : append_result_types(**list, context);
}

// The stored spelling of each type or attribute, in order; a handle whose
// spelling cannot be read fails, as does any other kind of input. Each
// copy is charged by its bytes read and made: a stream may name one long
// spelling many times.
EvaluationResult evaluate_spellings(EvaluationContext& context, QueryOutput&& input) {
  QueryOutput::Values spellings;
  // Shared by types and attributes. Both charges come before the copy, so a spelling that cannot
  // be paid for is not copied.
  const auto add =
      [&](std::optional<std::string_view> spelling) -> std::expected<void, EvaluationError> {
    if (!spelling) {
      return std::unexpected(builder::wrong_result());
    }
    if (auto charged = context.state.charge_bytes(spelling->size()); !charged) {
      return charged;
    }
    if (auto charged = charge_made_text(context.state, *spelling, spelling->size()); !charged) {
      return charged;
    }
    spellings.items.emplace_back(*spelling);
    return {};
  };
  // Takes the way to read a spelling as a parameter, since types are looked up by handle and
  // attributes by the second half of their pair. The first failure drops the spellings gathered so
  // far.
  const auto each = [&](const auto& items, auto spelling_of) -> EvaluationResult {
    spellings.items.reserve(items.size());
    for (const auto& item : items) {
      if (auto added = add(spelling_of(item)); !added) {
        return std::unexpected(std::move(added.error()));
      }
    }
    // The list is captured by reference, so without the move it would be copied.
    return std::move(spellings);
  };
  if (const auto* types = std::get_if<QueryOutput::Types>(&input.value)) {
    return each(types->items,
                [&](const semantic::TypeId& type) { return context.document.type_spelling(type); });
  }
  if (const auto* attributes = std::get_if<QueryOutput::Attributes>(&input.value)) {
    return each(attributes->items, [&](const auto& pair) {
      return context.document.attribute_spelling_value(pair.second);
    });
  }
  return std::unexpected(builder::wrong_result());
}

}  // namespace

// Unwraps the stage and leaves the work to the builder function below; the stage must hold the
// Structured alternative, or std::get throws.
EvaluationResult evaluate_structured_stage(const model::Stage& stage, EvaluationContext& context,
                                           QueryOutput&& input) {
  return builder::evaluate_structured(std::get<model::Stage::Structured>(stage.value).structured,
                                      context, std::move(input));
}

}  // namespace kavrel::query

namespace kavrel::query::builder {

// Each case reads the alternative that matches the kind, so kind and stored value must agree. One
// and Spellings have no parameters to pass, and One takes no context because it charges nothing.
EvaluationResult evaluate_structured(const model::StructuredStage& stage,
                                     EvaluationContext& context, QueryOutput&& input) {
  using S = model::StructuredStage;
  switch (stage.kind()) {
    case S::Kind::One:
      return evaluate_one(std::move(input));
    case S::Kind::MapBy:
      return evaluate_map_by(std::get<S::MapBy>(stage.value), context, std::move(input));
    case S::Kind::WhereExists:
      return evaluate_where_exists(std::get<S::WhereExists>(stage.value), context,
                                   std::move(input));
    case S::Kind::StringAttr:
      return evaluate_string_attr(std::get<S::StringAttr>(stage.value), context, std::move(input));
    case S::Kind::Attributes:
      return evaluate_attributes(std::get<S::Attributes>(stage.value), context, std::move(input));
    case S::Kind::Types:
      return evaluate_types(std::get<S::Types>(stage.value), context, std::move(input));
    case S::Kind::Spellings:
      return evaluate_spellings(context, std::move(input));
  }
  // Reached only when the kind matches none of the cases above.
  return std::unexpected(wrong_result());
}

}  // namespace kavrel::query::builder
