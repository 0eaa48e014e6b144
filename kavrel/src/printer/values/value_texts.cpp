#include "printer/values/value_texts.hpp"

#include <optional>
#include <string>

#include "semantic/values/string_literal.hpp"
#include "support/utf8.hpp"

namespace kavrel::printer {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of two upper-case hex digits at `at`, which is what the
// canonical quoting writes; none for anything else.
std::optional<std::uint8_t> upper_hex_pair(std::string_view text, std::size_t at) {
  if (text.size() - at < 2) {
    return std::nullopt;
  }
  std::uint8_t value = 0;
  for (std::size_t i = at; i < at + 2; ++i) {
    const char c = text[i];
    const int digit = is_digit(c) ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (digit < 0) {
      return std::nullopt;
    }
    value = static_cast<std::uint8_t>(value * 16 + digit);
  }
  return value;
}

// Whether a raw byte of the contents would be written as it is.
bool is_plain_byte(std::string_view inner, std::size_t at) {
  const auto byte = static_cast<std::uint8_t>(inner[at]);
  if (byte == '"' || byte < 0x20 || byte == 0x7F) {
    return false;
  }
  // The C1 controls U+0080 to U+009F are escaped byte by byte.
  return !(byte == 0xC2 && at + 1 < inner.size() &&
           static_cast<std::uint8_t>(inner[at + 1]) <= 0x9F &&
           static_cast<std::uint8_t>(inner[at + 1]) >= 0x80);
}

// The length of the escape at `at` (a backslash) when the canonical
// quoting writes it; 0 otherwise.
std::size_t canonical_escape_length(std::string_view inner, std::size_t at) {
  if (at + 1 >= inner.size()) {
    return 0;
  }
  const char next = inner[at + 1];
  if (next == '"' || next == '\\' || next == 'n' || next == 't') {
    return 2;
  }
  const auto byte = upper_hex_pair(inner, at + 1);
  if (!byte) {
    return 0;
  }
  if ((*byte < 0x20 && *byte != '\t' && *byte != '\n') || *byte == 0x7F) {
    return 3;
  }
  // A C1 control: both bytes of its UTF-8 form, each escaped.
  if (*byte == 0xC2 && at + 3 < inner.size() && inner[at + 3] == '\\') {
    const auto second = upper_hex_pair(inner, at + 4);
    if (second && *second >= 0x80 && *second <= 0x9F) {
      return 6;
    }
  }
  return 0;
}

// Whether quoting the bytes the literal decodes to gives the literal back.
bool is_requoted(std::string_view literal) {
  const std::optional<std::string> decoded = semantic::decode_mlir_bytes(literal);
  return decoded && semantic::values::quote_mlir_string(*decoded) == literal;
}

}  // namespace

bool is_bare_identifier(std::string_view text) {
  if (text.empty() || !(is_letter(text.front()) || text.front() == '_')) {
    return false;
  }
  for (const char c : text.substr(1)) {
    if (!(is_letter(c) || is_digit(c) || c == '_' || c == '$' || c == '.')) {
      return false;
    }
  }
  return true;
}

bool is_canonical_string_literal(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') {
    return false;
  }
  const std::string_view inner = literal.substr(1, literal.size() - 2);
  // Escapes of controls stand for whole characters, so the decoded text is
  // UTF-8 exactly when each run of plain bytes between them is.
  std::size_t run_start = 0;
  std::size_t at = 0;
  while (at < inner.size()) {
    if (inner[at] != '\\') {
      if (!is_plain_byte(inner, at)) {
        return false;
      }
      ++at;
      continue;
    }
    const std::size_t length = canonical_escape_length(inner, at);
    if (length == 0) {
      // The escape of a byte above ASCII is canonical when quoting escapes
      // that byte, which depends on the bytes around it: whether they form
      // a character with it.
      const auto byte = upper_hex_pair(inner, at + 1);
      return byte && *byte >= 0x80 && is_requoted(literal);
    }
    if (support::first_invalid_utf8(inner.substr(run_start, at - run_start)).has_value()) {
      return false;
    }
    at += length;
    run_start = at;
  }
  return !support::first_invalid_utf8(inner.substr(run_start)).has_value();
}

PrintStatus write_signed(TextSink& sink, std::int64_t value) {
  if (value >= 0) {
    return sink.write_decimal(static_cast<std::uint64_t>(value));
  }
  // The magnitude of the smallest value does not fit a signed number.
  return print_status(sink.put('-') &&
                      sink.write_decimal(std::uint64_t{0} - static_cast<std::uint64_t>(value)));
}

PrintStatus write_name(TextSink& sink, std::string_view name) {
  if (is_bare_identifier(name)) {
    return sink.write(name);
  }
  return sink.write(semantic::values::quote_mlir_string(name));
}

PrintStatus write_quoted(TextSink& sink, std::string_view text) {
  bool plain = true;
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    plain = plain && byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\';
  }
  if (plain) {
    return print_status(sink.put('"') && sink.write(text) && sink.put('"'));
  }
  return sink.write(semantic::values::quote_mlir_string(text));
}

PrintStatus write_string_literal(TextSink& sink, std::string_view literal) {
  // Lowering keeps literals that decode in the canonical quoting already,
  // so the check nearly always spares the decoding and quoting.
  if (is_canonical_string_literal(literal)) {
    return sink.write(literal);
  }
  const std::optional<std::string> decoded = semantic::decode_mlir_bytes(literal);
  if (!decoded) {
    return sink.write(literal);
  }
  return sink.write(semantic::values::quote_mlir_string(*decoded));
}

}  // namespace kavrel::printer
