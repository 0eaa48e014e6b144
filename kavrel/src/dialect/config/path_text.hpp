#pragma once
// How file names, import texts and file contents are turned into message text.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/utf8.hpp"

namespace kavrel::dialect::config {

// Offset of the first byte that does not begin a well-formed UTF-8 sequence,
// or none when all of `bytes` is UTF-8: the check every layer shares.
using support::first_invalid_utf8;

// The text of a failed UTF-8 check at `offset`.
std::string utf8_error_text(std::size_t offset);

// `bytes` as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A path as it appears in messages: its native bytes, made UTF-8 lossily.
std::string path_text(const std::filesystem::path& path);

// `text` in double quotes, with quotes, backslashes and non-printable
// characters escaped (\t, \r, \n, \0, \u{hex}) so that it stays one line.
std::string quote_text(std::string_view text);

}  // namespace kavrel::dialect::config
