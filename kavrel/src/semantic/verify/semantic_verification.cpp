#include "semantic/verify/semantic_verification.hpp"

#include <cstdint>

#include "semantic/verify/inherent_value_rules.hpp"
#include "semantic/verify/structural_validation.hpp"
#include "semantic/verify/value_verification.hpp"
#include "semantic/verify/verification_indexes.hpp"
#include "semantic/verify/verification_steps.hpp"

namespace kavrel::semantic {
namespace {

using Result = std::expected<void, SemanticVerificationError>;
using verification::Finding;

// The per-operation rules in the order their findings are reported.
enum class Rule : std::uint8_t { FunctionType, Successors, Regions, Dominance, None };

// Every type, then every attribute, that live operations and the blocks of
// their regions use, in table order. Entries that nothing live uses are not
// reported, but finding out which those are costs a pass over every
// operation; so all entries are checked first, and only when one fails are
// the live ones told apart to find the first of them that fails.
Result verify_interned_values(const Document& document) {
  ValueVerifier verifier;
  const auto first_failure = [&](const auto& included) -> Result {
    for (std::uint32_t i = 0; i < document.type_table.size(); ++i) {
      if (included.types(i)) {
        if (Result result = verifier.verify_type(document.type_table[i]); !result) {
          return result;
        }
      }
    }
    for (std::uint32_t i = 0; i < document.attribute_table.size(); ++i) {
      if (included.attributes(i)) {
        if (Result result = verifier.verify_attribute(document.attribute_table[i]); !result) {
          return result;
        }
      }
    }
    return {};
  };
  struct Every {
    bool types(std::uint32_t) const { return true; }
    bool attributes(std::uint32_t) const { return true; }
  };
  if (first_failure(Every{})) {
    return {};
  }
  struct Live {
    LiveInternedIds ids;
    bool types(std::uint32_t i) const { return ids.types.contains(i); }
    bool attributes(std::uint32_t i) const { return ids.attributes.contains(i); }
  };
  return first_failure(Live{document.live_interned_value_ids()});
}

// Whether some operation may be a `func.call` that the registry verifies,
// whose callee is then looked up.
bool resolves_calls(const Document& document, const dialect::DialectRegistry& registry) {
  const dialect::OperationDescriptor* call = registry.operation("func.call");
  return call != nullptr && call->program == dialect::AssemblyProgram::Call &&
         document.existing_string_index("func.call").has_value();
}

// The per-operation rules in one pass over the operations. A registered
// schema's finding is the first rule's, so it ends the pass; a finding of a
// later rule is kept while the pass goes on looking for one of an earlier
// rule, and no rule is asked again once it or an earlier one has a finding.
Result verify_operations(const Document& document, verification::OperationFacts& facts,
                         const CallTargets& targets, const verification::DominanceRule& dominance) {
  verification::RegionRules regions(facts);
  verification::StoredFunctionTypes stored_types(document);
  Finding found;
  Rule found_rule = Rule::None;
  const auto note = [&](Rule rule, Finding finding) {
    if (finding) {
      found = std::move(finding);
      found_rule = rule;
    }
  };
  // The module around the top level would come first in arena order.
  note(Rule::Regions, regions.check_top_level());
  for (const OperationId& id : document.live_operations()) {
    const Operation& operation = document.operations[id.index.index()];
    const dialect::OperationDescriptor* descriptor = facts.descriptor(operation);
    if (descriptor != nullptr) {
      if (auto finding = verification::check_schema(facts, id, operation, *descriptor, targets)) {
        return std::unexpected(std::move(*finding));
      }
    } else if (found_rule > Rule::FunctionType && facts.has_name(operation)) {
      note(Rule::FunctionType, stored_types.check(id, operation));
    }
    // Like a schema's, a value MLIR's own verifier of the operation refuses
    // ends the pass.
    if (auto finding = verification::check_inherent_values(facts, id, operation)) {
      return std::unexpected(std::move(*finding));
    }
    if (found_rule > Rule::Successors) {
      note(Rule::Successors, verification::check_successor_arguments(document, id, operation));
    }
    if (descriptor != nullptr && found_rule > Rule::Regions) {
      note(Rule::Regions, regions.check(id, operation, *descriptor));
    }
    if (found_rule > Rule::Dominance) {
      note(Rule::Dominance, dominance.check(id, operation));
    }
  }
  return found ? Result(std::unexpected(std::move(*found))) : Result();
}

}  // namespace

Result verify_semantics(const Document& document, const dialect::DialectRegistry& registry) {
  if (auto structure = validate_structure(document); !structure) {
    return std::unexpected(SemanticVerificationError{
        SemanticVerificationError::Structural{std::move(structure.error())}});
  }
  return verify_semantics_only(document, registry);
}

Result verify_semantics_only(const Document& document, const dialect::DialectRegistry& registry) {
  if (!document.semantically_complete) {
    return std::unexpected(SemanticVerificationError{SemanticVerificationError::InvalidValues{}});
  }
  if (Result values = verify_interned_values(document); !values) {
    return values;
  }
  verification::OperationFacts facts(document, registry);
  const VerificationIndexes indexes(document, registry, resolves_calls(document, registry));
  // Without a symbol index no operation is named `func.call`; should one be
  // met all the same, it must not ask for the lock this thread holds.
  const CallTargets targets = indexes.symbols() != nullptr ? CallTargets(*indexes.symbols())
                              : indexes.holds_cache_lock() ? CallTargets::none()
                                                           : CallTargets();
  const verification::DominanceRule dominance(document, registry, indexes.dominance());
  return verify_operations(document, facts, targets, dominance);
}

}  // namespace kavrel::semantic
