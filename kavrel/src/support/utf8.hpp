#pragma once
// Strict UTF-8 validation, shared by the JSON reader and the parser.

#include <cstddef>
#include <optional>
#include <string_view>

namespace kavrel::support {

// Offset of the first byte that does not start a well-formed UTF-8 sequence
// (overlong forms, surrogates and code points past U+10FFFF included), or
// nothing when the whole text is UTF-8.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);

}  // namespace kavrel::support
