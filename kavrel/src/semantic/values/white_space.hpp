#pragma once
// White space in the Unicode sense (the White_Space property), which is
// what value spellings are trimmed of.

#include <cstddef>
#include <string_view>

namespace kavrel::semantic::values {

// The length of the white-space character that `text` begins with (1 to 3
// bytes of UTF-8), or 0 when it does not begin with one.
std::size_t white_space_prefix(std::string_view text);
// The same for the character that `text` ends with.
std::size_t white_space_suffix(std::string_view text);

std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

}  // namespace kavrel::semantic::values
