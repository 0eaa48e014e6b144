// Unicode white space trimming and the quoted debug form of texts.

#include <array>
#include <cstdint>
#include <format>
#include <optional>
#include <string>

#include "dialect/format/operation_format.hpp"
#include "dialect/format/unicode_space.hpp"

namespace kavrel::dialect::format {
namespace {

// The White_Space code points outside ASCII.
constexpr std::array<char32_t, 18> NON_ASCII_SPACES{0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002,
                                                    0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                                    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F};

// U+3000 is tested here because the table does not hold it; the range 0x09 to 0x0D covers tab
// through carriage return.
bool is_unicode_space(char32_t c) {
  if (c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x3000) {
    return true;
  }
  for (char32_t s : NON_ASCII_SPACES) {
    if (c == s) {
      return true;
    }
  }
  return false;
}

// `length` counts the bytes the sequence takes in the text, 1 to 4, so callers can step over
// exactly one character.
struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// The UTF-8 sequence at the start of `text`, or none when it is malformed,
// overlong, a surrogate or past U+10FFFF.
std::optional<Decoded> decode_first(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  auto lead = static_cast<std::uint8_t>(text[0]);
  if (lead < 0x80) {
    return Decoded{lead, 1};
  }
  // A lead byte from 0x80 to 0xBF is a continuation byte and gets length 0, which the next test
  // refuses along with sequences cut short by the end of the text.
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || text.size() < length) {
    return std::nullopt;
  }
  // The shift leaves the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. For E2 80 89 the value goes from 2 to 0x80 to 0x2009, six bits per continuation byte.
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    auto byte = static_cast<std::uint8_t>(text[i]);
    if ((byte & 0xC0) != 0x80) {
      return std::nullopt;
    }
    value = (value << 6) | (byte & 0x3F);
  }
  // Indexed by length, the smallest value that needs that many bytes. C0 A0 decodes to 0x20, below
  // 0x80, so it is refused as overlong.
  constexpr std::array<char32_t, 5> MIN_VALUE{0, 0, 0x80, 0x800, 0x10000};
  if (value < MIN_VALUE[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return Decoded{value, length};
}

// The UTF-8 sequence that ends `text`.
std::optional<Decoded> decode_last(std::string_view text) {
  // Steps back over continuation bytes to a possible lead, at most four bytes, the longest
  // sequence.
  std::size_t start = text.size();
  for (std::size_t n = 0; n < 4 && start > 0; ++n) {
    --start;
    if ((static_cast<std::uint8_t>(text[start]) & 0xC0) != 0x80) {
      break;
    }
  }
  std::optional<Decoded> decoded = decode_first(text.substr(start));
  // The sequence must reach the very end. For "a" followed by a stray 0x80, decoding gives the one
  // byte of "a" where two remain, so the result is none.
  if (!decoded || start + decoded->length != text.size()) {
    return std::nullopt;
  }
  return decoded;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  while (true) {
    // Empty text decodes to none, which ends both loops when everything was white space. The
    // result is a view into the caller's buffer.
    std::optional<Decoded> first = decode_first(text);
    if (!first || !is_unicode_space(first->code_point)) {
      break;
    }
    text.remove_prefix(first->length);
  }
  while (true) {
    std::optional<Decoded> last = decode_last(text);
    if (!last || !is_unicode_space(last->code_point)) {
      break;
    }
    text.remove_suffix(last->length);
  }
  return text;
}

// Quotes like a Rust string's Debug form: \t \r \n \\ \" \0 by name, other
// control characters as \u{hex}; bytes that are not UTF-8 as \xHH.
std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    std::optional<Decoded> decoded = decode_first(text);
    if (!decoded) {
      // Consumes a single byte, so decoding resumes at the next one and valid text after a bad
      // byte is still shown as is.
      out += std::format("\\x{:02x}", static_cast<std::uint8_t>(text[0]));
      text.remove_prefix(1);
      continue;
    }
    char32_t c = decoded->code_point;
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          out += std::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          out.append(text.substr(0, decoded->length));
        }
    }
    text.remove_prefix(decoded->length);
  }
  out += '"';
  return out;
}

}  // namespace kavrel::dialect::format
