#include "parser/custom/registered_form.hpp"

#include "dialect/registry.hpp"
#include "parser/custom/clause_memo.hpp"
#include "parser/custom/dialect_parser.hpp"
#include "parser/custom/formatted_operation.hpp"
#include "parser/custom/shaped_operation.hpp"

namespace kavrel::parser::custom {
namespace {

// Runs a shape or format attempt for the registry entry `entry`, unless the
// same attempt at the same place is known to fail; a failure leaves the
// farthest failure position where the attempt took it. Result: matched.
template <typename Attempt>
grammar::Result<bool> remembered_attempt(grammar::Parser& parser, const void* entry,
                                         Attempt attempt) {
  const ClauseMemo::Attempt key{entry, parser.position(), parser.delimiter_depth()};
  if (auto farthest = parser.clause_memo().failed_attempt(key)) {
    parser.reset_farthest_failure(*farthest);
    return false;
  }
  KAVREL_TRY_VALUE(matched, attempt());
  if (!matched) {
    parser.clause_memo().record_failed_attempt(key, parser.farthest_failure());
  }
  return matched;
}

}  // namespace

// A bare name is offered to the registry's descriptors (with the aliases
// `module`, `return` and `call`), then to its alternatives, shapes and formats, each
// searched for the first entry of that name.
grammar::Result<bool> parse_registered_form(grammar::Parser& parser, grammar::Marker marker) {
  std::string_view name = parser.current_text();
  const dialect::DialectRegistry& registry = parser.registry();
  if (const dialect::OperationDescriptor* descriptor = registry.custom_operation(name)) {
    DialectParser operation(parser, *descriptor, marker);
    if (descriptor->program) {
      KAVREL_TRY(operation.parse_assembly_program());
      return true;
    }
    if (descriptor->parse != nullptr) {
      KAVREL_TRY(descriptor->parse(operation));
      return true;
    }
  }
  if (const dialect::RegisteredAlternatives* entry = registry.find_alternatives(name)) {
    KAVREL_TRY(alternative_operation(parser, marker, entry->grammars, name));
    return true;
  }
  if (const dialect::RegisteredShape* entry = registry.find_shape(name)) {
    grammar::Checkpoint start = parser.checkpoint();
    parser.reset_farthest_failure(parser.position());
    KAVREL_TRY_VALUE(matched, remembered_attempt(parser, entry, [&] {
                       return shaped_operation_attempt(parser, marker, entry->shape, name);
                     }));
    if (!matched) {
      KAVREL_TRY(parser.recover_shape_mismatch(marker, entry->shape, start));
    }
    return true;
  }
  if (const dialect::RegisteredFormat* entry = registry.find_format(name)) {
    grammar::Checkpoint start = parser.checkpoint();
    parser.reset_farthest_failure(parser.position());
    KAVREL_TRY_VALUE(matched, remembered_attempt(parser, entry, [&] {
                       return formatted_operation_attempt(parser, marker, entry->format.steps());
                     }));
    if (!matched) {
      KAVREL_TRY(parser.recover_format_mismatch(marker, start));
    }
    return true;
  }
  return false;
}

}  // namespace kavrel::parser::custom
