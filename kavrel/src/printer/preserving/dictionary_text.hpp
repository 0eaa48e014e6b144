#pragma once
// The texts of the cuts that write an operation's attribute dictionary
// anew (dictionary_cuts): the dictionary as the document now has it, each
// entry that did not change and the text between two such entries as the
// source writes them.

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

}  // namespace kavrel::printer
