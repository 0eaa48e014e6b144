#pragma once
// The check that source-preserving output keeps up with every kind of edit,
// for the tests and the fuzz target: a text, with comments and line breaks
// added at token edges and inside registered dialect bodies, is lowered
// strictly under a registry; edits that
// change nothing but mark what they touch, or change only attributes (an
// attribute or property set, an attribute removed whether or not the
// operation carries it, an attribute set to its own value, every use of a
// result replaced by the result itself, every operand and successor value
// rewired to itself, result types replaced by themselves, a property set
// to the value of the attribute of that name, a function's name set as a
// property), or that mix sets and removals of attributes and properties
// (the inherent names of functions, modules and calls among them), are
// committed; the source-preserving output must then keep every comment of
// the text, those inside dialect bodies included, but those inside the
// values of entries removed or set anew, and
// lower strictly into a document structurally equal to the edited one, or
// be refused because it would have to write a generic form that does not
// read as the source, or text anew where the source writes a comment.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/registry.hpp"
#include "edit/document_editor.hpp"
#include "lexer/lexer.hpp"
#include "printer/compare/structural_equality.hpp"
#include "printer/preserving/dictionary_cuts.hpp"
#include "printer/preserving/preserving_output.hpp"
#include "printer/preserving/syntax_lookup.hpp"
#include "printer/print_document.hpp"
#include "semantic/document.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "semantic/values/dialect_spelling.hpp"
#include "support/line_comments.hpp"
#include "support/parsed_input.hpp"

namespace kavrel::testing {

// What the source-preserving fuzz target reads of its input: integers from
// its end, taken as libFuzzer's data provider takes them (the last byte the
// most significant), and the text before them.
struct PreservingFuzzInput {
  std::uint64_t marks = 0;
  bool multiline = false;
  bool blocks = false;
  std::uint64_t edges = 0;
  std::uint64_t kinds = 0;
  std::string_view text;
};

inline PreservingFuzzInput preserving_fuzz_input(std::span<const std::uint8_t> data) {
  std::size_t left = data.size();
  const auto integer = [&](std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes && left != 0; ++i) {
      value = (value << 8) | data[--left];
    }
    return value;
  };
  PreservingFuzzInput input;
  input.marks = integer(8);
  input.multiline = (integer(1) & 1) != 0;
  input.blocks = (integer(1) & 1) != 0;
  input.edges = integer(8);
  input.kinds = integer(8);
  input.text = std::string_view(reinterpret_cast<const char*>(data.data()), left);
  return input;
}

// Where a comment goes inside a dialect body: after its first `,`, in the
// body of a dialect whose body MLIR reads token by token, where that `,`
// surely stands between two tokens (no string or nested dialect value in
// the body). None otherwise.
inline std::optional<std::size_t> body_comment_place(std::string_view name,
                                                     std::string_view body) {
  const std::size_t comma = body.find(',');
  if (comma == std::string_view::npos || body.find_first_of("\"!#") != std::string_view::npos ||
      !semantic::values::registered_dialect_name(name)) {
    return std::nullopt;
  }
  return comma + 1;
}

// The text with, after each token that bit (i % 64) of `edges` picks (the
// end of input left out), a comment and a line break, a line break, or a
// blank line, chosen by the token's index; and, inside each dialect body
// picked, a comment and a line break (body_comment_place).
inline std::string with_trivia_at_edges(std::string_view text, std::uint64_t edges) {
  auto source = source::Source::create(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!source || edges == 0) {
    return std::string(text);
  }
  const lexer::Lexed lexed = lexer::lex(*source);
  const lexer::TokenSpan tokens = lexed.tokens.view();
  static constexpr std::string_view TRIVIA[] = {"// c\n", "\n", "\n\n"};
  std::string out;
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens.kind(i) == lexer::TokenKind::Eof || !((edges >> (i % 64)) & 1)) {
      continue;
    }
    if (tokens.kind(i) == lexer::TokenKind::DialectBody && i >= 2 &&
        tokens.kind(i - 1) == lexer::TokenKind::Less) {
      const std::string_view name =
          text.substr(tokens.start(i - 2), tokens.end(i - 2) - tokens.start(i - 2));
      const std::string_view body = text.substr(tokens.start(i), tokens.end(i) - tokens.start(i));
      if (const auto place = body_comment_place(name, body)) {
        out.append(text.substr(cursor, tokens.start(i) + *place - cursor));
        out.append("// c\n");
        cursor = tokens.start(i) + *place;
      }
    }
    out.append(text.substr(cursor, tokens.end(i) - cursor));
    out.append(TRIVIA[i % 3]);
    cursor = tokens.end(i);
  }
  out.append(text.substr(cursor));
  return out;
}

inline std::optional<semantic::Document> strictly_lowered(std::string_view text,
                                                          const dialect::DialectRegistry& registry,
                                                          semantic::RetentionMode retention) {
  const auto parsed = parse_input(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), registry);
  if (!parsed) {
    return std::nullopt;
  }
  auto lowered = semantic::lowering::lower_with_registry(*parsed, false, retention, registry);
  return std::move(lowered.document);
}

// The operation's first attribute as a spec that sets it to its own value;
// none for an operation without attributes.
inline std::optional<semantic::AttributeSpec> first_attribute(const semantic::Document& document,
                                                              const semantic::OperationId& id) {
  const semantic::Operation* record = document.operation(id);
  const auto entries =
      record == nullptr ? std::nullopt : document.named_entry_pool.list(record->attributes);
  if (!entries || entries->empty()) {
    return std::nullopt;
  }
  const semantic::AttributeId& attribute = entries->front().attribute;
  const auto name = document.string(entries->front().name);
  const semantic::AttributeValue* value = document.attribute_value(attribute);
  if (!name || value == nullptr ||
      attribute.index.index() >= document.attribute_spellings.size()) {
    return std::nullopt;
  }
  return semantic::AttributeSpec{*value, std::string(*name),
                                 document.attribute_spellings[attribute.index.index()]};
}

// The dictionaries that the operation's text writes; none where the
// document keeps no syntax for it.
inline std::optional<printer::WrittenDictionaries> written_dictionaries(
    const semantic::Document& document, const semantic::OperationId& id) {
  const auto range = document.operation_syntax_range(id);
  const auto node = range && document.syntax_tree != nullptr
                        ? printer::find_operation_node(*document.syntax_tree, *range)
                        : std::nullopt;
  const auto operation_name = document.operation_name(id);
  if (!node || !operation_name) {
    return std::nullopt;
  }
  return printer::written_dictionaries(document, *node, *operation_name);
}

// The text of the entry `name` of a dictionary that the operation's text
// writes; none where it writes none of that name.
inline std::optional<source::TextRange> written_entry(const semantic::Document& document,
                                                      const semantic::OperationId& id,
                                                      std::string_view name) {
  const auto written = written_dictionaries(document, id);
  if (!written) {
    return std::nullopt;
  }
  for (const auto* dictionary : {&written->own, &written->clause}) {
    if (*dictionary) {
      for (const printer::WrittenEntry& entry : (*dictionary)->entries) {
        if (entry.name == name) {
          return entry.text;
        }
      }
    }
  }
  return std::nullopt;
}

// The value the operation's dictionaries state for `name`: its attribute;
// where its custom header's dictionary states its properties too
// (`attributes {...}` of a function), its property before that. Null for
// none.
inline const semantic::AttributeValue* dictionary_value(const semantic::Document& document,
                                                        const semantic::OperationId& id,
                                                        std::string_view name,
                                                        bool states_properties) {
  const auto attribute =
      states_properties ? document.inherent_attribute_id(id, name) : document.attribute_id(id, name);
  return attribute ? document.attribute_value(*attribute) : nullptr;
}

// A written dictionary entry that edits named, with the value the
// dictionary stated for it before them.
struct NamedEntryText {
  semantic::OperationId operation;
  std::string name;
  source::TextRange text;
  bool states_properties = false;
  std::optional<semantic::AttributeValue> before;
};

inline std::optional<NamedEntryText> named_entry_text(const semantic::Document& document,
                                                      const semantic::OperationId& id,
                                                      std::string name) {
  const auto entry = written_entry(document, id, name);
  const auto written = entry ? written_dictionaries(document, id) : std::nullopt;
  if (!written) {
    return std::nullopt;
  }
  const bool states_properties = !written->header.empty();
  const semantic::AttributeValue* value = dictionary_value(document, id, name, states_properties);
  return NamedEntryText{id, std::move(name), *entry, states_properties,
                        value == nullptr ? std::nullopt : std::optional(*value)};
}

// The texts of the entries whose value the edits changed or removed, which
// take the comments inside their values with them.
inline std::vector<source::TextRange> rewritten_entries(const semantic::Document& edited,
                                                        std::span<const NamedEntryText> named) {
  std::vector<source::TextRange> gone;
  for (const NamedEntryText& entry : named) {
    const semantic::AttributeValue* now =
        dictionary_value(edited, entry.operation, entry.name, entry.states_properties);
    if (!entry.before || now == nullptr || !(*entry.before == *now)) {
      gone.push_back(entry.text);
    }
  }
  return gone;
}

// The kinds of edit that touch chooses from: eleven of one command, and
// then mixes of named-value commands (mix_named_values).
inline constexpr std::uint64_t SINGLE_KINDS = 11;
inline constexpr std::uint64_t TOUCH_KINDS = 16;

// The entry `name` of the operation's properties, else of its attributes,
// as a spec that sets it to its own value; none where it holds neither.
inline std::optional<semantic::AttributeSpec> held_value(const semantic::Document& document,
                                                         const semantic::OperationId& id,
                                                         std::string_view name) {
  const auto attribute = document.inherent_attribute_id(id, name);
  const semantic::AttributeValue* value =
      attribute ? document.attribute_value(*attribute) : nullptr;
  const auto spelling = attribute ? document.attribute_spelling_value(*attribute) : std::nullopt;
  if (value == nullptr || !spelling) {
    return std::nullopt;
  }
  return semantic::AttributeSpec{*value, std::string(name), std::string(*spelling)};
}

// One to three commands that set and remove named values, as attributes
// or as properties, drawn from `seed`: of the inherent attributes of
// functions, modules and calls (a name, a visibility, a signature or callee
// set to its own value), of the operation's first attribute and of a name
// it does not carry. Setting one list's value of an inherent attribute
// leaves the operation holding that value alone, and removing one removes
// it from both lists, so every command here must reach the output. The
// names of the values set and removed go to `named`; false when a command
// is refused.
inline bool mix_named_values(semantic::edit::DocumentEditor& editor,
                             const semantic::Document& document, const semantic::OperationId& id,
                             std::uint64_t seed, std::vector<std::string>& named) {
  using semantic::AttributeSpec;
  static constexpr std::string_view NAMES[] = {"sym_name", "sym_visibility", "function_type",
                                               "callee", "kavrel.mixed"};
  const auto first = first_attribute(document, id);
  const std::size_t steps = 1 + seed % 3;
  for (std::size_t step = 0; step < steps; ++step) {
    seed = seed * 6364136223846793005U + 1442695040888963407U;
    const std::uint64_t bits = seed >> 33;
    const bool property = (bits & 1) != 0;
    const bool remove = (bits & 6) == 6;
    const std::size_t pick = (bits >> 3) % (std::size(NAMES) + 1);
    const std::string name =
        pick == std::size(NAMES) ? (first ? first->name : "kavrel.mixed") : std::string(NAMES[pick]);
    named.push_back(name);
    if (remove) {
      if (!editor.remove_named_value(id, name, property)) {
        return false;
      }
      continue;
    }
    std::optional<AttributeSpec> spec;
    if (name == "sym_name") {
      spec = AttributeSpec::string(name, "kavrel_mixed_" + std::to_string(id.index.index()));
    } else if (name == "sym_visibility") {
      spec = AttributeSpec::string(name, (bits & 8) != 0 ? "private" : "public");
    } else if (name == "kavrel.mixed") {
      spec = AttributeSpec::string(name, "m");
    } else {
      spec = held_value(document, id, name);
      if (!spec && pick == std::size(NAMES)) {
        spec = first;
      }
    }
    if (spec && !editor.set_named_value(id, *spec, property)) {
      return false;
    }
  }
  return true;
}

// Edits that change nothing of the operation but mark it, one kind chosen
// by `kind` (attributes set, removed and set to their own value, beside
// the other commands), that change only its attributes, or that set a
// property (to the value of its first attribute, or a function's name);
// false when a command is refused.
inline bool touch(semantic::edit::DocumentEditor& editor, const semantic::Document& document,
                  const semantic::OperationId& id, std::uint64_t kind) {
  using namespace semantic;
  const auto results = document.result_types(id);
  const auto operands = document.operands(id);
  const auto successors = document.successors(id);
  if (!results || !operands || !successors) {
    return false;
  }
  switch (kind % TOUCH_KINDS) {
    case 0:
      return editor.set_attribute(id, AttributeSpec::string("kavrel.touched", "t")).has_value();
    case 1:
      return editor.set_property(id, AttributeSpec::string("kavrel.touched", "t")).has_value();
    case 2:
      return editor.remove_attribute(id, "kavrel.absent").has_value();
    case 7: {
      // Removing an attribute the operation's form needs fails at commit.
      const auto first = first_attribute(document, id);
      return !first || editor.remove_attribute(id, first->name).has_value();
    }
    case 8: {
      const auto first = first_attribute(document, id);
      return first ? editor.set_attribute(id, *first).has_value()
                   : editor.set_attribute(id, AttributeSpec::string("a", "t")).has_value();
    }
    case 9: {
      // A function's `function_type` (its first attribute by name) set as
      // a property to the value it holds changes nothing of its text.
      const auto first = first_attribute(document, id);
      return first ? editor.set_property(id, *first).has_value()
                   : editor.set_property(id, AttributeSpec::string("a", "t")).has_value();
    }
    case 10:
      return editor.set_property(id, AttributeSpec::string("sym_name", "kavrel_touched"))
          .has_value();
    case 3:
      for (std::uint32_t r = 0; r < results->size(); ++r) {
        if (!editor.replace_all_uses(OperationResult{id, r}, OperationResult{id, r})) {
          return false;
        }
      }
      return true;
    case 4:
      for (std::uint32_t k = 0; k < operands->size(); ++k) {
        const auto value = (*operands)[k].value_id();
        if (value && !editor.rewire_operand(id, k, *value)) {
          return false;
        }
      }
      return true;
    case 5:
      for (std::uint32_t s = 0; s < successors->size(); ++s) {
        const auto arguments = document.successor_arguments((*successors)[s]);
        for (std::uint32_t a = 0; arguments && a < arguments->size(); ++a) {
          const auto value = (*arguments)[a].value_id();
          if (value && !editor.rewire_successor_argument(id, s, a, *value)) {
            return false;
          }
        }
      }
      return true;
    case 6: {
      std::vector<TypeSpec> same;
      for (const TypeId& type : *results) {
        const TypeValue* value = document.type_value(type);
        const auto spelling = document.type_spelling(type);
        if (value == nullptr || !spelling) {
          return false;
        }
        same.push_back({*value, std::string(*spelling)});
      }
      return editor.replace_result_types(id, std::move(same)).has_value();
    }
    default:
      return false;
  }
}

inline std::string canonical_text(const semantic::Document& document) {
  std::string text;
  if (!printer::print_with_registry(document, text, true, false,
                                    dialect::DialectRegistry::empty())) {
    return "<no canonical form>";
  }
  return text;
}

// The first line in which the two texts differ, from each.
inline std::string first_difference(std::string_view expected, std::string_view actual) {
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
    ++at;
  }
  const auto line = [at](std::string_view text) {
    const std::size_t start = text.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = start == std::string_view::npos || start >= at ? 0 : start + 1;
    return std::string(text.substr(from, text.find('\n', at) - from));
  };
  return "edited:    " + line(expected) + "\nread back: " + line(actual);
}

// Why the check fails for this text and choice of edits; none when it
// holds, or when the text does not lower strictly or the edits do not
// commit (verification may refuse an attribute on an operation it
// describes), or when the output is refused because a generic form it
// would have to write does not read as the source (a placeholder type for
// a type a custom form implies, a region or terminator it implies) or
// because a comment stands in text it would write anew. The output must
// keep every comment of the text, in order. Each operation's kind of edit
// is four bits of `kinds`.
inline std::optional<std::string> preserving_edit_failure(std::string_view text,
                                                          const dialect::DialectRegistry& registry,
                                                          std::uint64_t marks,
                                                          std::uint64_t kinds, bool multiline) {
  using semantic::RetentionMode;
  std::optional<semantic::Document> document =
      strictly_lowered(text, registry, RetentionMode::Hybrid);
  if (!document) {
    return std::nullopt;
  }
  auto editor = semantic::edit::DocumentEditor::open(*document, registry);
  if (!editor) {
    return std::nullopt;
  }
  const semantic::LiveOperations operations = document->live_operations();
  const std::vector<semantic::OperationId> live(operations.begin(), operations.end());
  // The entries the edits name: those removed or set to another value
  // take the comments inside their values with them.
  std::vector<NamedEntryText> named;
  for (std::size_t i = 0; i < live.size(); ++i) {
    if (!((marks >> (i % 64)) & 1)) {
      continue;
    }
    const std::uint64_t kind = (kinds >> (4 * (i % 16))) & 15;
    std::vector<std::string> names;
    if (kind % TOUCH_KINDS >= SINGLE_KINDS) {
      if (!mix_named_values(*editor, *document, live[i], kinds ^ (i * 0x9E3779B97F4A7C15U),
                            names)) {
        return std::nullopt;
      }
    } else if (!touch(*editor, *document, live[i], kind)) {
      return std::nullopt;
    }
    const auto first = first_attribute(*document, live[i]);
    switch (kind % TOUCH_KINDS) {
      case 0:
      case 1:
        names.emplace_back("kavrel.touched");
        break;
      case 7:
      case 8:
      case 9:
        names.push_back(first ? first->name : "a");
        break;
      case 10:
        names.emplace_back("sym_name");
        break;
      default:
        break;
    }
    for (std::string& name : names) {
      if (auto entry = named_entry_text(*document, live[i], std::move(name))) {
        named.push_back(std::move(*entry));
      }
    }
  }
  if (!std::move(*editor).commit()) {
    return std::nullopt;
  }
  const std::vector<source::TextRange> removed = rewritten_entries(*document, named);
  const auto output = printer::preserving_bytes(*document, multiline);
  if (!output && (output.error().kind() == printer::PreserveError::Kind::UnwritableOperation ||
                  output.error().kind() == printer::PreserveError::Kind::DroppedComments)) {
    return std::nullopt;
  }
  if (!output) {
    return "no output: " + printer::to_string(output.error());
  }
  const std::string written(output->begin(), output->end());
  if (!keeps_line_comments(text, written, removed)) {
    return "a comment is lost or moved:\nsource:\n" + std::string(text) + "\noutput:\n" + written;
  }
  const auto again = strictly_lowered(written, registry, RetentionMode::Semantic);
  if (!again) {
    return "the output does not lower strictly:\n" + written;
  }
  if (!printer::compare::structurally_eq(*document, *again)) {
    return "the output reads back as another document; first difference of the canonical "
           "forms:\n" +
           first_difference(canonical_text(*document), canonical_text(*again)) +
           "\noutput:\n" + written;
  }
  return std::nullopt;
}

}  // namespace kavrel::testing
