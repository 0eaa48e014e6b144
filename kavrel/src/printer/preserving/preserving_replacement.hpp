#pragma once
// One planned splice of source-preserving output: a range of the retained
// source and the operation or block whose freshly printed text, or piece
// of text, replaces it.

#include <cstdint>
#include <variant>

#include "semantic/document_reference.hpp"

namespace kavrel::printer {

struct PreservingReplacement {
  enum class Kind : std::uint32_t {
    // The whole operation in generic form.
    Operation = 0,
    Block = 1,
    // An operation written in generic form whose regions keep their text:
    // the generic form up to its first region (Printer::operation_head),
    // and from after its last region (Printer::operation_tail).
    OperationHead = 2,
    OperationTail = 3,
    // An operation written in a custom form whose regions keep their text,
    // written anew in generic form: from its start through the `{` of its
    // first region, from the `}` of region `position - 1` through the `{`
    // of region `position`, and from the `}` of its last region to its
    // end. Each opening declares the region's entry block when the custom
    // form did (Printer::region_opening). Comments before the first `{` and
    // after the last `}` are written again where they stood (kept_trivia).
    OpeningHead = 4,
    RegionSeparator = 5,
    ClosingTail = 6,
    // A module or function whose body keeps its text: its custom form up
    // to the body (Printer::custom_head).
    CustomHead = 7,
    // The name of the `position`-th value the operation reads
    // (Printer::use_name): an operation that only reads other values of
    // the same types keeps the rest of its text.
    UseName = 8,
    // The name of an operation written in a custom form, in full
    // (Printer::full_name), where the source leaves out the dialect that
    // the custom form around it implies (`return` in a function).
    FullName = 9,
    // An attribute dictionary of the operation, from its `{` through its
    // `}`, rewritten in place (dictionary_cuts): its own (`position` 0) or
    // its clause `attrs = {...}` (1); taken out whole, with the word before
    // it, when it ends up empty and holds no comment or blank line.
    AttributeDictionary = 10,
    // A dictionary the text does not write, written after the one token
    // that the cut holds, which stays as written (`position` holds the bits
    // of dictionary_cuts.hpp).
    AttributeInsertion = 11,
    // The label of the entry block of region `position` of an operation
    // whose custom form becomes generic around its regions, where the label
    // does not declare the block's arguments as the document has them:
    // written anew (Printer::entry_label), the text around it kept.
    EntryLabel = 12,
    // The parts of a module's or function's custom header whose inherent
    // attributes changed (function_head_cuts), the rest of its text kept:
    // its symbol `@name` (Printer::symbol_definition) and its visibility
    // word, each written anew or left out with the blank beside it, or
    // written after the operation's name where the text writes none
    // (`position` HEADER_PART_AFTER_NAME); and its signature through its
    // results, from where `position` says (function_head_cuts.hpp: the
    // `->`, the `)` that closes its arguments, or their `(`;
    // Printer::function_signature).
    SymbolName = 13,
    Visibility = 14,
    Signature = 15,
    // The property dictionary of an operation written in generic form
    // whose properties changed (property_cuts): from the `{` through the
    // `}` of its `<{...}>`, rewritten in place as an AttributeDictionary
    // is; or the whole `<{...}>` with the blanks around it, taken out, where
    // it ends up empty; or, where `position` holds INSERTS_PROPERTIES, the
    // token after which one goes that the text does not write, written
    // again with the dictionary after it (Printer::property_dictionary).
    PropertyDictionary = 16,
    // The callee `@name` of a call written in its custom form, written
    // anew from the callee MLIR reads (callee_cuts), the rest of the call's
    // text kept.
    Callee = 17,
    // The attribute dictionary written after an argument or a result in a
    // function's custom header, with the blanks before it on its line,
    // taken out where the function no longer holds `arg_attrs` or
    // `res_attrs` (function_head_cuts): written as nothing.
    RemovedDictionary = 18
  };

  Kind kind = Kind::Operation;
  // The cut [start, end) in the retained source; the end is already moved
  // back over trailing blanks and comments, which stay in the output.
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  // A BlockId for a block, an OperationId for the other kinds.
  std::variant<semantic::OperationId, semantic::BlockId> target;
  // The region of a RegionSeparator or EntryLabel, the value of a UseName,
  // the dictionary of an AttributeDictionary, the bits of an
  // AttributeInsertion, Signature or PropertyDictionary; 0 otherwise.
  std::uint32_t position = 0;
  // An OpeningHead or RegionSeparator that writes the header of the
  // region's entry block anew whatever the block's label: no plan makes
  // one (an EntryLabel cut writes a label anew); rendered as asked.
  bool relabels = false;

  friend bool operator==(const PreservingReplacement&, const PreservingReplacement&) = default;
};

}  // namespace kavrel::printer
