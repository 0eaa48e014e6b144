#pragma once
// Prints the replacement texts of one source-preserving request, one after
// another into one buffer, with one printer and one set of source names: a
// request costs the size of what it prints, not a pass over the document
// per replacement.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "printer/preserving/preserving_replacement.hpp"
#include "printer/preserving/source_names.hpp"
#include "printer/printer.hpp"
#include "printer/text_sink.hpp"
#include "semantic/document.hpp"

namespace kavrel::printer {

class ReplacementRenderer {
 public:
  // `document` must outlive the renderer and stay unchanged.
  ReplacementRenderer(const semantic::Document& document, bool multiline);

  // Prints the replacement's text after the ones printed before: a block's
  // text for a block (Printer::block_replacement), the generic form at depth
  // 0 for a whole operation, the piece its kind names for the others. Each
  // line after the first starts with the blanks that indent the source line
  // where the cut starts, so a multiline text sits at the depth of the text
  // it replaces. Where an operation's own text is printed anew, each type
  // and attribute it keeps is written as the cut wrote it
  // (SourceValueTexts). Fails for a target of the other kind.
  [[nodiscard]] PrintStatus render(const PreservingReplacement& replacement);

  // The names given so far, fresh ones included.
  const SourceNames& names() const { return names_; }

  // The text of the i-th replacement rendered.
  std::string_view text(std::size_t i) const;
  std::size_t rendered() const { return ends_.size(); }
  // Whether a failure came from a value too deep for the thread's stack.
  bool stack_refused() const { return printer_.stack_refused(); }

 private:
  PrintStatus print(const PreservingReplacement& replacement);
  // What a RegionSeparator writes between its `},` and its `{`.
  PrintStatus separator_trivia(const PreservingReplacement& replacement);
  // The comments that an OpeningHead or ClosingTail keeps (kept_trivia).
  PrintStatus kept_comments(const PreservingReplacement& replacement);
  // A SymbolName, Visibility or Signature, with the dictionary inserted
  // after it where its position asks for one; and the part alone.
  PrintStatus head_part(const PreservingReplacement& replacement);
  PrintStatus head_part_alone(const PreservingReplacement& replacement);
  // A PropertyDictionary.
  PrintStatus property_part(const PreservingReplacement& replacement);

  const semantic::Document& document_;
  SourceNames names_;
  std::string texts_;
  StringSink sink_;
  Printer printer_;
  bool multiline_;
  // Where each text ends in texts_.
  std::vector<std::size_t> ends_;
};

}  // namespace kavrel::printer
