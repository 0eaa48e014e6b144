#pragma once
// MLIR string literals: quoting a text in the one canonical form, and
// decoding a literal. Decoding the quoted form of any text gives the text
// back; decoding also accepts forms quoting never writes (lower-case hex
// digits, hex escapes of printable bytes, unescaped inner quotes).

#include <optional>
#include <string>
#include <string_view>

namespace kavrel::semantic {

namespace values {

// The text between double quotes, with `"` and `\` escaped by a backslash,
// tab and line feed as `\t` and `\n`, and every other control character
// (U+0000 to U+001F, U+007F to U+009F) as one `\XX` escape per byte of its
// UTF-8 form, in upper-case hex. Everything else is copied unchanged.
std::string quote_mlir_string(std::string_view text);

}  // namespace values

// The contents of a literal that spans the whole text, quotes included:
// `\"`, `\\`, `\n`, `\t` and `\` with two hex digits (either case) are
// decoded. None for any other escape, a text without both quotes, or
// contents that are not UTF-8.
std::optional<std::string> decode_mlir_string(std::string_view literal);

}  // namespace kavrel::semantic
