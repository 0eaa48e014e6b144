#include "semantic/lowering/operation_records.hpp"

#include <algorithm>
#include <format>
#include <string>

#include "dialect/region_form_clauses.hpp"
#include "representation/syntax_views.hpp"
#include "semantic/lowering/operand_types.hpp"
#include "semantic/lowering/registered/declarative_lowering.hpp"
#include "semantic/lowering/registered/registered_matching.hpp"
#include "semantic/lowering/values/attributes/attribute_lowering.hpp"
#include "semantic/lowering/values/operation_output_types.hpp"
#include "semantic/lowering/values/semantic_diagnostics.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/values/string_literal.hpp"
#include "semantic/values/symbol_path.hpp"
#include "semantic/values/white_space.hpp"
#include "support/utf8.hpp"

namespace kavrel::semantic::lowering {
namespace {

using representation::NodeId;
using representation::SyntaxKind;

constexpr std::string_view UNPARSED_FUNCTION_TYPE = "() -> ()";
constexpr std::string_view MISSING_FUNCTION_TYPE = "expected a function type";

std::optional<NodeId> first_child(const LoweringContext& context, NodeId node, SyntaxKind kind) {
  for (const NodeId child : context.tree.children(node)) {
    if (context.tree.node(child).kind == kind) {
      return child;
    }
  }
  return std::nullopt;
}

bool is_unparsed(const LoweringContext& context, std::uint32_t operation) {
  return context.tree.node(context.syntax.operations[operation]).kind ==
         SyntaxKind::UnparsedCustomOperation;
}

// The name as written: a quoted generic name is a string literal and
// stands for its decoded bytes (kept in `decoded`); one that does not decode
// keeps what lies between its quotes.
std::string_view operation_name(const LoweringContext& context, std::uint32_t operation,
                                std::string& decoded) {
  if (const auto& matched = context.matched[operation]) {
    return matched->name;
  }
  const parser::syntax::OperationSyntax view(context.tree, context.syntax.operations[operation]);
  const auto mnemonic = view.mnemonic_range();
  if (!mnemonic || mnemonic->end > context.source.length()) {
    return "<invalid>";
  }
  const std::string_view written = context.text(*mnemonic);
  if (written.size() > 1 && written.front() == '"' && written.back() == '"') {
    const std::string_view inner = written.substr(1, written.size() - 2);
    if (inner.find('\\') == std::string_view::npos) {
      return inner;  // nothing to decode
    }
    if (auto bytes = decode_mlir_bytes(written)) {
      decoded = std::move(*bytes);
      return decoded;
    }
    return inner;
  }
  return written;
}

// The function type's spelling and the range its findings carry; none
// for a generic operation whose text gives no function type.
std::optional<std::pair<std::string_view, source::TextRange>> function_type_spelling(
    const LoweringContext& context, std::uint32_t operation) {
  const NodeId node = context.syntax.operations[operation];
  const source::TextRange whole = context.operation_range(operation);
  std::optional<source::TextRange> written;
  for (const NodeId child : context.tree.children(node)) {
    if (context.tree.node(child).kind == SyntaxKind::FunctionType) {
      if ((written = context.range(child))) {
        // `() -> none`: the word the parser left after the arrow is the
        // result type written, which lowering then names as unsupported.
        if (const auto word = values::unread_result_type(context.tree, child, context.source_text)) {
          written->end = word->end;
        }
        break;
      }
    }
  }
  if (is_unparsed(context, operation)) {
    return std::pair{UNPARSED_FUNCTION_TYPE, written.value_or(whole)};
  }
  if (const auto& matched = context.matched[operation]) {
    return std::pair{std::string_view(matched->lowering.function_type), written.value_or(whole)};
  }
  if (!written) {
    return std::nullopt;
  }
  return std::pair{context.text(*written), *written};
}

// A type that may stand as an operation's function type: a function type,
// or a spelling that did not lower (its finding is already raised).
bool is_function_or_invalid(const Document& document, const TypeId& type) {
  const TypeValue* value = document.type_value(type);
  return value == nullptr || value->kind() == TypeValue::Kind::Function ||
         value->kind() == TypeValue::Kind::Invalid;
}

// A generic operation written without a function type (text the parser
// could not read whole, or another type after the colon) gets a finding,
// and a function type that takes the placeholder type for each operand it
// has and gives no result (its results had no types to come from), in
// place of a type that is none.
TypeId missing_function_type(LoweringContext& context, std::uint32_t operation,
                             std::size_t operand_count) {
  const source::TextRange at = context.operation_range(operation);
  values::push_diagnostic(context.document, SemanticDiagnosticKind::Type, at,
                          std::string(MISSING_FUNCTION_TYPE));
  std::string spelling = "(";
  for (std::size_t operand = 0; operand < operand_count; ++operand) {
    if (operand != 0) {
      spelling += ", ";
    }
    spelling += UNPARSED_TYPE;
  }
  spelling += ") -> ()";
  return context.intern_type(spelling, at);
}

void lower_operands(LoweringContext& context, std::uint32_t operation) {
  std::vector<ValueReference>& operands = context.scratch.values;
  operands.clear();
  const NodeId node = context.syntax.operations[operation];
  const std::optional<RegionId> scope =
      context.optional_region(context.syntax.operation_region(operation));
  const std::optional<BlockId> block =
      context.optional_block(context.syntax.operation_block[operation]);
  for (const NodeId operand : context.tree.children(node)) {
    if (context.tree.node(operand).kind != SyntaxKind::Operand) {
      continue;
    }
    for (const NodeId use : context.tree.children(operand)) {
      if (context.tree.node(use).kind != SyntaxKind::OperandUse) {
        continue;
      }
      if (const auto range = context.range(use)) {
        operands.push_back(values::resolve_value(
            context.text(*range), *range, scope, block, context.result_names,
            context.argument_names, context.region_parents, context.region_parent_blocks,
            context.document, &context.region_arguments));
      }
    }
  }
}

// The name of the attribute a built-in program stores itself.
std::optional<std::string_view> reserved_attribute(const LoweringContext& context,
                                                   std::string_view name) {
  const dialect::OperationDescriptor* descriptor = context.registry.operation(name);
  if (descriptor == nullptr || !descriptor->program) {
    return std::nullopt;
  }
  switch (*descriptor->program) {
    case dialect::AssemblyProgram::Module:
    case dialect::AssemblyProgram::Function:
      return "sym_name";
    case dialect::AssemblyProgram::Call:
      return "callee";
    case dialect::AssemblyProgram::TypedAttribute:
      return "value";
    default:
      return std::nullopt;
  }
}

bool holds_name(const LoweringContext& context, std::string_view name,
                const std::vector<NamedEntry>& entries) {
  const auto index = context.document.existing_string_index(name);
  if (!index) {
    return false;
  }
  for (const NamedEntry& entry : entries) {
    if (entry.name == *index) {
      return true;
    }
  }
  return false;
}

// The attributes a registered lowering captured from the operation's text.
void add_captured_attributes(LoweringContext& context, std::uint32_t operation,
                             const MatchedLowering& matched) {
  const source::TextRange range = context.operation_range(operation);
  const auto reserved = reserved_attribute(context, matched.name);
  for (const auto& [name, spelling] : matched.lowering.attributes) {
    if (holds_name(context, name, context.scratch.attributes)) {
      values::push_diagnostic(
          context.document, SemanticDiagnosticKind::DuplicateDefinition, range,
          name == reserved
              ? std::format("duplicate inherent attribute `{}`", name)
              : std::format("captured attribute `{}` conflicts with the explicit attribute "
                            "dictionary",
                            name));
      continue;
    }
    const AttributeId value = values::attributes::intern_attribute(
        spelling, range, context.type_aliases, context.attribute_aliases, context.stamps.attribute,
        context.document, &context.caches);
    if (const auto index = context.intern_string(name, range)) {
      context.scratch.attributes.push_back(NamedEntry{*index, value});
    }
  }
}

// The properties a registered lowering read from the operation's own
// clauses (`overflow<nsw>`).
void add_captured_properties(LoweringContext& context, std::uint32_t operation,
                             const MatchedLowering& matched) {
  if (matched.lowering.properties.empty()) {
    return;
  }
  const source::TextRange range = context.operation_range(operation);
  std::vector<NamedEntry>& properties = context.scratch.properties;
  for (const auto& [name, spelling] : matched.lowering.properties) {
    if (holds_name(context, name, properties)) {
      values::push_diagnostic(context.document, SemanticDiagnosticKind::DuplicateDefinition, range,
                              std::format("duplicate property `{}`", name));
      continue;
    }
    const AttributeId value = values::attributes::intern_attribute(
        spelling, range, context.type_aliases, context.attribute_aliases, context.stamps.attribute,
        context.document, &context.caches);
    if (const auto index = context.intern_string(name, range)) {
      properties.push_back(NamedEntry{*index, value});
    }
  }
  values::attributes::sort_entries_by_name(context.document, properties);
}

// `foo.bar @sym ...` that the registry cannot read still names its symbol.
void add_unparsed_symbol(LoweringContext& context, std::uint32_t operation) {
  const parser::syntax::OperationSyntax view(context.tree, context.syntax.operations[operation]);
  const auto symbol = view.leading_symbol_range();
  if (!symbol || symbol->end > context.source.length()) {
    return;
  }
  const std::string_view written = context.text(*symbol);
  auto segments = values::parse_symbol_path(written);
  if (!segments) {
    return;
  }
  auto value = context.document.intern_attribute(AttributeValue::Symbol{std::move(*segments)},
                                                 written, context.stamps.attribute);
  if (!value) {
    context.report_store_error(value.error(), *symbol);
    return;
  }
  if (const auto name = context.intern_string("sym_name", *symbol)) {
    context.scratch.attributes.push_back(NamedEntry{*name, *value});
  }
}

// The significant token before the node; none at the start of the text.
std::optional<std::uint32_t> significant_before(const LoweringContext& context, NodeId node) {
  const lexer::TokenSpan tokens = context.tree.tokens();
  std::uint32_t at = context.tree.node(node).first_token;
  if (at > tokens.size()) {
    return std::nullopt;
  }
  while (at > 0 && lexer::is_trivia(tokens.kind(at - 1))) {
    --at;
  }
  return at == 0 ? std::nullopt : std::optional<std::uint32_t>(at - 1);
}

// Whether the significant token before the node is the word `attributes`.
bool after_attributes_keyword(const LoweringContext& context, NodeId node) {
  const lexer::TokenSpan tokens = context.tree.tokens();
  const auto before = significant_before(context, node);
  if (!before || tokens.kind(*before) != lexer::TokenKind::BareIdentifier) {
    return false;
  }
  return context.text(source::TextRange{tokens.start(*before), tokens.end(*before)}) ==
         "attributes";
}

// The operation's own attribute dictionary: the first one written, but
// for a function the one after `attributes`, since the dictionaries
// before it belong to its results.
std::optional<NodeId> own_dictionary(const LoweringContext& context, NodeId node,
                                     const std::optional<MatchedLowering>& matched) {
  if (!matched || !reads_function_signature(context.registry, *matched)) {
    return first_child(context, node, SyntaxKind::AttributeDict);
  }
  for (const NodeId child : context.tree.children(node)) {
    if (context.tree.node(child).kind == SyntaxKind::AttributeDict &&
        after_attributes_keyword(context, child)) {
      return child;
    }
  }
  return std::nullopt;
}

bool has_shape(const std::optional<MatchedLowering>& matched, dialect::OperationShape shape) {
  return matched && matched->shape == static_cast<std::uint8_t>(shape);
}

// linalg.generic's `attrs = {...}`: the clause among the operation's
// entries, and the dictionary whose entries are the operation's attributes.
struct AttrsClause {
  NodeId clause;
  NodeId dictionary;
};

std::optional<AttrsClause> attrs_clause(LoweringContext& context, NodeId node,
                                        std::string_view name) {
  if (!dialect::region_form_clauses(name).attrs_clause) {
    return std::nullopt;
  }
  const auto from = context.dictionary_source();
  for (const NodeId child : context.tree.children(node)) {
    const auto range = context.tree.node(child).kind == SyntaxKind::Attribute
                           ? context.tree.text_range(child)
                           : std::nullopt;
    if (!range || range->end > from.source.bytes().size() ||
        values::split_dictionary_entry(from.source.slice(*range)).key != "attrs") {
      continue;
    }
    const auto value = context.tree.children(child);
    if (std::ranges::distance(value) == 1 &&
        context.tree.node(*value.begin()).kind == SyntaxKind::DictionaryAttribute) {
      return AttrsClause{child, *value.begin()};
    }
  }
  return std::nullopt;
}

// Whether the significant token before the node ends at `end`.
bool follows_directly(const LoweringContext& context, NodeId node, std::uint32_t end) {
  const auto before = significant_before(context, node);
  return before && context.tree.tokens().end(*before) == end;
}

// Whether the dictionary holds `iterator_types` as an array, written as
// one or as an alias that may stand for one.
bool holds_iterator_types(const LoweringContext& context, NodeId dictionary) {
  for (const NodeId child : context.tree.children(dictionary)) {
    const auto range = context.tree.node(child).kind == SyntaxKind::Attribute
                           ? context.tree.text_range(child)
                           : std::nullopt;
    if (!range) {
      continue;
    }
    const auto entry = values::split_dictionary_entry(context.text(*range));
    if (entry.key == "iterator_types") {
      const std::string_view value = entry.value ? values::trim(*entry.value) : "";
      return value.starts_with('[') || value.starts_with('#');
    }
  }
  return false;
}

// linalg.generic reads the brace group right after its name as its traits,
// never as its attribute dictionary: a group without the iterator types
// (`linalg.generic {} {traits} ins(...)`) is refused, whatever follows it.
void check_generic_traits(LoweringContext& context, std::uint32_t operation) {
  const NodeId node = context.syntax.operations[operation];
  const auto name = parser::syntax::OperationSyntax(context.tree, node).mnemonic_range();
  const auto traits = first_child(context, node, SyntaxKind::AttributeDict);
  // Traits named by an alias (`linalg.generic #trait ins(...)`) are read
  // from the alias.
  if (!name || !traits || !follows_directly(context, *traits, name->end)) {
    return;
  }
  if (!holds_iterator_types(context, *traits)) {
    const auto range = context.tree.text_range(*traits);
    values::push_diagnostic(context.document, SemanticDiagnosticKind::Attribute,
                            range.value_or(context.operation_range(operation)),
                            "expected \"iterator_types\" array attribute");
    context.document.semantically_complete = false;
  }
}

void lower_attributes(LoweringContext& context, std::uint32_t operation) {
  const NodeId node = context.syntax.operations[operation];
  const auto& matched = context.matched[operation];
  std::vector<NamedEntry>& attributes = context.scratch.attributes;
  attributes.clear();
  const auto from = context.dictionary_source();
  const bool region_clauses = has_shape(matched, dialect::OperationShape::RegionClauses);
  const bool operand_clauses = has_shape(matched, dialect::OperationShape::OperandClauses);
  // A clause form writes its attributes in several places; a name given in
  // two of them is given twice, as upstream reads it.
  values::attributes::EntryNames names;
  values::attributes::EntryNames* shared = region_clauses || operand_clauses ? &names : nullptr;
  const auto own = own_dictionary(context, node, matched);
  values::attributes::lower_dictionary(own, from, "attribute", context.document, attributes,
                                       shared);
  if (region_clauses && matched->name == "linalg.generic" && !is_unparsed(context, operation)) {
    check_generic_traits(context, operation);
  }
  if ((region_clauses || operand_clauses) && !is_unparsed(context, operation)) {
    // The dictionaries the form reads besides its own (the first written):
    // the one after its results (`acc.copyin varPtr(%a : memref<f32>) ->
    // memref<f32> {...}`) or its last region (`scf.for ... { } {a}`),
    // linalg's after its last clause where one stands before its operand
    // groups too (`linalg.matmul {a} ins(...) outs(...) {b}`), and
    // linalg.generic's second before its operand groups (`linalg.generic
    // {traits} {a} ins(...)`). The parser reads no other.
    for (const NodeId child : context.tree.children(node)) {
      if (context.tree.node(child).kind == SyntaxKind::AttributeDict && child != own) {
        values::attributes::lower_dictionary(child, from, "attribute", context.document,
                                             attributes, shared);
      }
    }
  }
  if (region_clauses || operand_clauses) {
    const auto clause = attrs_clause(context, node, matched->name);
    values::attributes::lower_dictionary(node, from, "inherent attribute", context.document,
                                         attributes, shared,
                                         clause ? std::optional(clause->clause) : std::nullopt);
    if (clause) {
      values::attributes::lower_dictionary(clause->dictionary, from, "attribute", context.document,
                                           attributes, shared);
    }
  }
  if (is_unparsed(context, operation)) {
    context.document.semantically_complete = false;
    add_unparsed_symbol(context, operation);
  }
  if (matched) {
    add_captured_attributes(context, operation, *matched);
    values::attributes::sort_entries_by_name(context.document, attributes);
  }
}

std::optional<LocationId> lower_location(LoweringContext& context, std::uint32_t operation) {
  const auto location =
      first_child(context, context.syntax.operations[operation], SyntaxKind::TrailingLocation);
  if (!location) {
    return std::nullopt;
  }
  const auto range = context.range(*location);
  if (!range) {
    return std::nullopt;
  }
  return context.intern_location(*range);
}

void lower_regions(LoweringContext& context, std::uint32_t operation) {
  context.scratch.regions.clear();
  for (const std::uint32_t region : context.syntax.operation_regions.of(operation)) {
    context.scratch.regions.push_back(context.region_id(region));
  }
  const auto& declarations = context.declarations;
  const auto found = std::ranges::lower_bound(declarations, operation);
  if (found != declarations.end() && *found == operation) {
    context.scratch.regions.push_back(
        context.declaration_region(static_cast<std::uint32_t>(found - declarations.begin())));
  }
}

}  // namespace

void lower_operation_record(LoweringContext& context, std::uint32_t operation) {
  Document& document = context.document;
  auto& scratch = context.scratch;
  Operation record;
  record.source_range = context.operation_range(operation);
  std::string decoded;
  const std::string_view name = operation_name(context, operation, decoded);
  // Only a name decoded from a string literal can hold bytes that are not
  // UTF-8: every text cut from the source is UTF-8.
  if (!decoded.empty() && support::first_invalid_utf8(decoded)) {
    // A string literal may spell any bytes, but an operation name is text:
    // the bytes are kept, and the document is not complete.
    values::push_diagnostic(
        document, SemanticDiagnosticKind::InvalidValue, record.source_range,
        std::format("operation name `{}` is not UTF-8 text", values::escape_invalid_utf8(name)));
  }

  scratch.types.clear();
  for (const std::string_view spelling : context.result_spellings.of(operation)) {
    scratch.types.push_back(context.intern_type(spelling, record.source_range));
  }
  const auto function_type = function_type_spelling(context, operation);
  std::optional<TypeId> written_type;
  if (function_type) {
    written_type = context.intern_type(function_type->first, function_type->second);
  }
  lower_operands(context, operation);
  bool pending_operand_types = false;
  if (function_type && context.matched[operation]) {
    if (const auto typed = with_operand_types(context, function_type->first, scratch.values)) {
      written_type = context.intern_type(*typed, function_type->second);
      pending_operand_types = holds_placeholder_type(*typed);
    } else {
      pending_operand_types = holds_placeholder_type(function_type->first);
    }
  }
  if (written_type && is_function_or_invalid(document, *written_type)) {
    record.function_type = *written_type;
  } else {
    record.function_type = missing_function_type(context, operation, scratch.values.size());
  }
  lower_attributes(context, operation);
  scratch.properties.clear();
  const auto property_dictionary =
      first_child(context, context.syntax.operations[operation], SyntaxKind::PropertyDict);
  values::attributes::lower_dictionary(property_dictionary, context.dictionary_source(), "property",
                                       document, scratch.properties);
  record.empty_properties_written = property_dictionary && scratch.properties.empty();
  if (const auto& matched = context.matched[operation]) {
    add_captured_properties(context, operation, *matched);
    if (matched->shape != MatchedLowering::NO_SHAPE) {
      record.custom_shape = static_cast<dialect::OperationShape>(matched->shape);
    }
  }
  lower_regions(context, operation);
  record.location = lower_location(context, operation);

  record.name =
      context.intern_string(name, record.source_range).value_or(StringIndex(MAX_STORE_ENTRIES));
  const source::TextRange at = record.source_range;
  record.operands = context.push(document.value_reference_pool,
                                 std::span<const ValueReference>(scratch.values), at);
  record.results = context.push(document.type_id_pool, std::span<const TypeId>(scratch.types), at);
  record.attributes =
      context.push(document.named_entry_pool, std::span<const NamedEntry>(scratch.attributes), at);
  record.properties =
      context.push(document.named_entry_pool, std::span<const NamedEntry>(scratch.properties), at);
  record.regions =
      context.push(document.region_id_pool, std::span<const RegionId>(scratch.regions), at);
  if (const auto callee = context.registry.call_target_attribute(name)) {
    record.callee_attribute = context.intern_string(*callee, at);
  }
  if (is_unparsed(context, operation)) {
    record.unparsed_text = SharedBytes(context.source.slice(at));
  }
  record.parent = context.optional_block(context.syntax.operation_block[operation]);
  if (auto pushed = document.push_operation(std::move(record), context.stamps.operation); !pushed) {
    context.report_store_error(pushed.error(), at);
  } else if (pending_operand_types && function_type) {
    context.pending_operand_types.push_back(
        {static_cast<std::uint32_t>(pushed->index.index()), function_type->second});
  }
}

}  // namespace kavrel::semantic::lowering
