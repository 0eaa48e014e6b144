/*
 * Converts numbers between text and machine types and looks up object members. The integer readers
 * check the spelling for a fraction or exponent before parsing, while the double reader sorts out
 * range failures itself. Lookup goes through as_object, so a value of another kind yields null
 * just as a missing key does.
 */
#include "json/value.hpp"

#include <charconv>
#include <system_error>

namespace kavrel::json {

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return "boolean";
    case Kind::Number:
      return "number";
    case Kind::String:
      return "string";
    case Kind::Array:
      return "array";
    case Kind::Object:
      return "object";
  }
  return "value";
}

Number Number::of(std::int64_t value) { return Number{std::to_string(value)}; }

Number Number::of(std::uint64_t value) { return Number{std::to_string(value)}; }

bool Number::is_integer() const { return text.find_first_of(".eE") == std::string::npos; }

namespace {

// Parses the whole text as T; a partial or out-of-range parse gives nothing.
template <typename T>
std::optional<T> parse_whole(std::string_view text) {
  T value{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc{} || ptr != end) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// "1e2" gives nothing although its value is whole, and "9223372036854775808" is one too large here
// but fits to_uint64.
std::optional<std::int64_t> Number::to_int64() const {
  if (!is_integer()) {
    return std::nullopt;
  }
  return parse_whole<std::int64_t>(text);
}

std::optional<std::uint64_t> Number::to_uint64() const {
  // from_chars for unsigned types refuses a sign, so "-0" is not read as 0.
  if (!is_integer() || text.starts_with('-')) {
    return std::nullopt;
  }
  return parse_whole<std::uint64_t>(text);
}

std::optional<double> Number::to_double() const {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ptr != end) {
    return std::nullopt;
  }
  if (ec == std::errc::result_out_of_range) {
    // Underflow rounds to zero; only an overflowing magnitude has no double.
    auto exponent = text.find_first_of("eE");
    bool negative_exponent =
        exponent != std::string::npos && exponent + 1 < text.size() && text[exponent + 1] == '-';
    if (!negative_exponent) {
      return std::nullopt;
    }
    // On a range error from_chars leaves value unchanged, so the sign comes from the text:
    // "-1e-400" gives -0.0.
    return text.starts_with('-') ? -0.0 : 0.0;
  }
  // Empty text gets this far, since ptr equals end there, and is refused by its error code.
  if (ec != std::errc{}) {
    return std::nullopt;
  }
  return value;
}

const Value* Value::find(std::string_view key) const {
  const Object* members = as_object();
  if (members == nullptr) {
    return nullptr;
  }
  // With duplicate keys the first one written wins. The result points into this object's storage.
  for (const Member& member : *members) {
    if (member.key == key) {
      return &member.value;
    }
  }
  return nullptr;
}

}  // namespace kavrel::json
