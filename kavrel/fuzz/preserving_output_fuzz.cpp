// Source-preserving output of any parsed text, kept as a flat hybrid
// document (one operation per operation node, with results for the result
// groups it writes, each using an earlier result), with operations marked
// changed by the input's last bytes. No request may crash. Without changes
// the output is the source; with changes it is the source with each planned
// range, sorted, disjoint and inside the source, replaced by that range's
// replacement text, which reads back with no diagnostic, as does the text
// of each replacement rendered alone.
//
// A text that lowers strictly is also lowered for real, with operations or
// blocks (those holding operations) marked changed by the same bytes: the
// output lowers strictly again into a structurally equal document, which
// holds only when every replacement names the values and blocks as the
// text around it does. The same document is edited too, by commands that
// change nothing but mark what they touch (every use of a marked
// operation's results replaced by the result itself, its result types
// replaced by themselves): the users are cut out on their own, beside the
// source's text of any regions they hold, and the output again reads back
// equal.
//
// The text, with comments, line breaks and blank lines added at the token
// edges the input's bits pick (and comments inside the registered dialect
// bodies they pick), is also lowered under the registry of every
// preset, which reads custom forms holding regions, and edited by every
// kind of command that changes nothing but marks what it touches (attributes
// and properties set, attributes removed, uses, operands, successor values
// and result types replaced by themselves) or that changes only attributes
// (one the operation carries removed or set to its own value) or
// properties (a function's name, its type set to its own value), or by
// random mixes of attribute and property sets and removals (the inherent
// names of functions, modules and calls among them, custom and generic
// forms alike): the output keeps every comment but those inside the values
// of entries removed or set anew, and reads back equal, or is refused because
// an operation written anew in generic form would not read as its text
// does, or because text written anew would drop a comment. Every output
// of the target keeps the comments of its source, in order, or is refused
// for that reason.
//
// The input's first bytes also make a dictionary (support/
// dictionary_edit_check.hpp): entries sorted or not, with comments, line
// breaks and blank lines between and around them, on one of several
// operations, or as a generic form's property dictionary; entries are
// removed, set and added, and the output must keep every comment and blank
// line and read back equal (a property dictionary emptied goes whole, and
// is refused where a comment stands in it).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/registry.hpp"
#include "edit/document_editor.hpp"
#include "parser/parsed_file.hpp"
#include "printer/compare/structural_equality.hpp"
#include "printer/preserving/preserving_output.hpp"
#include "printer/preserving/preserving_plan.hpp"
#include "semantic/document.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "support/dictionary_edit_check.hpp"
#include "support/flat_hybrid_document.hpp"
#include "support/line_comments.hpp"
#include "support/parses_cleanly.hpp"
#include "support/preserving_edit_check.hpp"
#include "support/preset_registries.hpp"

namespace {

namespace printer = kavrel::printer;

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Whether there is output to read back: it is there, and holds every
// comment of the source in order, unless refused because text it would
// write anew holds a comment. A block marked changed is written anew whole,
// comments and all.
bool keeps_comments(
    const kavrel::semantic::Document& document,
    const std::expected<std::vector<std::uint8_t>, printer::PreserveError>& output,
    bool blocks) {
  if (!output) {
    check(output.error().kind() == printer::PreserveError::Kind::DroppedComments);
    return false;
  }
  const std::string_view written(reinterpret_cast<const char*>(output->data()), output->size());
  check(blocks || kavrel::testing::line_comment_texts(written) ==
                      kavrel::testing::line_comment_texts(document.retained_source->text()));
  return true;
}

kavrel::semantic::LoweringResult lower_strictly(const kavrel::parser::ParsedFile& parsed,
                                               kavrel::semantic::RetentionMode retention) {
  return kavrel::semantic::lowering::lower_with_registry(
      parsed, false, retention, kavrel::dialect::DialectRegistry::empty());
}

void check_edited_round_trip(const kavrel::semantic::Document& lowered, std::uint64_t marks,
                             bool multiline) {
  using namespace kavrel::semantic;
  Document document = lowered;
  auto editor = edit::DocumentEditor::open(document, kavrel::dialect::DialectRegistry::empty());
  if (!editor) {
    return;
  }
  for (std::size_t i = 0; i < document.operations.size(); ++i) {
    const OperationId id = document.operations[i].id;
    const auto types = document.result_types(id);
    if (!((marks >> (i % 64)) & 1) || !document.operation(id) || !types) {
      continue;
    }
    std::vector<TypeSpec> same;
    for (std::uint32_t r = 0; r < types->size(); ++r) {
      const TypeValue* value = document.type_value((*types)[r]);
      const auto spelling = document.type_spelling((*types)[r]);
      if (value == nullptr || !spelling) {
        return;
      }
      same.push_back({*value, std::string(*spelling)});
      if (!editor->replace_all_uses(OperationResult{id, r}, OperationResult{id, r})) {
        return;
      }
    }
    if (!editor->replace_result_types(id, std::move(same))) {
      return;
    }
  }
  // A document that lowered strictly may still fail verification.
  if (!std::move(*editor).commit()) {
    return;
  }
  const auto output = printer::preserving_bytes(document, multiline);
  if (!keeps_comments(lowered, output, false)) {
    return;
  }
  const auto reparsed = kavrel::parser::ParsedFile::parse(*output);
  check(reparsed.has_value());
  const LoweringResult again = lower_strictly(*reparsed, RetentionMode::Semantic);
  check(again.document.has_value() && printer::compare::structurally_eq(lowered, *again.document));
}

void check_lowered_round_trip(const kavrel::parser::ParsedFile& parsed, std::uint64_t marks,
                              bool blocks, bool multiline) {
  using namespace kavrel::semantic;
  const LoweringResult lowered = lower_strictly(parsed, RetentionMode::Hybrid);
  if (!lowered.document) {
    return;
  }
  Document document = *lowered.document;
  if (blocks) {
    for (std::uint32_t i = 0; i < document.blocks.size(); ++i) {
      const auto operations = document.operation_id_pool.list(document.blocks[i].operations);
      // A block without operations has no text of its own to replace.
      if (((marks >> (i % 64)) & 1) && operations && !operations->empty()) {
        document.dirty_blocks.insert({document.identity_value, BlockIndex(i)});
      }
    }
  } else {
    for (std::size_t i = 0; i < document.operations.size(); ++i) {
      if ((marks >> (i % 64)) & 1) {
        document.dirty_operations.insert(document.operations[i].id);
      }
    }
  }
  const auto output = printer::preserving_bytes(document, multiline);
  if (!keeps_comments(document, output, blocks)) {
    return;
  }
  const auto reparsed = kavrel::parser::ParsedFile::parse(*output);
  check(reparsed.has_value());
  const LoweringResult again = lower_strictly(*reparsed, RetentionMode::Semantic);
  check(again.document.has_value() &&
        printer::compare::structurally_eq(*lowered.document, *again.document));
  if (!blocks) {
    check_edited_round_trip(*lowered.document, marks, multiline);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Integers come from the end of the input, the text is the rest.
  const auto [marks, multiline, blocks, edges, kinds, written] =
      kavrel::testing::preserving_fuzz_input(std::span(data, size));
  check(!kavrel::testing::dictionary_edit_failure(std::span(data, size), multiline));
  check(!kavrel::testing::property_dictionary_edit_failure(std::span(data, size), multiline));
  check(!kavrel::testing::preserving_edit_failure(kavrel::testing::with_trivia_at_edges(written, edges),
                                                  kavrel::testing::all_presets(), marks, kinds,
                                                  multiline));
  const std::vector<std::uint8_t> text(written.begin(), written.end());
  const auto parsed = kavrel::parser::ParsedFile::parse(text);
  if (!parsed) {
    return 0;
  }
  check_lowered_round_trip(*parsed, marks, blocks, multiline);
  auto made = kavrel::testing::flat_hybrid_document(*parsed, true);
  if (!made) {
    return 0;
  }
  kavrel::semantic::Document& document = *made;
  const std::string source(document.retained_source->text());

  const auto unchanged = printer::preserving_bytes(document, multiline);
  check(unchanged && std::string(unchanged->begin(), unchanged->end()) == source);

  for (std::size_t i = 0; i < document.operations.size(); ++i) {
    if ((marks >> (i % 64)) & 1) {
      document.dirty_operations.insert(document.operations[i].id);
    }
  }
  const auto plan = printer::preserving_plan(document, multiline);
  const auto bytes = printer::preserving_bytes(document, multiline);
  check(plan.has_value() == bytes.has_value());
  if (!plan) {
    check(plan.error() == bytes.error());
    return 0;
  }
  check(plan->empty() == document.dirty_operations.empty());
  // The texts of one request: fresh names agree across its replacements,
  // which texts rendered one by one need not.
  const auto rendered = printer::plan_and_render(document, multiline);
  check(rendered.has_value() && rendered->replacements == *plan);
  std::string expected;
  std::uint32_t cursor = 0;
  for (std::size_t i = 0; i < plan->size(); ++i) {
    const printer::PreservingReplacement& replacement = (*plan)[i];
    check(replacement.start >= cursor && replacement.start <= replacement.end &&
          replacement.end <= source.size());
    const std::string text_of(rendered->text(i));
    // The operations of a flat document hold no regions, so every text is
    // a whole operation.
    check(replacement.kind == printer::PreservingReplacement::Kind::Operation);
    check(kavrel::testing::parses_cleanly(text_of));
    // A comment kept inside a value ends its line, compact or not.
    check(multiline || text_of.find('\n') == std::string::npos ||
          !kavrel::testing::line_comment_texts(text_of).empty());
    const auto alone = printer::render_replacement(document, replacement, multiline);
    check(alone.has_value() && kavrel::testing::parses_cleanly(*alone));
    expected += source.substr(cursor, replacement.start - cursor) + text_of;
    cursor = replacement.end;
  }
  expected += source.substr(cursor);
  check(std::string(bytes->begin(), bytes->end()) == expected);
  check(kavrel::testing::line_comment_texts(expected) ==
        kavrel::testing::line_comment_texts(source));
  return 0;
}
