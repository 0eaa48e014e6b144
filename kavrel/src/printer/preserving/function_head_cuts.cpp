#include "printer/preserving/function_head_cuts.hpp"

#include <algorithm>
#include <array>

#include "dialect/builtin_descriptors.hpp"
#include "printer/canonical_spelling.hpp"
#include "printer/preserving/dictionary_cuts.hpp"
#include "printer/preserving/header_parts.hpp"
#include "printer/preserving/source_ranges.hpp"
#include "printer/preserving/syntax_lookup.hpp"
#include "representation/syntax_views.hpp"

namespace kavrel::printer {

namespace {

using Kind = PreservingReplacement::Kind;
using lexer::TokenKind;
using semantic::AttributeValue;
using semantic::TypeValue;
using source::TextRange;

// The value of the one entry `name` of the list; null where there is none,
// none where there are two or the value does not resolve.
std::optional<const AttributeValue*> lookup(const semantic::Document& document,
                                            semantic::ListRange<semantic::NamedEntry> list,
                                            std::string_view name) {
  const auto entries = document.named_entry_pool.list(list);
  if (!entries) {
    return std::nullopt;
  }
  const AttributeValue* found = nullptr;
  for (const semantic::NamedEntry& entry : *entries) {
    if (document.string(entry.name) != name) {
      continue;
    }
    const AttributeValue* value = document.attribute_value(entry.attribute);
    if (found != nullptr || value == nullptr) {
      return std::nullopt;
    }
    found = value;
  }
  return found;
}

bool same(const AttributeValue* a, const AttributeValue* b) {
  return a == nullptr ? b == nullptr : b != nullptr && *a == *b;
}

const TypeValue::Function* signature_of(const AttributeValue* value) {
  const auto* type = value == nullptr ? nullptr : value->get_if<AttributeValue::Type>();
  return type == nullptr ? nullptr : type->value.get_if<TypeValue::Function>();
}

// The visibility words the function form reads.
bool writable_visibility(const AttributeValue* value) {
  if (value == nullptr) {
    return true;
  }
  const auto* string = value->get_if<AttributeValue::String>();
  return string != nullptr &&
         std::ranges::any_of(
             std::array<std::string_view, 3>{"\"private\"", "\"public\"", "\"nested\""},
             [&](std::string_view word) { return string->text == word; });
}

// Whether the function holds no body: a declaration writes the types of
// its inputs alone, which can change without a block to agree with them.
bool is_declaration(const semantic::Document& document, const semantic::Operation& record) {
  const auto regions = document.region_id_pool.list(record.regions);
  if (!regions || regions->empty()) {
    return regions.has_value();
  }
  const semantic::Region* region = document.region(regions->front());
  const auto blocks = region == nullptr ? std::nullopt : region->blocks(document);
  return blocks && blocks->empty();
}

std::optional<TextRange> argument_list(const representation::SyntaxTree& tree,
                                       representation::NodeId node) {
  for (const representation::NodeId child : tree.children(node)) {
    if (tree.node(child).kind == representation::SyntaxKind::BlockArgumentList) {
      return tree.text_range(child);
    }
  }
  return std::nullopt;
}

// The types of the entry block's arguments, which a function's text
// declares in its signature; none for a declaration.
std::optional<std::vector<TypeValue>> entry_types(const semantic::Document& document,
                                                  const semantic::Operation& record) {
  const auto regions = document.region_id_pool.list(record.regions);
  const semantic::Region* region =
      !regions || regions->empty() ? nullptr : document.region(regions->front());
  const auto blocks = region == nullptr ? std::nullopt : region->blocks(document);
  const auto types =
      !blocks || blocks->empty() ? std::nullopt : document.block_argument_types(blocks->front());
  if (!types) {
    return std::nullopt;
  }
  std::vector<TypeValue> values;
  for (const semantic::TypeId& type : *types) {
    const TypeValue* value = document.type_value(type);
    if (value == nullptr) {
      return std::nullopt;
    }
    values.push_back(*value);
  }
  return values;
}

// Whether a declaration's argument list writes exactly these input types,
// each in its canonical spelling: where an attribute edit replaced the
// value the text writes, its inputs may still be the text's.
bool writes_inputs(const semantic::Document& document, representation::NodeId node,
                   std::span<const TypeValue> inputs) {
  const representation::SyntaxTree& tree = *document.syntax_tree;
  const std::string_view source = document.retained_source->text();
  std::size_t index = 0;
  for (const auto& argument : parser::syntax::OperationSyntax(tree, node).arguments()) {
    if (index == inputs.size()) {
      return false;
    }
    const auto text = trimmed_range(document, tree, argument.node());
    const auto spelling = canonical_type_spelling(document, inputs[index]);
    if (!text || !spelling || *spelling != source.substr(text->start, text->length())) {
      return false;
    }
    ++index;
  }
  return index == inputs.size();
}

// The cut that writes a changed signature: the results (or the `)` that
// closes the arguments, where the text writes none) where the text's
// inputs stay (a function with a body declares them with its entry block,
// whose types no edit changes), from the `(` through the results where a
// declaration's input types may change.
std::optional<PreservingReplacement> signature_cut(const semantic::Document& document,
                                                   const semantic::OperationId& operation,
                                                   const semantic::Operation& record,
                                                   representation::NodeId node,
                                                   const TypeValue::Function* written,
                                                   const TypeValue::Function& stated) {
  const representation::SyntaxTree& tree = *document.syntax_tree;
  const std::string_view source = document.retained_source->text();
  const auto arguments = argument_list(tree, node);
  if (!arguments || arguments->length() < 2 || arguments->end > source.size() ||
      source[arguments->end - 1] != ')') {
    return std::nullopt;
  }
  const auto results = parser::syntax::OperationSyntax(tree, node).function_result_range(source);
  const std::uint32_t end = results ? results->end : arguments->end;
  // Attributes written after a result type are its `res_attrs`, which the
  // new text would leave out.
  if (results && holds_token(document, results->start, results->end, TokenKind::LBrace)) {
    return std::nullopt;
  }
  const auto entry = entry_types(document, record);
  const bool same_inputs = entry                ? *entry == stated.inputs
                           : written != nullptr ? written->inputs == stated.inputs
                                                : writes_inputs(document, node, stated.inputs);
  if (same_inputs) {
    const std::uint32_t start = results ? results->start : arguments->end - 1;
    const std::uint32_t from = results ? SIGNATURE_AT_ARROW : SIGNATURE_AT_PAREN;
    return PreservingReplacement{Kind::Signature, start, end, operation, from, false};
  }
  const bool bare_types =
      !holds_token(document, arguments->start, arguments->end, TokenKind::PercentIdentifier) &&
      !holds_token(document, arguments->start, arguments->end, TokenKind::LBrace) &&
      !holds_token(document, arguments->start, arguments->end, TokenKind::Loc);
  if (entry || !is_declaration(document, record) || !bare_types) {
    return std::nullopt;
  }
  const std::uint32_t start = arguments->start;
  return PreservingReplacement{Kind::Signature, start, end, operation, SIGNATURE_INPUTS, false};
}

// The blank right before or after [start, end), where there is one.
bool blank_at(std::string_view source, std::uint32_t at) {
  return at < source.size() && (source[at] == ' ' || source[at] == '\t');
}

// The cut of a part the text writes right after the operation's name:
// the name, written again with the part after it.
std::optional<PreservingReplacement> after_name(const parser::syntax::OperationSyntax& syntax,
                                                Kind kind,
                                                const semantic::OperationId& operation) {
  const auto mnemonic = syntax.mnemonic_range();
  if (!mnemonic) {
    return std::nullopt;
  }
  return PreservingReplacement{
      kind, mnemonic->start, mnemonic->end, operation, HEADER_PART_AFTER_NAME, false};
}

// The cut of the symbol `@name`: the symbol alone, with the blank before
// it where the name is removed; after the operation's name where the text
// writes none (a module's).
std::optional<PreservingReplacement> symbol_cut(const semantic::Document& document,
                                                const parser::syntax::OperationSyntax& syntax,
                                                const semantic::OperationId& operation,
                                                const AttributeValue* stated) {
  if (stated != nullptr && stated->get_if<AttributeValue::String>() == nullptr) {
    return std::nullopt;
  }
  const auto symbol = syntax.leading_symbol_range();
  if (!symbol) {
    return stated == nullptr ? std::nullopt : after_name(syntax, Kind::SymbolName, operation);
  }
  const std::string_view source = document.retained_source->text();
  const std::uint32_t start =
      stated == nullptr && symbol->start > 0 && blank_at(source, symbol->start - 1)
          ? symbol->start - 1
          : symbol->start;
  return PreservingReplacement{Kind::SymbolName, start, symbol->end, operation, 0, false};
}

// The cut of the visibility word: the word alone, with the blank after it
// where it is removed; after the operation's name where the text writes
// none. The comments around it stay.
std::optional<PreservingReplacement> visibility_cut(const semantic::Document& document,
                                                    const parser::syntax::OperationSyntax& syntax,
                                                    const semantic::OperationId& operation,
                                                    const AttributeValue* stated) {
  if (!writable_visibility(stated)) {
    return std::nullopt;
  }
  const auto word = syntax.visibility_range();
  if (!word) {
    return after_name(syntax, Kind::Visibility, operation);
  }
  const std::string_view source = document.retained_source->text();
  const std::uint32_t end = stated == nullptr && blank_at(source, word->end) ? word->end + 1
                                                                             : word->end;
  return PreservingReplacement{Kind::Visibility, word->start, end, operation, 0, false};
}

// The cut that writes the header's part for the inherent attribute `name`,
// which the operation now states as `stated`; `written` is the value its
// text writes.
std::optional<PreservingReplacement> part_cut(const semantic::Document& document,
                                              const semantic::OperationId& operation,
                                              const semantic::Operation& record,
                                              representation::NodeId node, std::string_view name,
                                              const AttributeValue* written,
                                              const AttributeValue* stated) {
  const parser::syntax::OperationSyntax syntax(*document.syntax_tree, node);
  if (name == "sym_name") {
    return symbol_cut(document, syntax, operation, stated);
  }
  if (name == "sym_visibility") {
    return visibility_cut(document, syntax, operation, stated);
  }
  const TypeValue::Function* after = signature_of(stated);
  const TypeValue::Function* before = signature_of(written);
  if (after == nullptr || (written != nullptr && before == nullptr)) {
    return std::nullopt;
  }
  return signature_cut(document, operation, record, node, before, *after);
}

// The names the header writes outside its dictionary that edits changed,
// as properties or as attributes.
std::vector<std::string_view> changed_parts(const semantic::Document& document,
                                            std::span<const std::string_view> names,
                                            std::span<const semantic::StringIndex> properties,
                                            std::span<const semantic::EditedAttribute> attributes) {
  std::vector<std::string_view> changed;
  const auto add = [&](std::optional<std::string_view> name) {
    if (is_header_part(names, name) && std::ranges::find(changed, *name) == changed.end()) {
      changed.push_back(*name);
    }
  };
  for (const semantic::StringIndex& property : properties) {
    add(document.string(property));
  }
  for (const semantic::EditedAttribute& edited : attributes) {
    add(document.string(edited.name));
  }
  return changed;
}

// The operation whose header is cut, and what was edited of it.
struct Header {
  const semantic::Document& document;
  const semantic::OperationId& operation;
  const semantic::Operation& record;
  representation::NodeId node;
  // What the header writes outside its dictionary, and of it the parts a
  // cut rewrites (header_parts.hpp).
  std::span<const std::string_view> names;
  std::span<const std::string_view> parts;
  // The inherent attributes of its program, which its dictionary states
  // where the header does not.
  std::span<const std::string_view> inherent;
  std::span<const semantic::EditedAttribute> attributes;
  // The `attributes {...}` its text writes.
  std::optional<WrittenDictionary> dictionary;
};

// The value the text writes for the inherent attribute `name`: what the
// attribute held before its first edit where an edit changed it (a custom
// form reads these into attributes), else what it holds; null where the
// text writes none; none where a list states it twice or its value does
// not resolve.
std::optional<const AttributeValue*> written_value(const Header& header, std::string_view name) {
  const semantic::Document& document = header.document;
  const auto mark =
      std::ranges::find_if(header.attributes, [&](const semantic::EditedAttribute& edited) {
        return document.string(edited.name) == name;
      });
  if (mark == header.attributes.end()) {
    return lookup(document, header.record.attributes, name);
  }
  if (!mark->carried) {
    return nullptr;
  }
  const AttributeValue* held = document.attribute_value(mark->held);
  return held == nullptr ? std::nullopt : std::optional(held);
}

// Whether the text can state each property the operation holds: an
// inherent attribute of its program, which the header writes (a part a cut
// rewrites, or one that holds the value the text writes, such as
// `arg_attrs` set to what the argument list writes) or its dictionary
// states.
bool holds_writable_properties(const Header& header) {
  const semantic::Document& document = header.document;
  const auto held = document.named_entry_pool.list(header.record.properties);
  return held && std::ranges::all_of(*held, [&](const semantic::NamedEntry& entry) {
           const auto name = document.string(entry.name);
           if (!is_header_part(header.inherent, name)) {
             return false;
           }
           if (!is_header_part(header.names, name) || is_header_part(header.parts, name)) {
             return true;
           }
           const auto written = written_value(header, *name);
           return written && *written != nullptr &&
                  same(*written, document.attribute_value(entry.attribute));
         });
}

// Whether the header's dictionary (`attributes {...}`) writes the part.
bool dictionary_writes(const Header& header, std::string_view part) {
  return header.dictionary &&
         std::ranges::find(header.dictionary->entries, part, &WrittenEntry::name) !=
             header.dictionary->entries.end();
}

// The cut of a changed part: none (nullopt) where the header cannot write
// it in place, no cut where its value stays what the text writes.
std::optional<std::optional<PreservingReplacement>> changed_part_cut(const Header& header,
                                                                     std::string_view part) {
  const semantic::Document& document = header.document;
  // A part its dictionary writes is no part of the header's own syntax.
  if (dictionary_writes(header, part)) {
    return std::nullopt;
  }
  const auto written = written_value(header, part);
  const auto stated = stated_inherent(document, header.record, part);
  if (!written || !stated) {
    return std::nullopt;
  }
  if (same(*written, *stated)) {
    return std::optional<PreservingReplacement>();
  }
  if (!is_header_part(header.parts, part)) {
    return std::nullopt;
  }
  const auto cut =
      part_cut(document, header.operation, header.record, header.node, part, *written, *stated);
  if (!cut) {
    return std::nullopt;
  }
  return cut;
}

// The attributes of the arguments (`arg_attrs`) or the results
// (`res_attrs`), which the header writes as a dictionary after each
// argument or result.
bool is_positional_part(std::string_view part) {
  return part == "arg_attrs" || part == "res_attrs";
}

// The cuts that take out the dictionary after each argument or each
// result, with the blanks before it on its line, where the function no
// longer holds their attributes: no cut where it holds them as the text
// writes them; none (nullopt) where it holds others, which a cut does not
// write in place, or where its dictionary writes them.
std::optional<std::vector<PreservingReplacement>> removed_dictionary_cuts(const Header& header,
                                                                          std::string_view part) {
  const semantic::Document& document = header.document;
  if (dictionary_writes(header, part)) {
    return std::nullopt;
  }
  const auto written = written_value(header, part);
  const auto stated = stated_inherent(document, header.record, part);
  if (!written || !stated) {
    return std::nullopt;
  }
  if (same(*written, *stated)) {
    return std::vector<PreservingReplacement>();
  }
  if (*stated != nullptr) {
    return std::nullopt;
  }
  const representation::SyntaxTree& tree = *document.syntax_tree;
  const std::string_view source = document.retained_source->text();
  const auto within = part == "arg_attrs"
                          ? argument_list(tree, header.node)
                          : parser::syntax::OperationSyntax(tree, header.node)
                                .function_result_range(source);
  if (!within) {
    return std::nullopt;
  }
  std::vector<PreservingReplacement> cuts;
  std::uint32_t after = within->start;
  for (const representation::NodeId node : tree.subtree(header.node)) {
    // Preorder: past the list, only the body is left.
    if (const auto range = tree.text_range(node); range && range->start >= within->end) {
      break;
    }
    const auto text = tree.node(node).kind == representation::SyntaxKind::AttributeDict
                          ? trimmed_range(document, tree, node)
                          : std::nullopt;
    // The outermost dictionaries only: one inside another is a value.
    if (!text || text->start < after || text->end > within->end) {
      continue;
    }
    std::uint32_t start = text->start;
    while (start > after && (source[start - 1] == ' ' || source[start - 1] == '\t')) {
      --start;
    }
    cuts.push_back({Kind::RemovedDictionary, start, text->end, header.operation, 0, false});
    after = text->end;
  }
  return cuts;
}

// The dictionary cuts of the attributes edited that the header does not
// write in its own syntax; none where they do not rewrite in place.
std::optional<std::vector<PreservingReplacement>> other_attribute_cuts(
    const Header& header, source::TextRange range,
    std::span<const semantic::StringIndex> properties) {
  std::vector<semantic::EditedAttribute> others;
  for (const semantic::EditedAttribute& edited : header.attributes) {
    if (!is_header_part(header.names, header.document.string(edited.name))) {
      others.push_back(edited);
    }
  }
  // The dictionary states the properties the header does not write.
  const bool stated_properties =
      std::ranges::any_of(properties, [&](const semantic::StringIndex& property) {
        return !is_header_part(header.names, header.document.string(property));
      });
  if (others.empty() && !stated_properties) {
    return std::vector<PreservingReplacement>();
  }
  return dictionary_cuts(header.document, header.operation, range, others);
}

}  // namespace

std::optional<const AttributeValue*> stated_inherent(const semantic::Document& document,
                                                     const semantic::Operation& record,
                                                     std::string_view name) {
  const auto property = lookup(document, record.properties, name);
  const auto attribute = lookup(document, record.attributes, name);
  if (!property || !attribute) {
    return std::nullopt;
  }
  return *property != nullptr ? *property : *attribute;
}

std::optional<std::vector<PreservingReplacement>> function_head_cuts(
    const semantic::Document& document, const semantic::OperationId& operation,
    source::TextRange range, std::span<const semantic::StringIndex> properties,
    std::span<const semantic::EditedAttribute> attributes) {
  const semantic::Operation* record = document.operation(operation);
  const auto name = record == nullptr ? std::nullopt : document.string(record->name);
  const auto names = header_names(name.value_or(""));
  const auto program = name ? dialect::program_with_inherent_attributes(*name) : std::nullopt;
  const auto node = names.empty() || !program || document.syntax_tree == nullptr ||
                            !document.retained_source
                        ? std::nullopt
                        : find_operation_node(*document.syntax_tree, range);
  if (!node ||
      document.syntax_tree->node(*node).kind != representation::SyntaxKind::DialectOperation) {
    return std::nullopt;
  }
  const Header header{
      document,
      operation,
      *record,
      *node,
      names,
      header_parts(*name),
      dialect::inherent_attribute_names(*program),
      attributes,
      written_dictionary(document, *node)};
  if (!holds_writable_properties(header)) {
    return std::nullopt;
  }
  std::vector<PreservingReplacement> cuts;
  for (const std::string_view part : changed_parts(document, names, properties, attributes)) {
    if (is_positional_part(part)) {
      const auto removed = removed_dictionary_cuts(header, part);
      if (!removed) {
        return std::nullopt;
      }
      cuts.insert(cuts.end(), removed->begin(), removed->end());
      continue;
    }
    const auto cut = changed_part_cut(header, part);
    if (!cut) {
      return std::nullopt;
    }
    if (*cut) {
      cuts.push_back(**cut);
    }
  }
  const auto others = other_attribute_cuts(header, range, properties);
  if (!others) {
    return std::nullopt;
  }
  for (const PreservingReplacement& other : *others) {
    // A dictionary inserted after the token a part's cut ends with goes
    // after the part written anew.
    const auto part = std::ranges::find_if(cuts, [&](const PreservingReplacement& cut) {
      return other.kind == Kind::AttributeInsertion && cut.start <= other.start &&
             other.end == cut.end;
    });
    if (part == cuts.end()) {
      cuts.push_back(other);
      continue;
    }
    if ((other.position & ~INSERTS_KEYWORD) != 0) {
      return std::nullopt;
    }
    part->position |= HEADER_PART_THEN_DICTIONARY |
                      ((other.position & INSERTS_KEYWORD) != 0 ? HEADER_PART_THEN_KEYWORD : 0);
  }
  return cuts;
}

}  // namespace kavrel::printer
