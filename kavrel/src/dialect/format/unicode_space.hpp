#pragma once
// Text helpers of the format compiler: Unicode white space trimming and the
// quoted debug form used in refusal messages.

#include <string_view>

namespace kavrel::dialect::format {

// `text` without leading and trailing Unicode White_Space characters
// (decoded as UTF-8; bytes that do not decode are kept).
std::string_view trim_unicode_space(std::string_view text);

}  // namespace kavrel::dialect::format
