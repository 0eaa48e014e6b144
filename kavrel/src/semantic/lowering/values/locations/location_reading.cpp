// The pure location reader: no document, no aliases, only leaf forms
// inside call sites and fused locations.

#include "semantic/lowering/values/locations/location_reading.hpp"

#include <charconv>
#include <cstdint>

#include "semantic/lowering/values/locations/location_cuts.hpp"
#include "semantic/lowering/values/locations/location_lowering.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/values/text_scan.hpp"
#include "semantic/values/value_depth.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::values::locations {
namespace {

// A line or column: an optional `+`, then decimal digits that fit 64 bits.
std::optional<std::uint64_t> read_number(std::string_view text) {
  // Blanks are trimmed before the sign is taken off, not after it, so ` +12 ` reads as 12 while `+
  // 12` fails in the digit check.
  text = trim(text);
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  // Past this loop the text is one or more digits, so from_chars can only fail on overflow:
  // 18446744073709551615 is read, 18446744073709551616 is not.
  for (const char c : text) {
    if (!is_ascii_digit(c)) {
      return std::nullopt;
    }
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Whether a location at `level` may hold children, one level further: a
// location may be MAX_VALUE_DEPTH levels deep, its leaves included.
bool room_below(std::size_t level) { return level < MAX_VALUE_DEPTH; }

std::optional<LocationValue> detail_at(std::string_view text, std::size_t level);

// Reads a body that begins with a quote; callers check that first, since split_name takes byte 0
// for the opening quote without looking. The text after the literal decides the form: nothing, a
// position, a child in parentheses, or a remainder.
std::optional<LocationValue> name_at(std::string_view t, std::size_t level) {
  const auto parts = split_name(t);
  if (!parts || is_misplaced_call_site(parts->rest)) {
    return std::nullopt;
  }
  const auto [name, rest] = *parts;
  if (rest.empty()) {
    return LocationValue::Name{std::string(name), nullptr, std::nullopt};
  }
  if (rest.starts_with(':')) {
    return parse_file_line_column(t);
  }
  // Only this form goes a level deeper, so only it needs room; a bare name is accepted on the last
  // level too.
  if (rest.starts_with('(') && rest.ends_with(')') && rest.size() >= 2) {
    if (!room_below(level)) {
      return std::nullopt;
    }
    auto child = detail_at(rest.substr(1, rest.size() - 2), level + 1);
    if (!child) {
      return std::nullopt;
    }
    return LocationValue::Name{std::string(name), std::move(*child), std::nullopt};
  }
  // Text of another shape is kept as the name's remainder instead of failing the reading.
  return LocationValue::Name{std::string(name), nullptr, compact(rest)};
}

std::optional<LocationValue> detail_at(std::string_view text, std::size_t level) {
  const std::string_view t = trim(text);
  if (t == "unknown") {
    return LocationValue::Unknown{};
  }
  if (t.starts_with('"')) {
    return name_at(t, level);
  }
  return parse_file_line_column(t);
}

// `body` must begin with `fused`, which the caller has checked; `level` is that of the fused
// location itself, its members lie one further.
std::optional<LocationValue> fused_at(std::string_view body, std::size_t level) {
  std::string_view rest = body.substr(5);
  std::optional<std::string> metadata;
  if (rest.starts_with('<')) {
    // `close` counts from the byte after `<`. In `<"m">["a"]` it is 3, so the metadata is the 3
    // bytes from offset 1, and the list starts at offset 5, which is `close` + 2. Blank metadata
    // `<>` is refused.
    const auto close = matching_delimiter(rest.substr(1), '<', '>');
    if (!close || trim(rest.substr(1, *close)).empty()) {
      return std::nullopt;
    }
    metadata = std::string(trim(rest.substr(1, *close)));
    rest = rest.substr(*close + 2);
  }
  const auto inner = bracket_inner(trim(rest), '[', ']');
  // The room is demanded before the list is looked at, so even an empty `fused[]` is refused on
  // the last level.
  if (!inner || !room_below(level)) {
    return std::nullopt;
  }
  LocationValue::Fused fused{std::move(metadata), {}};
  if (trim(*inner).empty()) {
    return fused;
  }
  // Members go to detail_at, which knows neither `fused` nor `callsite`, and one unreadable member
  // discards the whole location.
  for (const std::string_view member : split_top_level_commas(*inner)) {
    auto value = detail_at(member, level + 1);
    if (!value) {
      return std::nullopt;
    }
    fused.locations.push_back(std::move(*value));
  }
  return fused;
}

// The caller has checked both ends of `body`: 9 bytes are `callsite(`, and the tenth cut off is
// the closing parenthesis.
std::optional<LocationValue> callsite_at(std::string_view body, std::size_t level) {
  const auto parts = split_call_site(body.substr(9, body.size() - 10));
  if (!parts || !room_below(level)) {
    return std::nullopt;
  }
  auto callee = detail_at(parts->first, level + 1);
  // The caller part is read only after the callee was, so the one test below covers a failure of
  // either.
  auto caller = callee ? detail_at(parts->second, level + 1) : std::nullopt;
  if (!caller) {
    return std::nullopt;
  }
  return LocationValue::CallSite{std::move(*callee), std::move(*caller)};
}

}  // namespace

// The wrapper takes 5 bytes, `loc(` and `)`. The location counts as level + 1: from parse_location
// the body is at 1 and fused members or call-site parts at 2.
std::optional<LocationValue> parse_location_at(std::string_view text, std::size_t level) {
  const std::string_view t = trim(text);
  if (t.size() < 5 || !t.starts_with("loc(") || !t.ends_with(')') || level >= MAX_VALUE_DEPTH) {
    return std::nullopt;
  }
  const std::string_view body = trim(t.substr(4, t.size() - 5));
  if (body == "unknown") {
    return LocationValue::Unknown{};
  }
  // The prefix is decisive: when fused_at refuses the body, it is not tried again as a leaf. The
  // same holds for `callsite(` below.
  if (body.size() >= 5 && body.starts_with("fused")) {
    return fused_at(body, level + 1);
  }
  if (body.size() >= 10 && body.starts_with("callsite(") && body.ends_with(')')) {
    return callsite_at(body, level + 1);
  }
  return detail_at(body, level + 1);
}

std::optional<LocationValue> parse_location(std::string_view text) {
  return parse_location_at(text, 0);
}

// Level 1 is where a body stands inside parse_location, so both entries allow the same depth.
std::optional<LocationValue> parse_location_detail(std::string_view text) {
  return detail_at(text, 1);
}

std::optional<LocationValue> parse_file_line_column(std::string_view text) {
  const std::size_t last = text.rfind(':');
  // A colon at 0 leaves no place for a second one, and `last` - 1 below would wrap around.
  if (last == std::string_view::npos || last == 0) {
    return std::nullopt;
  }
  const std::size_t middle = text.rfind(':', last - 1);
  if (middle == std::string_view::npos) {
    return std::nullopt;
  }
  const auto line = read_number(text.substr(middle + 1, last - middle - 1));
  const auto column = read_number(text.substr(last + 1));
  if (!line || !column) {
    return std::nullopt;
  }
  // Cutting from the right leaves earlier colons in the file: `a:b.mlir:3:7` gives `a:b.mlir`, 3
  // and 7. An empty file, as in `:3:7`, is accepted.
  return LocationValue::FileLineColumn{std::string(trim(text.substr(0, middle))), *line, *column};
}

std::optional<NameParts> split_name(std::string_view text) {
  // Starts past the opening quote. A backslash skips the next byte, so `"a\"b" x` splits into
  // `"a\"b"` and `x`, with both outer quotes kept in the name.
  for (std::size_t at = 1; at < text.size(); ++at) {
    if (text[at] == '\\') {
      ++at;
    } else if (text[at] == '"') {
      return NameParts{text.substr(0, at + 1), trim(text.substr(at + 1))};
    }
  }
  return std::nullopt;
}

bool is_misplaced_call_site(std::string_view rest) { return call_site_keyword_at(rest, 0); }

}  // namespace kavrel::semantic::values::locations
