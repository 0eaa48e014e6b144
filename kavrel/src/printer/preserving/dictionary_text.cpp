#include "printer/preserving/dictionary_text.hpp"

#include "printer/preserving/dictionary_cuts.hpp"
#include "printer/preserving/syntax_lookup.hpp"

namespace kavrel::printer {

namespace {

using Kind = PreservingReplacement::Kind;

struct Layout {
  std::string_view source;
  std::span<const WrittenEntry> written;
};

std::string_view slice(std::string_view source, std::uint32_t start, std::uint32_t end) {
  return start <= end && end <= source.size() ? source.substr(start, end - start)
                                              : std::string_view();
}

// What stands between two pieces: the text the source writes after the
// entry before (its comma, and the comments and line breaks after it)
// where the source writes another entry after it and the piece after is
// that entry or a new one, else a comma. A new entry between two written
// ones thus takes the place right after the first, the text after it kept.
std::string_view separator(const Layout& layout, const DictionaryPiece& before,
                           const DictionaryPiece& after) {
  const bool next = before.written && *before.written + 1 < layout.written.size() &&
                    (after.written ? *after.written == *before.written + 1 : true);
  if (next) {
    return slice(layout.source, layout.written[*before.written].text.end,
                 layout.written[*before.written + 1].text.start);
  }
  return ", ";
}

PrintStatus write_pieces(const Layout& layout, const std::vector<DictionaryPiece>& pieces,
                         Printer& printer, TextSink& sink) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const DictionaryPiece& piece = pieces[i];
    if (i > 0 && !sink.write(separator(layout, pieces[i - 1], piece))) {
      return print_status(false);
    }
    if (piece.fresh) {
      if (!printer.named_entry(*piece.fresh)) {
        return print_status(false);
      }
    } else if (!piece.written ||
               !sink.write(slice(layout.source, layout.written[*piece.written].text.start,
                                 layout.written[*piece.written].text.end))) {
      return print_status(false);
    }
  }
  return {};
}

// `{`, the blanks and comments before the first entry of the written
// dictionary `text`, the pieces, the text after its last entry and `}`
// (without `text`, the pieces in braces); nothing for no pieces.
PrintStatus write_dictionary(const Layout& layout, std::optional<source::TextRange> text,
                             const std::vector<DictionaryPiece>& pieces, Printer& printer,
                             TextSink& sink) {
  if (pieces.empty()) {
    return {};
  }
  std::string_view before;
  std::string_view after;
  if (text) {
    const std::uint32_t inner = text->start + 1;
    const bool empty = layout.written.empty();
    before = slice(layout.source, inner, empty ? inner : layout.written.front().text.start);
    after = slice(layout.source, empty ? inner : layout.written.back().text.end, text->end - 1);
  }
  return print_status(sink.put('{') && sink.write(before) &&
                      write_pieces(layout, pieces, printer, sink) && sink.write(after) &&
                      sink.put('}'));
}

}  // namespace

PrintStatus write_dictionary_cut(const semantic::Document& document,
                                 const PreservingReplacement& replacement, Printer& printer,
                                 TextSink& sink) {
  const auto* operation = std::get_if<semantic::OperationId>(&replacement.target);
  const semantic::Operation* record = operation == nullptr ? nullptr : document.operation(*operation);
  const auto edited = record == nullptr ? document.reannotated_operations.end()
                                        : document.reannotated_operations.find(*operation);
  const auto range = record == nullptr ? std::nullopt : document.operation_syntax_range(*operation);
  const auto node = !range || document.syntax_tree == nullptr
                        ? std::nullopt
                        : find_operation_node(*document.syntax_tree, *range);
  if (!node || edited == document.reannotated_operations.end() || !document.retained_source) {
    return print_status(false);
  }
  const auto written = written_dictionary(document, *node);
  Layout layout{document.retained_source->text(), {}};
  if (written) {
    layout.written = written->entries;
  }
  const auto pieces = dictionary_pieces(document, *record, layout.written, edited->second);
  if (!pieces) {
    return print_status(false);
  }
  if (replacement.kind == Kind::AttributeDictionary && written) {
    return write_dictionary(layout, written->text, *pieces, printer, sink);
  }
  if (replacement.kind != Kind::AttributeInsertion || written) {
    return print_status(false);
  }
  const bool full_name = (replacement.position & WRITES_FULL_NAME) != 0;
  const bool keyword = (replacement.position & INSERTS_KEYWORD) != 0;
  return print_status(
      (full_name ? printer.full_name(*operation)
                 : sink.write(slice(layout.source, replacement.start, replacement.end))) &&
      sink.write(keyword ? " attributes " : " ") &&
      write_dictionary(layout, std::nullopt, *pieces, printer, sink));
}

}  // namespace kavrel::printer
