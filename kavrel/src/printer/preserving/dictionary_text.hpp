#pragma once
// The texts of the cuts that write an operation's attribute dictionaries
// (dictionary_cuts) and its written property dictionary (property_cuts): a
// written dictionary rewritten in place, every byte of it that the edits
// leave kept as the source writes it; or a dictionary inserted where the
// text writes none.

#include "printer/preserving/preserving_replacement.hpp"
#include "printer/printer.hpp"
#include "printer/text_sink.hpp"
#include "semantic/document.hpp"

namespace kavrel::printer {

// The text of an AttributeDictionary or AttributeInsertion cut, written to
// `sink`, with the entries written anew printed by `printer` (over the same
// sink). Fails for another kind, for an operation whose attributes did not
// alone change, and where the text and the document disagree.
[[nodiscard]] PrintStatus write_dictionary_cut(const semantic::Document& document,
                                               const PreservingReplacement& replacement,
                                               Printer& printer, TextSink& sink);

// The dictionary that the operation's attribute edits insert where its
// text writes none, with the blank and, where `keyword` is set, the word
// `attributes` before it: what an AttributeInsertion cut writes after the
// token it holds.
[[nodiscard]] PrintStatus write_inserted_dictionary(const semantic::Document& document,
                                                    const semantic::OperationId& operation,
                                                    bool keyword, Printer& printer,
                                                    TextSink& sink);

// The text of a PropertyDictionary cut of a generic form's written
// property dictionary (property_cuts.hpp): rewritten in place, or nothing
// where the cut takes it out whole. Fails for another cut, and where the
// text and the document disagree.
[[nodiscard]] PrintStatus write_property_cut(const semantic::Document& document,
                                             const PreservingReplacement& replacement,
                                             Printer& printer, TextSink& sink);

}  // namespace kavrel::printer
