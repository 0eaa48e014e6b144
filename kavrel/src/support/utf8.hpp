#pragma once
// Strict UTF-8 validation, shared by the JSON reader and the parser.

#include <cstddef>
#include <optional>
#include <string_view>

namespace kavrel::support {

// The length of the well-formed UTF-8 sequence that starts at `text[at]`
// (1 for an ASCII byte), or 0 when none starts there. `at` lies inside the
// text.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// Offset of the first byte that does not start a well-formed UTF-8 sequence
// (overlong forms, surrogates and code points past U+10FFFF included), or
// nothing when the whole text is UTF-8.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);

// The number of characters of two to four bytes in `text`, or nothing when
// it is not UTF-8.
std::optional<std::size_t> count_multibyte_utf8(std::string_view text);

}  // namespace kavrel::support
