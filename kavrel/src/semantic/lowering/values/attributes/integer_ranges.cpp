#include "semantic/lowering/values/attributes/integer_ranges.hpp"

#include <algorithm>
#include <bit>
#include <format>
#include <vector>

#include "lexer/dialect_body.hpp"
#include "semantic/lowering/values/attributes/number_forms.hpp"
#include "semantic/lowering/values/types/type_spelling.hpp"
#include "semantic/values/text_scan.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::values::attributes {
namespace {

__extension__ using Wide = unsigned __int128;

// Decimal literals longer than this are not converted to binary, which
// costs the square of their length; only their digit count is judged.
constexpr std::size_t MAX_EXACT_DIGITS = 4096;
// More decimal digits than a 128-bit value may have.
constexpr std::size_t WIDE_DIGITS = 38;

// The size of a literal's absolute value: its bit length, and whether it is
// a power of two (-2^(N-1) is the one negative value of N magnitude bits).
// For a literal too long to convert, the fewest bits it may have, and
// "may be a power of two".
struct Magnitude {
  std::uint64_t bits = 0;
  bool power_of_two = false;
};

std::uint64_t bit_width_of(Wide value) {
  const auto high = static_cast<std::uint64_t>(value >> 64);
  const auto low = static_cast<std::uint64_t>(value);
  return high != 0 ? 64 + static_cast<std::uint64_t>(std::bit_width(high))
                   : static_cast<std::uint64_t>(std::bit_width(low));
}

bool all_zero(std::string_view digits) {
  return digits.find_first_not_of('0') == std::string_view::npos;
}

// Hexadecimal digits without leading zeros.
Magnitude hex_magnitude(std::string_view digits) {
  if (digits.empty()) {
    return {};
  }
  const auto lead = static_cast<unsigned>(hex_digit_value(digits.front()));
  return {4 * (digits.size() - 1) + static_cast<std::uint64_t>(std::bit_width(lead)),
          std::has_single_bit(lead) && all_zero(digits.substr(1))};
}

// Decimal digits without leading zeros, converted to 64-bit limbs (least
// significant first) 19 digits at a time.
Magnitude long_decimal_magnitude(std::string_view digits) {
  std::vector<std::uint64_t> limbs;
  std::size_t at = 0;
  while (at < digits.size()) {
    const std::size_t count = at == 0 ? (digits.size() - 1) % 19 + 1 : 19;
    std::uint64_t chunk = 0;
    std::uint64_t scale = 1;
    for (const char c : digits.substr(at, count)) {
      chunk = chunk * 10 + static_cast<std::uint64_t>(c - '0');
      scale *= 10;
    }
    at += count;
    Wide carry = chunk;
    for (std::uint64_t& limb : limbs) {
      carry += Wide{limb} * scale;
      limb = static_cast<std::uint64_t>(carry);
      carry >>= 64;
    }
    if (carry != 0) {
      limbs.push_back(static_cast<std::uint64_t>(carry));
    }
  }
  bool lower_zero = true;
  for (std::size_t i = 0; i + 1 < limbs.size(); ++i) {
    lower_zero = lower_zero && limbs[i] == 0;
  }
  const std::uint64_t top = limbs.back();
  return {64 * (limbs.size() - 1) + static_cast<std::uint64_t>(std::bit_width(top)),
          lower_zero && std::has_single_bit(top)};
}

// Decimal digits without leading zeros.
Magnitude decimal_magnitude(std::string_view digits) {
  if (digits.empty()) {
    return {};
  }
  if (digits.size() <= WIDE_DIGITS) {
    Wide value = 0;
    for (const char c : digits) {
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    const std::uint64_t bits = bit_width_of(value);
    return {bits, (value & (value - 1)) == 0};
  }
  if (digits.size() <= MAX_EXACT_DIGITS) {
    return long_decimal_magnitude(digits);
  }
  // The fewest bits a number of that many digits has: 10^(D-1) needs more
  // than (D-1) * log2(10) of them, and the factor is taken a little small.
  const Wide fewest = Wide{digits.size() - 1} * 33219280948u / 10000000000u + 1;
  return {static_cast<std::uint64_t>(fewest), true};
}

// The magnitude bits a value of the range may have: N - 1 for a signed
// positive value (and for a negative one, -2^(N-1) aside), N otherwise.
std::uint64_t magnitude_limit(IntegerRange range, bool negative) {
  if (!negative && range.signedness != Signedness::Signed) {
    return range.width;
  }
  return range.width > 0 ? range.width - 1u : 0u;
}

bool is_digit_run(std::string_view text, bool hex) {
  if (text.empty()) {
    return false;
  }
  for (const char c : text) {
    if (hex ? hex_digit_value(c) < 0 : !is_ascii_digit(c)) {
      return false;
    }
  }
  return true;
}

// What ends an element of a dense payload.
bool ends_element(char c) {
  return c == ',' || c == '[' || c == ']' || c == '(' || c == ')' || c == '"' || c == ' ' ||
         c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The spelling of the type a range stands for.
std::string type_name(IntegerRange range) {
  if (range.index) {
    return "index";
  }
  const std::string_view prefix = range.signedness == Signedness::Signed     ? "si"
                                  : range.signedness == Signedness::Unsigned ? "ui"
                                                                             : "i";
  return std::format("{}{}", prefix, range.width);
}

}  // namespace

std::optional<IntegerRange> integer_range(const TypeValue& type) {
  if (type.kind() == TypeValue::Kind::Index) {
    return IntegerRange{64, Signedness::Signed, true};
  }
  if (const auto* integer = type.get_if<TypeValue::Integer>()) {
    return IntegerRange{integer->width, integer->signedness, false};
  }
  return std::nullopt;
}

std::optional<std::string_view> unaliased_suffix(std::string_view type,
                                                 const AliasTable& type_aliases,
                                                 std::uint64_t alias_limit) {
  std::string_view spelling = trim(type);
  for (std::uint64_t followed = 0; spelling.starts_with('!'); ++followed) {
    const AliasDefinition* definition =
        followed < alias_limit ? type_aliases.find(spelling) : nullptr;
    if (definition == nullptr) {
      return std::nullopt;
    }
    spelling = trim(definition->value);
  }
  return spelling;
}

std::optional<IntegerRange> integer_suffix_range(std::string_view type,
                                                 const AliasTable& type_aliases,
                                                 std::uint64_t alias_limit) {
  const auto spelling = unaliased_suffix(type, type_aliases, alias_limit);
  const auto scalar = spelling ? types::scalar_type(*spelling) : std::nullopt;
  return scalar ? integer_range(*scalar) : std::nullopt;
}

bool is_out_of_range(std::string_view literal, IntegerRange range) {
  const auto [negative, number] = split_sign(literal);
  const bool hex = number.starts_with("0x");
  std::string_view digits = hex ? number.substr(2) : number;
  if (!is_digit_run(digits, hex)) {
    return false;
  }
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  const Magnitude magnitude = hex ? hex_magnitude(digits) : decimal_magnitude(digits);
  if (negative && (magnitude.bits == 0 || range.signedness == Signedness::Unsigned)) {
    return true;
  }
  const std::uint64_t limit = magnitude_limit(range, negative);
  const bool lowest =
      negative && range.width > 0 && magnitude.bits == limit + 1 && magnitude.power_of_two;
  return magnitude.bits > limit && !lowest;
}

std::optional<std::string> first_element_refusal(std::string_view payload, IntegerRange range) {
  const std::string_view whole = trim(payload);
  if (whole.starts_with('"') && lexer::string_literal_end(whole, 0) == whole.size()) {
    return std::nullopt;
  }
  std::size_t at = 0;
  while (at < payload.size()) {
    if (payload[at] == '"') {
      const std::size_t end = lexer::string_literal_end(payload, at);
      return invalid_element_message(payload.substr(at, end - at), range);
    }
    if (ends_element(payload[at])) {
      ++at;
      continue;
    }
    const std::size_t start = at;
    if (payload[at] == '-') {
      at = payload.size() - trim_start(payload.substr(at + 1)).size();
    }
    while (at < payload.size() && !ends_element(payload[at])) {
      ++at;
    }
    const std::string_view element = payload.substr(start, at - start);
    if (auto refusal = integer_element_refusal(element, range)) {
      return refusal;
    }
  }
  return std::nullopt;
}

std::optional<std::string> integer_element_refusal(std::string_view element, IntegerRange range) {
  if (element == "true" || element == "false") {
    return range.width == 1 && !range.index
               ? std::nullopt
               : std::optional(invalid_element_message(element, range));
  }
  if (!is_integer_literal(element)) {
    return invalid_element_message(element, range);
  }
  return is_out_of_range(element, range) ? std::optional(out_of_range_message(element, range))
                                         : std::nullopt;
}

std::string out_of_range_message(std::string_view literal, IntegerRange range) {
  return std::format("integer constant `{}` out of range for `{}`", literal, type_name(range));
}

std::string float_value_message(std::string_view literal, IntegerRange range) {
  return std::format("floating point value `{}` not valid for `{}`", literal, type_name(range));
}

std::string invalid_element_message(std::string_view element, IntegerRange range) {
  return std::format("invalid integer element `{}` for `{}`", element, type_name(range));
}

}  // namespace kavrel::semantic::values::attributes
