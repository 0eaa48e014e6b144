/*
 * Decides whether a changed callee can be put in by rewriting only the symbol behind the
 * operation's name, and builds the replacements for that. callee_cuts finds the call's syntax
 * node, has writes_callee_symbol confirm that the text holds such a symbol, and turns away changes
 * this form cannot state. It then compares the value the text was written from with the one that
 * now holds, and passes edits of other attributes to dictionary_cuts. The document is only read.
 */
#include "printer/preserving/callee_cuts.hpp"

#include <algorithm>
#include <iterator>

#include "printer/canonical_spelling.hpp"
#include "printer/preserving/dictionary_cuts.hpp"
#include "printer/preserving/function_head_cuts.hpp"
#include "printer/preserving/syntax_lookup.hpp"
#include "representation/syntax_views.hpp"

namespace kavrel::printer {

namespace {

// The name of the attribute that holds the call's target.
std::optional<std::string_view> callee_name(const semantic::Document& document,
                                            const semantic::Operation& record) {
  return record.callee_attribute ? document.string(*record.callee_attribute) : std::nullopt;
}

// Whether the callee MLIR reads is the one the text writes: what the
// attribute held before its first edit, or holds where no edit named it.
bool holds_written_callee(const semantic::Document& document, const semantic::Operation& record,
                          std::string_view callee,
                          std::span<const semantic::EditedAttribute> attributes) {
  // An edit mark keeps what the attribute held before. With no mark, the current attribute is what
  // the text writes; with a carried mark, it is the held value; with a mark that carried nothing,
  // there is no written value and the answer is false. If @f was edited to @g and no property
  // overrides it, @f is compared with @g and the symbol must be rewritten; edited back to @f, it
  // may stay.
  const auto mark = std::ranges::find_if(attributes, [&](const semantic::EditedAttribute& e) {
    return document.string(e.name) == callee;
  });
  const semantic::AttributeValue* written = nullptr;
  if (mark == attributes.end()) {
    const auto entries = document.named_entry_pool.list(record.attributes);
    const auto entry =
        entries ? std::ranges::find_if(*entries,
                                       [&](const semantic::NamedEntry& e) {
                                         return document.string(e.name) == callee;
                                       })
                : std::span<const semantic::NamedEntry>::iterator();
    // entries is tested first, so the default iterator made for an unreadable list is never
    // compared.
    written = entries && entry != entries->end() ? document.attribute_value(entry->attribute)
                                                 : nullptr;
  } else if (mark->carried) {
    written = document.attribute_value(mark->held);
  }
  const auto stated = stated_inherent(document, record, callee);
  // The optional and the pointer inside it can each be empty, so both are tested before the values
  // themselves are compared.
  return written != nullptr && stated && *stated != nullptr && **stated == *written;
}

}  // namespace

// The syntax tree is dereferenced at once, so callers must know that it is there; both callers in
// this file test it first. A true result also guarantees that the callee's name and the leading
// symbol's range exist, which callee_cuts relies on.
bool writes_callee_symbol(const semantic::Document& document, const semantic::Operation& record,
                          representation::NodeId node) {
  const auto name = document.string(record.name);
  const representation::SyntaxTree& tree = *document.syntax_tree;
  // The call program and the call-like shape write the callee right after
  // the operation's name; a format may write it anywhere.
  return tree.contains(node) &&
         tree.node(node).kind == representation::SyntaxKind::DialectOperation &&
         callee_name(document, record) &&
         (name == "func.call" || record.custom_shape == dialect::OperationShape::CallLike) &&
         parser::syntax::OperationSyntax(tree, node).leading_symbol_range().has_value();
}

bool writes_callee_symbol(const semantic::Document& document, const semantic::Operation& record) {
  const auto range = document.operation_syntax_range(record.id);
  const auto node = !range || document.syntax_tree == nullptr
                        ? std::nullopt
                        : find_operation_node(*document.syntax_tree, *range);
  return node && writes_callee_symbol(document, record, *node);
}

std::vector<semantic::EditedAttribute> without_written_callee(
    const semantic::Document& document, const semantic::Operation& record,
    std::span<const semantic::EditedAttribute> edited) {
  std::vector<semantic::EditedAttribute> kept(edited.begin(), edited.end());
  // Where the text does not write the callee as its leading symbol, the edit stays in the list and
  // is treated like that of any other attribute.
  if (record.callee_attribute && writes_callee_symbol(document, record)) {
    std::erase_if(kept, [&](const semantic::EditedAttribute& e) {
      return document.string(e.name) == document.string(*record.callee_attribute);
    });
  }
  return kept;
}

std::optional<std::string> stated_callee(const semantic::Document& document,
                                         const semantic::OperationId& operation) {
  const semantic::Operation* record = document.operation(operation);
  const auto name = record == nullptr ? std::nullopt : callee_name(document, *record);
  const auto stated = name ? stated_inherent(document, *record, *name) : std::nullopt;
  if (!stated || *stated == nullptr) {
    return std::nullopt;
  }
  auto spelling = canonical_attribute_spelling(document, **stated);
  // The spelling decides: a value spelled `@f` passes, while a string spelled `"f"` gives none.
  if (!spelling || !spelling->starts_with('@')) {
    return std::nullopt;
  }
  return *std::move(spelling);
}

std::optional<std::vector<PreservingReplacement>> callee_cuts(
    const semantic::Document& document, const semantic::OperationId& operation,
    source::TextRange range, std::span<const semantic::StringIndex> properties,
    std::span<const semantic::EditedAttribute> attributes) {
  const semantic::Operation* record = document.operation(operation);
  const auto node = record == nullptr || document.syntax_tree == nullptr ||
                            !document.retained_source
                        ? std::nullopt
                        : find_operation_node(*document.syntax_tree, range);
  if (!node || !writes_callee_symbol(document, *record, *node)) {
    return std::nullopt;
  }
  const std::string_view callee = *callee_name(document, *record);
  const auto is_callee = [&](const semantic::StringIndex& name) {
    return document.string(name) == callee;
  };
  // The custom form states no property but its callee.
  const auto held = document.named_entry_pool.list(record->properties);
  if (!held || !std::ranges::all_of(*held, [&](const semantic::NamedEntry& entry) {
        return is_callee(entry.name);
      })) {
    return std::nullopt;
  }
  // The test above sees only the properties held now. A changed name need not be among them, so
  // the changed names are tested on their own.
  if (!std::ranges::all_of(properties, is_callee)) {
    return std::nullopt;
  }
  const bool edited_attribute = std::ranges::any_of(
      attributes, [&](const semantic::EditedAttribute& e) { return is_callee(e.name); });
  // Some change must name the callee, and a value spelled as a symbol must remain. A callee that
  // was removed with nothing to replace it ends here.
  if ((properties.empty() && !edited_attribute) || !stated_callee(document, operation)) {
    return std::nullopt;
  }
  std::vector<PreservingReplacement> cuts;
  // No cut is added when the text already writes the current callee. The result can then be an
  // empty list, which means that nothing needs rewriting, unlike nullopt, which means that this
  // way of rewriting does not apply.
  if (!holds_written_callee(document, *record, callee, attributes)) {
    const auto symbol =
        parser::syntax::OperationSyntax(*document.syntax_tree, *node).leading_symbol_range();
    cuts.push_back({PreservingReplacement::Kind::Callee, symbol->start, symbol->end, operation, 0,
                    false});
  }
  std::vector<semantic::EditedAttribute> others;
  std::ranges::copy_if(attributes, std::back_inserter(others),
                       [&](const semantic::EditedAttribute& e) { return !is_callee(e.name); });
  // If the other attributes cannot be rewritten in place, the symbol's cut is given up with them,
  // so a caller never gets half of the edit.
  if (!others.empty()) {
    const auto rewritten = dictionary_cuts(document, operation, range, others);
    if (!rewritten) {
      return std::nullopt;
    }
    cuts.insert(cuts.end(), rewritten->begin(), rewritten->end());
  }
  return cuts;
}

}  // namespace kavrel::printer
