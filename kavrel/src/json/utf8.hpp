#pragma once
// UTF-8 encoding for the JSON reader.

#include <cstdint>
#include <string>

namespace kavrel::json {

// Appends the UTF-8 encoding of a scalar value (not a surrogate, at most U+10FFFF).
void append_utf8(std::string& out, std::uint32_t code_point);

}  // namespace kavrel::json
