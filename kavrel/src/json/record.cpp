/*
 * Words the errors of typed reading and reads strings, string lists and variant names from the
 * pull reader. The value readers peek first, so a value of the wrong kind is reported at its first
 * byte, by the kind found, before any of it is consumed. The error builders take an offset from
 * the caller, because the reader has often moved past the place at fault by the time an error is
 * known.
 */
#include "json/record.hpp"

#include <format>

namespace kavrel::json {

namespace {

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_names(std::span<const std::string_view> names) {
  if (names.size() == 1) {
    return std::format("`{}`", names[0]);
  }
  if (names.size() == 2) {
    return std::format("`{}` or `{}`", names[0], names[1]);
  }
  // Three names or more end up here; an empty list does too and leaves nothing after "one of ".
  std::string text = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += std::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
  }
  return text;
}

}  // namespace

Error invalid_type(const Reader& reader, std::size_t offset, Kind found,
                   std::string_view expected) {
  return reader.error_at(offset,
                         std::format("invalid type: {}, expected {}", kind_name(found), expected));
}

Error unknown_field(const Reader& reader, std::size_t offset, std::string_view name,
                    std::span<const std::string_view> fields) {
  return reader.error_at(
      offset, std::format("unknown field `{}`, expected {}", name, expected_names(fields)));
}

Error duplicate_field(const Reader& reader, std::size_t offset, std::string_view name) {
  return reader.error_at(offset, std::format("duplicate field `{}`", name));
}

Error missing_field(const Reader& reader, std::size_t offset, std::string_view name) {
  return reader.error_at(offset, std::format("missing field `{}`", name));
}

Error invalid_length(const Reader& reader, std::size_t offset, std::size_t length,
                     std::string_view expected) {
  return reader.error_at(offset, std::format("invalid length {}, expected {}", length, expected));
}

std::expected<std::string, Error> read_string_value(Reader& reader) {
  auto kind = reader.peek();
  if (!kind) {
    return std::unexpected(kind.error());
  }
  if (*kind != Kind::String) {
    // peek has skipped the whitespace, so offset() is the value's first byte.
    return std::unexpected(invalid_type(reader, reader.offset(), *kind, "a string"));
  }
  return reader.read_string();
}

// Only a written null is handled here; a field left out of a record never reaches this reader.
std::expected<std::optional<std::string>, Error> read_optional_string(Reader& reader) {
  auto kind = reader.peek();
  if (!kind) {
    return std::unexpected(kind.error());
  }
  if (*kind == Kind::Null) {
    return reader.read_null().transform([] { return std::optional<std::string>{}; });
  }
  return read_string_value(reader).transform(
      [](std::string value) { return std::optional<std::string>{std::move(value)}; });
}

std::expected<std::vector<std::string>, Error> read_string_list(Reader& reader) {
  // Elements must be strings, null included in the refusal: `["a", null]` fails at the null.
  return read_list<std::string>(reader, read_string_value);
}

std::expected<std::size_t, Error> read_variant(Reader& reader,
                                               std::span<const std::string_view> variants) {
  auto kind = reader.peek();
  if (!kind) {
    return std::unexpected(kind.error());
  }
  // Saved now because read_string moves the reader past the closing quote, and an unknown name is
  // reported at its opening one.
  std::size_t start = reader.offset();
  if (*kind != Kind::String) {
    return std::unexpected(invalid_type(reader, start, *kind, "variant identifier"));
  }
  auto name = reader.read_string();
  if (!name) {
    return std::unexpected(name.error());
  }
  // The match is exact, case included, and the first equal name wins. With the variants `low` and
  // `high`, `"high"` gives 1 and `"High"` is unknown.
  for (std::size_t index = 0; index < variants.size(); ++index) {
    if (variants[index] == *name) {
      return index;
    }
  }
  return std::unexpected(reader.error_at(
      start, std::format("unknown variant `{}`, expected {}", *name, expected_names(variants))));
}

}  // namespace kavrel::json
