#pragma once
// Where an operation's text writes its attribute dictionary, and where its
// form reads one that the text does not write: what source-preserving
// output needs to write anew only the dictionary of an operation whose
// attributes alone changed.
//
// The operation's own dictionary is the one lowering reads: the one after
// the word `attributes` where the text writes that word (a function or
// module), else the first one outside the parentheses of the operation's
// own text (the dictionaries in a function's result list belong to its
// results).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/operation_shape.hpp"
#include "representation/syntax_tree.hpp"
#include "semantic/document.hpp"
#include "source/source.hpp"

namespace kavrel::printer {

// One `key = value` (or bare `key`) of a written dictionary.
struct WrittenEntry {
  // From the key through the value, without the blanks after it.
  source::TextRange text;
  // The key, decoded when written as a string literal.
  std::string name;
};

struct WrittenDictionary {
  // From `{` through `}`.
  source::TextRange text;
  // What taking the dictionary out cuts: with the word `attributes` before
  // it and the blanks before the two on their line.
  source::TextRange whole;
  std::vector<WrittenEntry> entries;
};

// The dictionary the operation's text writes as its own; none when it
// writes none, or writes one whose entries do not read.
std::optional<WrittenDictionary> written_dictionary(const semantic::Document& document,
                                                    representation::NodeId operation);

// The property dictionary `<{...}>` a generic form writes, its `text` from
// its `{` through its `}` and its `whole` from its `<` through its `>` with
// the blanks before it on its line; none when the text writes none, or
// writes one whose entries do not read.
std::optional<WrittenDictionary> written_property_dictionary(const semantic::Document& document,
                                                             representation::NodeId operation);

// Where a dictionary goes that the text does not write: right after the
// token `after` (the last one before that place that is not a blank or a
// comment), with the word `attributes` before it when `keyword` is set.
struct DictionaryPlace {
  source::TextRange after;
  bool keyword = false;
};

// The place where both the operation's own form and MLIR read a dictionary
// that the text does not write: for the generic form before its function
// type; for a custom form where MLIR prints it, for the forms whose place
// is known (`name` is the operation's full name, `shape` the shape of the
// registry that read its custom form, where one did). None elsewhere.
std::optional<DictionaryPlace> dictionary_place(const semantic::Document& document,
                                                representation::NodeId operation,
                                                std::string_view name,
                                                std::optional<dialect::OperationShape> shape);

}  // namespace kavrel::printer
