#pragma once
// The check of call-target attribute names in registry configurations.

#include <string_view>

namespace kavrel::query::parser {

// True for a dotted name whose every segment is non-empty, starts with an
// ASCII letter or '_' and goes on with ASCII letters, digits or '_'.
bool valid_attribute_name(std::string_view name);

}  // namespace kavrel::query::parser
