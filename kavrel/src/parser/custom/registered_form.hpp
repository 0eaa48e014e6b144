#pragma once
// The hand-over of a bare operation name to the custom forms that the
// parser's dialect registry describes.

#include "parser/grammar/parser.hpp"

namespace kavrel::parser::custom {

// With the current token the bare operation name and `marker` the open
// operation node: if the registry describes a form for the name, parses the
// operation in it and completes the node (DialectOperation, or
// UnparsedCustomOperation after a mismatch). Result: whether the registry
// described the name; when false nothing was consumed or recorded.
grammar::Result<bool> parse_registered_form(grammar::Parser& parser, grammar::Marker marker);

}  // namespace kavrel::parser::custom
