#pragma once
// The cuts of a call written in its custom form (`func.call @f(%a) : ...`,
// a call-like shape) whose callee changed, as a property or as an
// attribute: the symbol `@f` alone is written anew, every other byte of
// the call's text staying, the comments in it included; its other
// attributes are rewritten in its dictionary as any attribute edit is
// (dictionary_cuts.hpp).

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "printer/preserving/preserving_replacement.hpp"
#include "semantic/document.hpp"
#include "source/source.hpp"

namespace kavrel::printer {

// Whether the operation is a call whose custom form writes its callee as
// its leading symbol, and the text at `node` is that form.
bool writes_callee_symbol(const semantic::Document& document, const semantic::Operation& record,
                          representation::NodeId node);
// The same, of the operation's text as the source keeps it.
bool writes_callee_symbol(const semantic::Document& document, const semantic::Operation& record);

// The edits `edited` but those of the callee that the call's custom form
// writes as its leading symbol, which no dictionary writes; all of them
// for another operation.
std::vector<semantic::EditedAttribute> without_written_callee(
    const semantic::Document& document, const semantic::Operation& record,
    std::span<const semantic::EditedAttribute> edited);

// The cuts of the call whose text is `range`, which changed only in the
// properties `properties` (the names whose value changed) and the
// attributes `attributes`, its callee among them. None (nullopt) for an
// operation that is no such call, where a property other than the callee
// changed or is held, where the callee was removed or is no symbol
// reference, or where the other attributes do not rewrite in place.
std::optional<std::vector<PreservingReplacement>> callee_cuts(
    const semantic::Document& document, const semantic::OperationId& operation,
    source::TextRange range, std::span<const semantic::StringIndex> properties,
    std::span<const semantic::EditedAttribute> attributes);

// The text of the callee MLIR reads for the call: its property where it
// holds one, else its attribute; none where it holds neither or the value
// is no symbol reference.
std::optional<std::string> stated_callee(const semantic::Document& document,
                                         const semantic::OperationId& operation);

}  // namespace kavrel::printer
