#pragma once
// The properties and attributes that an operation's keyword clauses stand
// for (`overflow<nsw>` is the property `overflowFlags = #arith.overflow<nsw>`
// of arith.addi), read from its clause tokens with the table the parser
// read them with.

#include <span>
#include <string_view>

#include "dialect/keyword_clauses.hpp"
#include "semantic/lowering/registered/declarative_lowering.hpp"

namespace kavrel::semantic::lowering {

// Adds the entry of each clause of `clauses` found among `tokens` (the
// clause tokens of a RegisteredLoweringContext) to the properties or the
// attributes of `lowering`, in the order written. Tokens that open no
// clause (the commas between operands) are passed over.
void lower_keyword_clauses(std::span<const dialect::KeywordClause> clauses,
                           std::span<const std::string_view> tokens,
                           DeclarativeLowering& lowering);

}  // namespace kavrel::semantic::lowering
