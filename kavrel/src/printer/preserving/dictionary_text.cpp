/*
 * Writes the replacement text for cuts that change an operation's dictionaries. Each entry point
 * works out the edits again from the document and the cut's target, and returns a failed status
 * when the result does not fit the cut. A rewrite in place becomes a list of parts that mixes
 * copied source bytes with entries printed anew, while an insertion prints its added entries
 * between new braces. Calls to the printer and to the sink alternate to build one text, so both
 * must write to the same output.
 */
#include "printer/preserving/dictionary_text.hpp"

#include "printer/preserving/dictionary_cuts.hpp"
#include "printer/preserving/property_cuts.hpp"
#include "printer/preserving/syntax_lookup.hpp"

namespace kavrel::printer {

namespace {

using Kind = PreservingReplacement::Kind;

// A reversed range or one past the source gives an empty view, since the unsigned subtraction
// would wrap and `substr` throws on a start past the end. With a 10-byte source, 4..7 gives three
// bytes and 8..12 gives none.
std::string_view slice(std::string_view source, std::uint32_t start, std::uint32_t end) {
  return start <= end && end <= source.size() ? source.substr(start, end - start)
                                              : std::string_view();
}

// Order matters, as the parts joined one after another are the text. The first failure ends the
// loop, and nothing here takes back what the sink already received.
PrintStatus write_parts(std::string_view source, const std::vector<DictionaryPart>& parts,
                        Printer& printer, TextSink& sink) {
  for (const DictionaryPart& part : parts) {
    PrintStatus written;
    switch (part.kind) {
      case DictionaryPart::Kind::Source:
        written = sink.write(slice(source, part.range.start, part.range.end));
        break;
      case DictionaryPart::Kind::Entry:
        written = printer.named_entry(part.entry);
        break;
      case DictionaryPart::Kind::Separator:
        written = sink.write(", ");
        break;
    }
    if (!written) {
      return written;
    }
  }
  return {};
}

// A written dictionary rewritten in place; nothing where the cut takes it
// out whole.
PrintStatus write_rewritten(std::string_view source, const WrittenDictionary& written,
                            const DictionaryRewrite& rewrite,
                            const PreservingReplacement& replacement, Printer& printer,
                            TextSink& sink) {
  // The range alone does not permit a removal: the recomputed edits must agree that nothing stays.
  // If ` attributes {a = 1}` starts at offset 20, `whole` is 20..39 and `text` is 32..39.
  if (replacement.start == written.whole.start && replacement.end == written.whole.end &&
      empties(rewrite) && !holds_layout(source, written)) {
    return {};
  }
  const auto parts = rewritten_dictionary(source, written, rewrite);
  // The parts stand for the range from brace to brace, so a cut of any other range would lose or
  // repeat the bytes around it.
  if (!parts || replacement.start != written.text.start || replacement.end != written.text.end) {
    return print_status(false);
  }
  return write_parts(source, *parts, printer, sink);
}

// The entries of a dictionary the text does not write, in braces.
PrintStatus write_inserted(const DictionaryRewrite& rewrite, Printer& printer, TextSink& sink) {
  if (PrintStatus open = sink.put('{'); !open) {
    return open;
  }
  // Only `added` matters here, as there is no written entry to keep. Two entries give `{a = 1, b =
  // 2}`, and an empty list gives `{}`.
  for (std::size_t i = 0; i < rewrite.added.size(); ++i) {
    // A default status counts as success, which lets the first entry go without a separator.
    if (PrintStatus separator = i > 0 ? sink.write(", ") : PrintStatus(); !separator) {
      return separator;
    }
    if (PrintStatus entry = printer.named_entry(rewrite.added[i].entry); !entry) {
      return entry;
    }
  }
  return sink.put('}');
}

// The dictionaries the operation's text writes and what its attribute
// edits make of them.
struct Rewritten {
  WrittenDictionaries written;
  DictionaryRewrites rewrites;
};

// Each lookup runs only if the ones it depends on succeeded, and a single check then rejects any
// gap. A result therefore also guarantees that `retained_source` is set, which
// `write_dictionary_cut` relies on.
std::optional<Rewritten> rewritten(const semantic::Document& document,
                                   const semantic::OperationId& operation) {
  const semantic::Operation* record = document.operation(operation);
  const auto edited = record == nullptr ? document.reannotated_operations.end()
                                        : document.reannotated_operations.find(operation);
  const auto range = record == nullptr ? std::nullopt : document.operation_syntax_range(operation);
  const auto node = !range || document.syntax_tree == nullptr
                        ? std::nullopt
                        : find_operation_node(*document.syntax_tree, *range);
  const auto name = record == nullptr ? std::nullopt : document.string(record->name);
  if (!node || !name || edited == document.reannotated_operations.end() ||
      !document.retained_source) {
    return std::nullopt;
  }
  // The written dictionaries come first because the rewrites are computed against them.
  Rewritten result{written_dictionaries(document, *node, *name), {}};
  auto rewrites = dictionary_rewrites(document, *record, result.written, edited->second);
  if (!rewrites) {
    return std::nullopt;
  }
  result.rewrites = std::move(*rewrites);
  return result;
}

}  // namespace

PrintStatus write_dictionary_cut(const semantic::Document& document,
                                 const PreservingReplacement& replacement, Printer& printer,
                                 TextSink& sink) {
  const auto* operation = std::get_if<semantic::OperationId>(&replacement.target);
  const auto done = operation == nullptr ? std::nullopt : rewritten(document, *operation);
  if (!done) {
    return print_status(false);
  }
  const auto& [written, rewrites] = *done;
  const std::string_view source = document.retained_source->text();
  if (replacement.kind == Kind::AttributeDictionary) {
    // For this kind `position` is compared as one value, while for an insertion it is read as bit
    // flags.
    const bool clause = replacement.position == CLAUSE_DICTIONARY;
    const auto& dictionary = clause ? written.clause : written.own;
    if (!dictionary) {
      return print_status(false);
    }
    return write_rewritten(source, *dictionary, clause ? rewrites.clause : rewrites.own,
                           replacement, printer, sink);
  }
  // An insertion beside a written dictionary of its own would give the operation two.
  if (replacement.kind != Kind::AttributeInsertion || written.own) {
    return print_status(false);
  }
  const bool full_name = (replacement.position & WRITES_FULL_NAME) != 0;
  const bool keyword = (replacement.position & INSERTS_KEYWORD) != 0;
  // The cut covers the token before the dictionary, so that token is written back first, or the
  // full name in its place. A `)` with the keyword set becomes `) attributes {a = 1}`. The `&&`
  // chain keeps this order and stops at the first failure.
  return print_status(
      (full_name ? printer.full_name(*operation)
                 : sink.write(slice(source, replacement.start, replacement.end))) &&
      sink.write(keyword ? " attributes " : " ") && write_inserted(rewrites.own, printer, sink));
}

// Matches the end of an insertion cut but leaves the preceding token to the caller.
PrintStatus write_inserted_dictionary(const semantic::Document& document,
                                      const semantic::OperationId& operation, bool keyword,
                                      Printer& printer, TextSink& sink) {
  const auto done = rewritten(document, operation);
  if (!done || done->written.own) {
    return print_status(false);
  }
  return print_status(sink.write(keyword ? " attributes " : " ") &&
                      write_inserted(done->rewrites.own, printer, sink));
}

PrintStatus write_property_cut(const semantic::Document& document,
                               const PreservingReplacement& replacement, Printer& printer,
                               TextSink& sink) {
  const auto* operation = std::get_if<semantic::OperationId>(&replacement.target);
  // This local hides the helper function of the same name and gets its edits from
  // `property_rewrite`. The null test on `operation` must come before the dereference in the last
  // branch.
  const auto rewritten = replacement.kind != Kind::PropertyDictionary ||
                                 (replacement.position & INSERTS_PROPERTIES) != 0 ||
                                 operation == nullptr || !document.retained_source
                             ? std::nullopt
                             : property_rewrite(document, *operation);
  if (!rewritten || replacement.start != rewritten->cut.start ||
      replacement.end != rewritten->cut.end) {
    return print_status(false);
  }
  // The angle brackets lie outside `text`: for `<{a = 1}>` at offset 10, `text` is 11..18 and
  // `whole` is 10..19. Writing nothing for `whole` thus removes the brackets too.
  if (rewritten->cut == rewritten->written.whole) {
    return {};
  }
  const std::string_view source = document.retained_source->text();
  const auto parts = rewritten_dictionary(source, rewritten->written, rewritten->rewrite);
  if (!parts) {
    return print_status(false);
  }
  return write_parts(source, *parts, printer, sink);
}

}  // namespace kavrel::printer
