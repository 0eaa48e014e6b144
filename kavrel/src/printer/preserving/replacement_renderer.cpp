/*
 * Turns planned cuts into the text that takes their place. Rendering a cut first sets up the
 * shared printer for it, with the indentation of its line and, for some kinds, the written
 * spellings of types and attributes; it then dispatches on the cut's kind and target. The texts
 * are appended to one buffer, and the end of each success is recorded so that a single text can be
 * sliced out later. Printing steps are chained with short-circuit `&&`, so the order of the
 * operands is the order of the output and the first failure stops the rest.
 */
#include "printer/preserving/replacement_renderer.hpp"

#include <algorithm>
#include <optional>

#include "printer/preserving/callee_cuts.hpp"
#include "printer/preserving/comment_check.hpp"
#include "printer/preserving/dictionary_text.hpp"
#include "printer/preserving/function_head_cuts.hpp"
#include "printer/preserving/property_cuts.hpp"
#include "printer/preserving/source_ranges.hpp"
#include "printer/preserving/source_value_texts.hpp"

namespace kavrel::printer {

// Members are initialized in the order the class declares them: the sink needs the buffer, and the
// printer needs the sink and the names. Moving the printer above them in the class would hand it
// objects not yet constructed.
ReplacementRenderer::ReplacementRenderer(const semantic::Document& document, bool multiline)
    : document_(document),
      names_(document),
      sink_(texts_),
      printer_(document, sink_, multiline, names_),
      multiline_(multiline) {}

PrintStatus ReplacementRenderer::render(const PreservingReplacement& replacement) {
  // Set for each replacement, since the prefix depends on where that cut starts; without retained
  // source it is empty, which also clears the one set before.
  printer_.set_line_prefix(
      document_.retained_source
          ? line_indentation(document_.retained_source->text(), replacement.start)
          : std::string_view());
  // Where the operation's own text is printed anew, each type and
  // attribute it keeps is written as the cut writes it.
  using Kind = PreservingReplacement::Kind;
  // The remaining kinds write a name, a dictionary or a part of a header, and print without the
  // table of written texts.
  const bool anew =
      replacement.kind == Kind::Operation || replacement.kind == Kind::OperationHead ||
      replacement.kind == Kind::OperationTail || replacement.kind == Kind::OpeningHead ||
      replacement.kind == Kind::RegionSeparator || replacement.kind == Kind::ClosingTail ||
      replacement.kind == Kind::EntryLabel;
  std::optional<SourceValueTexts> written;
  if (anew) {
    written.emplace(document_, replacement, !multiline_);
    printer_.set_written_texts(&*written);
  }
  const PrintStatus printed = print(replacement);
  // The table lives only in this call, so the printer must let go of it before returning. This
  // runs after a failed print too, because the status is not looked at until afterwards.
  printer_.set_written_texts(nullptr);
  // Only a success adds an end, so the count of rendered texts equals the count of successful
  // calls.
  if (printed) {
    ends_.push_back(sink_.size());
  }
  return printed;
}

PrintStatus ReplacementRenderer::print(const PreservingReplacement& replacement) {
  using Kind = PreservingReplacement::Kind;
  // A block is the one kind whose target is a block id, so it is settled before the target is read
  // as an operation. A target of the wrong sort gives a failure, not an exception.
  if (replacement.kind == Kind::Block) {
    const auto* block = std::get_if<semantic::BlockId>(&replacement.target);
    return block == nullptr ? print_status(false) : printer_.block_replacement(*block);
  }
  const auto* operation = std::get_if<semantic::OperationId>(&replacement.target);
  if (operation == nullptr) {
    return print_status(false);
  }
  switch (replacement.kind) {
    case Kind::Operation:
      return printer_.operation(*operation, 0);
    case Kind::OperationHead:
      return printer_.operation_head(*operation);
    case Kind::OperationTail:
      return printer_.operation_tail(*operation);
    case Kind::OpeningHead:
      // The comments between the head and the region are written between the two printed pieces,
      // so they keep their place.
      return print_status(printer_.operation_head(*operation) && kept_comments(replacement) &&
                          printer_.region_opening(*operation, 0, replacement.relabels));
    // Closes the region before and opens the one that the position gives, with the comments that
    // stood between them in the middle.
    case Kind::RegionSeparator:
      return print_status(sink_.write("},") && separator_trivia(replacement) &&
                          printer_.region_opening(*operation, replacement.position,
                                                  replacement.relabels));
    case Kind::ClosingTail:
      return print_status(sink_.put('}') && kept_comments(replacement) &&
                          printer_.operation_tail(*operation));
    case Kind::CustomHead:
      return printer_.custom_head(*operation);
    case Kind::UseName:
      return printer_.use_name(*operation, replacement.position);
    case Kind::FullName:
      return printer_.full_name(*operation);
    case Kind::AttributeDictionary:
    case Kind::AttributeInsertion:
      return write_dictionary_cut(document_, replacement, printer_, sink_);
    case Kind::EntryLabel:
      return printer_.entry_label(*operation, replacement.position);
    case Kind::SymbolName:
    case Kind::Visibility:
    case Kind::Signature:
      return head_part(replacement);
    case Kind::PropertyDictionary:
      return property_part(replacement);
    case Kind::Callee: {
      const auto callee = stated_callee(document_, *operation);
      return print_status(callee.has_value() && sink_.write(*callee));
    }
    // The replacement is empty text: the cut succeeds, gets an end of its own and simply removes
    // what it covers.
    case Kind::RemovedDictionary:
      return {};
    case Kind::Block:
      break;
  }
  return print_status(false);
}

// The comments between two regions stay: of the text between the `}` and
// the `{` a separator cuts, the blanks and comments are written again and
// the words of the custom form (`else`, `do`) left out with the blank
// after each, so the `{` stands where the word stood; a single space where
// there is no comment.
PrintStatus ReplacementRenderer::separator_trivia(const PreservingReplacement& replacement) {
  const lexer::TokenSpan tokens =
      document_.syntax_tree == nullptr ? lexer::TokenSpan() : document_.syntax_tree->tokens();
  const std::string_view source =
      document_.retained_source ? document_.retained_source->text() : std::string_view();
  bool commented = false;
  // Limited to the token count so that the search cannot end on a start beyond the last token.
  const auto starts = tokens.starts().first(tokens.size());
  // The first token starting strictly after the cut's start, which passes over the `}`; the loops
  // below stop before the token that ends the cut, the `{`. For `} else {` that leaves the blank,
  // the word and the second blank.
  const auto first = static_cast<std::size_t>(
      std::ranges::upper_bound(starts, replacement.start) - starts.begin());
  for (std::size_t at = first; at < tokens.size() && tokens.end(at) < replacement.end; ++at) {
    commented = commented || tokens.kind(at) == lexer::TokenKind::LineComment;
  }
  // `} else {` thus becomes `}, {`.
  if (!commented) {
    return sink_.put(' ');
  }
  // With a comment the tokens are replayed one by one. In `} // a`, a line break, then `else {`,
  // the first blank, the comment and the line break are written, while `else` and the blank after
  // it are dropped.
  bool after_word = false;
  for (std::size_t at = first; at < tokens.size() && tokens.end(at) < replacement.end; ++at) {
    const lexer::TokenKind kind = tokens.kind(at);
    const bool written = lexer::is_trivia(kind) &&
                         !(after_word && kind == lexer::TokenKind::Whitespace);
    if (written && tokens.end(at) <= source.size() &&
        !sink_.write(source.substr(tokens.start(at), tokens.end(at) - tokens.start(at)))) {
      return print_status(false);
    }
    // Any blank or comment clears the mark, so only a blank directly after a word is dropped.
    after_word = !lexer::is_trivia(kind);
  }
  return {};
}

// The blanks and comments that stand between the text a cut writes anew
// and the region it keeps, written again as they stand.
PrintStatus ReplacementRenderer::kept_comments(const PreservingReplacement& replacement) {
  const auto kept = kept_trivia(document_, replacement);
  // Having nothing to keep is a success that writes nothing.
  if (!kept) {
    return {};
  }
  const std::string_view source = document_.retained_source->text();
  return sink_.write(source.substr(kept->start, kept->length()));
}

// A part of a custom header, from the value MLIR reads for the inherent
// attribute it writes (function_head_cuts.hpp), and the dictionary
// inserted after it.
PrintStatus ReplacementRenderer::head_part(const PreservingReplacement& replacement) {
  // The dictionary follows only when the part itself was printed and the position asks for it; a
  // failed part is returned at once.
  if (PrintStatus part = head_part_alone(replacement);
      !part || (replacement.position & HEADER_PART_THEN_DICTIONARY) == 0) {
    return part;
  }
  const auto& operation = std::get<semantic::OperationId>(replacement.target);
  return write_inserted_dictionary(document_, operation,
                                   (replacement.position & HEADER_PART_THEN_KEYWORD) != 0,
                                   printer_, sink_);
}

PrintStatus ReplacementRenderer::head_part_alone(const PreservingReplacement& replacement) {
  using Kind = PreservingReplacement::Kind;
  // The caller has already checked that the target is an operation, so this get does not throw.
  const auto& operation = std::get<semantic::OperationId>(replacement.target);
  const semantic::Operation* record = document_.operation(operation);
  const std::string_view name = replacement.kind == Kind::SymbolName   ? "sym_name"
                                : replacement.kind == Kind::Visibility ? "sym_visibility"
                                                                       : "function_type";
  // Two levels: nullopt means the value cannot be told and fails the cut, while a null pointer
  // inside means the operation has no such attribute.
  const auto stated = record == nullptr ? std::nullopt : stated_inherent(document_, *record, name);
  if (!stated) {
    return print_status(false);
  }
  if (replacement.kind == Kind::SymbolName || replacement.kind == Kind::Visibility) {
    // A part the text does not write goes after the operation's name, which
    // the cut holds; a part removed leaves nothing in its place.
    const bool after_name = (replacement.position & HEADER_PART_AFTER_NAME) != 0;
    if (after_name) {
      const std::string_view source = document_.retained_source->text();
      if (PrintStatus kept = sink_.write(
              source.substr(replacement.start, replacement.end - replacement.start));
          !kept) {
        return kept;
      }
    }
    // With the attribute gone, a cut that holds the operation's name ends as just that name, and
    // any other cut ends as empty text.
    if (*stated == nullptr) {
      return {};
    }
    // The blank parts the new word from the name just written back; in place, the blanks around
    // the old word are outside the cut.
    if (PrintStatus blank = after_name ? sink_.put(' ') : PrintStatus(); !blank) {
      return blank;
    }
    if (replacement.kind == Kind::SymbolName) {
      return printer_.symbol_definition(operation, *stated);
    }
    // The word as MLIR writes it, without its quotes.
    const auto* word = (*stated)->get_if<semantic::AttributeValue::String>();
    // Shorter than two bytes there are no two quotes to strip. `"private"` has 9 bytes, and the 7
    // from the second on give `private`.
    if (word == nullptr || word->text.size() < 2) {
      return print_status(false);
    }
    return sink_.write(std::string_view(word->text).substr(1, word->text.size() - 2));
  }
  const auto* type =
      *stated == nullptr ? nullptr : (*stated)->get_if<semantic::AttributeValue::Type>();
  const auto* signature =
      type == nullptr ? nullptr : type->value.get_if<semantic::TypeValue::Function>();
  // Unlike a name or visibility, a signature has no absent form: a missing attribute, or one that
  // is not a function type, fails.
  if (signature == nullptr) {
    return print_status(false);
  }
  using Start = Printer::SignatureStart;
  // The position also carries the flags for the name and the dictionary, so the start is masked
  // out before it is compared.
  const std::uint32_t start = replacement.position & HEADER_PART_START;
  const Start from = start == SIGNATURE_INPUTS     ? Start::Inputs
                     : start == SIGNATURE_AT_PAREN ? Start::Parenthesis
                                                   : Start::Arrow;
  return printer_.function_signature(operation, *signature, from);
}

// A property dictionary: the written one rewritten in place, or a new one
// after the token the cut holds where the text writes none
// (property_cuts.hpp).
PrintStatus ReplacementRenderer::property_part(const PreservingReplacement& replacement) {
  const auto& operation = std::get<semantic::OperationId>(replacement.target);
  // The flag decides whether the cut's text is replaced or is an anchor, which must be written
  // back before the new dictionary or it would be lost.
  if ((replacement.position & INSERTS_PROPERTIES) == 0) {
    return write_property_cut(document_, replacement, printer_, sink_);
  }
  const std::string_view source = document_.retained_source->text();
  return print_status(
      sink_.write(source.substr(replacement.start, replacement.end - replacement.start)) &&
      printer_.property_dictionary(operation));
}

// The index must be below the rendered count. With ends 5 and 12, text 1 is bytes 5 to 12. The
// view points into the shared buffer, which may move when another replacement is rendered, so it
// should be read or copied before that.
std::string_view ReplacementRenderer::text(std::size_t i) const {
  const std::size_t start = i == 0 ? 0 : ends_[i - 1];
  return std::string_view(texts_).substr(start, ends_[i] - start);
}

}  // namespace kavrel::printer
