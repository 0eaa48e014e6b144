/*
 * Makes message text out of bytes that may not be UTF-8: one route only replaces ill-formed
 * sequences, the other also adds quotes and escapes. Both step through the input with the same
 * decoder, which tells them how many bytes to consume and whether those bytes form a character.
 * That length is at least one even for bad input, so both loops end, and neither route has a
 * failure to report.
 */
#include "dialect/config/path_text.hpp"

#include <cstdint>
#include <format>

namespace kavrel::dialect::config {
namespace {

// The sequence at one position: a well-formed character, or the maximal
// ill-formed prefix (at least one byte) that lossy conversion replaces once,
// as the Unicode recommendation for U+FFFD substitution has it.
struct Decoded {
  std::size_t length = 0;
  bool valid = false;
  char32_t code_point = 0;
};

// `pos` must be below `bytes.size()`, because the lead byte is read without a bounds check; the
// bytes after it are checked one by one.
Decoded decode_at(std::string_view bytes, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) {
    return {.length = 1, .valid = true, .code_point = lead};
  }
  std::size_t need = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0Fu;
    // Only the second byte has a narrowed range. After E0, values below A0 would be overlong
    // forms; after ED, values above 9F would encode surrogates.
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07u;
    // F0 needs at least 90 to rule out overlong forms, and F4 at most 8F to stay within U+10FFFF.
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    // Stray continuation bytes, C0, C1 and F5 to FF cannot start a character, so each is consumed
    // alone.
    return {.length = 1, .valid = false};
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (pos + i >= bytes.size()) {
      // Input cut short counts as one unit: E2 82 at the end gives length 2 and a single
      // replacement.
      return {.length = i, .valid = false};
    }
    const std::uint8_t next = byte(pos + i);
    const std::uint8_t lo = i == 1 ? low : 0x80;
    const std::uint8_t hi = i == 1 ? high : 0xBF;
    if (next < lo || next > hi) {
      // The offending byte is left out of the length and decoded afresh: E2 41 gives one
      // replacement, then "A".
      return {.length = i, .valid = false};
    }
    cp = (cp << 6) | (next & 0x3Fu);
  }
  // The loop leaves `i` at `need + 1`, the whole length. E2 82 AC goes from 2 to 0x82 to 0x20AC,
  // with length 3.
  return {.length = i, .valid = true, .code_point = cp};
}

// Characters that would break a one-line message or hide in it: controls,
// line and paragraph separators and the invisible format characters.
bool printable(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
    return false;
  }
  if (cp == 0xAD || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) {
    return false;
  }
  if ((cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
      (cp >= 0x2060 && cp <= 0x2064)) {
    return false;
  }
  return true;
}

}  // namespace

std::string utf8_error_text(std::size_t offset) {
  return std::format("invalid UTF-8 at byte offset {}", offset);
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded d = decode_at(bytes, pos);
    if (d.valid) {
      out.append(bytes.substr(pos, d.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    pos += d.length;
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string quote_text(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode_at(text, pos);
    const std::string_view character = text.substr(pos, d.length);
    // Advanced before the branches below, since several of them `continue`.
    pos += d.length;
    if (!d.valid) {
      out.append("\xEF\xBF\xBD");
      continue;
    }
    switch (d.code_point) {
      case U'"':
        out.append("\\\"");
        continue;
      case U'\\':
        out.append("\\\\");
        continue;
      case U'\t':
        out.append("\\t");
        continue;
      case U'\r':
        out.append("\\r");
        continue;
      case U'\n':
        out.append("\\n");
        continue;
      case U'\0':
        out.append("\\0");
        continue;
      default:
        break;
    }
    if (printable(d.code_point)) {
      out.append(character);
    } else {
      out.append(std::format("\\u{{{:x}}}", static_cast<std::uint32_t>(d.code_point)));
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace kavrel::dialect::config
