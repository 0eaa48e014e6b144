#pragma once
// MLIR string literals: quoting a text in the one canonical form, and
// decoding a literal. MLIR strings hold bytes, not only UTF-8 text: a byte
// that belongs to no UTF-8 character is quoted as a hex escape, so that
// every literal written is UTF-8 and decodes to the same bytes. Decoding
// the quoted form of any bytes gives them back; decoding also accepts forms
// quoting never writes (lower-case hex digits, hex escapes of printable
// bytes, unescaped inner quotes).

#include <optional>
#include <string>
#include <string_view>

namespace kavrel::semantic {

namespace values {

// The bytes between double quotes, with `"` and `\` escaped by a backslash,
// tab and line feed as `\t` and `\n`, every other control character
// (U+0000 to U+001F, U+007F to U+009F) as one `\XX` escape per byte of its
// UTF-8 form, and every byte that belongs to no well-formed UTF-8 character
// as one `\XX` escape, in upper-case hex. Everything else is copied
// unchanged.
std::string quote_mlir_string(std::string_view text);

// `text` with every byte that belongs to no well-formed UTF-8 character
// written as `\XX` (upper-case hex): UTF-8 text in which a string literal
// reads the same bytes as before. UTF-8 text comes back unchanged.
std::string escape_invalid_utf8(std::string_view text);

}  // namespace values

// The bytes of a literal that spans the whole text, quotes included:
// `\"`, `\\`, `\n`, `\t` and `\` with two hex digits (either case) are
// decoded. None for any other escape or a text without both quotes.
std::optional<std::string> decode_mlir_bytes(std::string_view literal);

// The same when the bytes are UTF-8 text; none when they are not.
std::optional<std::string> decode_mlir_string(std::string_view literal);

}  // namespace kavrel::semantic
