/*
 * Converts between raw bytes and MLIR string literals. Quoting walks the text one UTF-8 character
 * at a time and escapes what cannot stand as written, while decoding jumps from backslash to
 * backslash and copies the runs between them. The strict text decoder is the byte decoder followed
 * by a UTF-8 check of the result.
 */
#include "semantic/values/string_literal.hpp"

#include <algorithm>
#include <cstdint>

#include "semantic/values/text_scan.hpp"
#include "support/utf8.hpp"

namespace kavrel::semantic {
namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// The digits are upper case and there are always two, so byte 0x0A gives `\0A`; the decoder relies
// on exactly two digits to know where the escape ends.
void append_byte_escape(std::string& out, std::uint8_t byte) {
  out.push_back('\\');
  out.push_back(HEX_DIGITS[byte >> 4]);
  out.push_back(HEX_DIGITS[byte & 0xF]);
}

}  // namespace

namespace values {

std::string quote_mlir_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte < 0x80) {
      if (byte == '"' || byte == '\\') {
        out.push_back('\\');
        out.push_back(static_cast<char>(byte));
      } else if (byte == '\t') {
        out += "\\t";
      } else if (byte == '\n') {
        out += "\\n";
      } else if (byte < 0x20 || byte == 0x7F) {
        append_byte_escape(out, byte);
      } else {
        out.push_back(static_cast<char>(byte));
      }
      ++i;
      continue;
    }
    const std::size_t length = support::utf8_sequence_length(text, i);
    // U+0080 to U+009F, the C1 controls, are escaped byte by byte like the
    // bytes that form no character.
    const bool control =
        length == 2 && byte == 0xC2 && static_cast<std::uint8_t>(text[i + 1]) <= 0x9F;
    // A length of zero marks a byte that starts no well-formed character. The max still makes the
    // loop cover that one byte, so the scan advances and resumes at the next byte. A C1 control
    // covers both its bytes: U+0085, stored as C2 85, becomes `\C2\85`.
    if (length == 0 || control) {
      for (std::size_t end = i + std::max<std::size_t>(length, 1); i < end; ++i) {
        append_byte_escape(out, static_cast<std::uint8_t>(text[i]));
      }
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  out.push_back('"');
  return out;
}

std::string escape_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = support::utf8_sequence_length(text, i);
    if (length == 0) {
      append_byte_escape(out, static_cast<std::uint8_t>(text[i]));
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace values

std::optional<std::string> decode_mlir_bytes(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') {
    return std::nullopt;
  }
  const std::string_view inner = literal.substr(1, literal.size() - 2);
  std::string out;
  out.reserve(inner.size());
  // The bytes between escapes are copied as whole runs: long strings hold
  // few escapes or none.
  std::size_t from = 0;
  // `from` is the first byte not yet consumed, and each search starts there. That keeps the second
  // backslash of an escaped backslash from being read as the start of another escape.
  for (std::size_t i = inner.find('\\'); i != std::string_view::npos; i = inner.find('\\', from)) {
    out.append(inner.substr(from, i - from));
    if (i + 1 >= inner.size()) {
      return std::nullopt;
    }
    const char escaped = inner[i + 1];
    from = i + 2;
    switch (escaped) {
      case '"':
      case '\\':
        out.push_back(escaped);
        continue;
      case 'n':
        out.push_back('\n');
        continue;
      case 't':
        out.push_back('\t');
        continue;
      default:
        break;
    }
    const int high = values::hex_digit_value(escaped);
    // Two digits must follow the backslash inside the quotes; an inner text of `\4` ends after one
    // and is refused. For `\C3` the digits 12 and 3 combine to (12 << 4) | 3 = 0xC3.
    if (high < 0 || i + 2 >= inner.size()) {
      return std::nullopt;
    }
    const int low = values::hex_digit_value(inner[i + 2]);
    if (low < 0) {
      return std::nullopt;
    }
    from = i + 3;
    out.push_back(static_cast<char>((high << 4) | low));
  }
  out.append(inner.substr(from));
  return out;
}

std::optional<std::string> decode_mlir_string(std::string_view literal) {
  auto decoded = decode_mlir_bytes(literal);
  // The check has to run on the decoded bytes: `"\FF"` is plain ASCII as written but decodes to a
  // byte that is not UTF-8.
  if (decoded && support::first_invalid_utf8(*decoded).has_value()) {
    return std::nullopt;
  }
  return decoded;
}

}  // namespace kavrel::semantic
