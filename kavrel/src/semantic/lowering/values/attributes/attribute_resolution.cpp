// Reading an attribute spelling without a document: the first problem
// ends the reading with its message.

#include <algorithm>
#include <format>
#include <string>
#include <utility>

#include "parser/grammar/types/type_tokens.hpp"
#include "semantic/lowering/values/attributes/attribute_lowering.hpp"
#include "semantic/lowering/values/attributes/attribute_spelling.hpp"
#include "semantic/lowering/values/attributes/dense_array.hpp"
#include "semantic/lowering/values/attributes/elements_shape.hpp"
#include "semantic/lowering/values/attributes/integer_ranges.hpp"
#include "semantic/lowering/values/attributes/number_forms.hpp"
#include "semantic/lowering/values/locations/location_reading.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/lowering/values/types/type_lowering.hpp"
#include "semantic/values/string_literal.hpp"
#include "semantic/values/symbol_path.hpp"
#include "semantic/values/value_depth.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::values::attributes {
namespace {

using Result = std::expected<AttributeValue, std::string>;

// The trimmed text after the `>` that closes the payload of an elements
// literal.
std::string_view after_payload(std::string_view spelling, const ElementsForm& form,
                               std::string_view payload) {
  return trim(spelling.substr(form.keyword.size() + 2 + payload.size()));
}

// `!name` without a `.` or `<`: a type alias, as the type reading takes it.
bool is_alias_name(std::string_view type) {
  return type.starts_with('!') && type.find_first_of(".<") == std::string_view::npos;
}

struct Resolver {
  const AliasTable& type_aliases;
  const AliasTable& attribute_aliases;
  AliasExpansionState& state;

  Result attribute(std::string_view spelling) const {
    return resolve_attribute(spelling, type_aliases, attribute_aliases, state);
  }

  Result alias(std::string_view name) const {
    if (type_aliases.find_twin('!', name) != nullptr) {
      return std::unexpected(std::format("alias `{}` has type kind, expected attribute", name));
    }
    const AliasDefinition* definition = attribute_aliases.find(name);
    if (definition == nullptr) {
      return std::unexpected(std::format("unresolved attribute alias `{}`", name));
    }
    if (auto entered = state.enter(name, "attribute", definition->value.size()); !entered) {
      return std::unexpected(std::move(entered.error()));
    }
    Result value = attribute(definition->value);
    state.exit(name);
    return value;
  }

  Result array(std::string_view inner) const {
    AttributeValue::Array array;
    for (const std::string_view piece : split_types(inner)) {
      Result element = attribute(piece);
      if (!element) {
        return element;
      }
      array.elements.push_back(std::move(*element));
    }
    return array;
  }

  Result dictionary(std::string_view inner) const {
    AttributeValue::Dictionary dictionary;
    for (const std::string_view entry_text : split_dictionary_entries(inner)) {
      DictionaryEntryText entry = split_dictionary_entry(entry_text);
      Result value = attribute(entry.value.value_or("unit"));
      if (!value) {
        return value;
      }
      dictionary.entries.push_back({std::move(entry.key), std::move(*value)});
    }
    sort_entries(dictionary.entries);
    return dictionary;
  }

  Result elements(std::string_view spelling, const ElementsForm& form) const {
    const auto payload = elements_payload(spelling, form);
    if (!payload) {
      return std::unexpected(std::format("malformed {} payload", form.keyword));
    }
    const std::string_view rest = after_payload(spelling, form, *payload);
    const auto malformed_suffix = [&] {
      return std::unexpected(std::format("malformed {} payload suffix", form.keyword));
    };
    if (!rest.starts_with(':')) {
      return malformed_suffix();
    }
    std::string_view suffix = trim(rest.substr(1));
    if (suffix.empty()) {
      return malformed_suffix();
    }
    // The type may be named by an alias of the file (`dense<1> : !t`), which
    // stands for its type in every check of the payload.
    const auto type = types::resolve_type(suffix, type_aliases, attribute_aliases, state);
    if (!type) {
      // An alias that is not defined, or that cannot be expanded, is named
      // as the type reading names it.
      if (state.limit_exceeded() || is_alias_name(suffix)) {
        return std::unexpected(type.error());
      }
      return malformed_suffix();
    }
    // Messages name the type, not the alias standing for it.
    suffix = unaliased_suffix(suffix, type_aliases, state.limit()).value_or(suffix);
    if (auto refusal = form.kind == ElementsKind::DenseResource ? resource_type_refusal(*type)
                                                                : elements_type_refusal(*type)) {
      return std::unexpected(std::move(*refusal));
    }
    const parser::GrammarLimits* limits = state.caches != nullptr && state.caches->parser_limits
                                              ? &*state.caches->parser_limits
                                              : nullptr;
    if (form.kind == ElementsKind::Dense) {
      if (auto refusal = hex_payload_refusal(*payload, *type, suffix, limits)) {
        return std::unexpected(std::move(*refusal));
      }
      if (auto refusal = dense_literal_refusal(*payload, *type, suffix, limits)) {
        return std::unexpected(std::move(*refusal));
      }
    }
    if (form.kind == ElementsKind::Sparse) {
      if (auto refusal = sparse_literal_refusal(*payload, *type, suffix, limits)) {
        return std::unexpected(std::move(*refusal));
      }
    }
    return AttributeValue::ElementsLiteral{form.kind, SharedBytes(spelling)};
  }

  // What MLIR makes of the type after a number's `:`: an integer type or
  // `index`, a float type, another type (which holds no number), or a
  // spelling not known here (an alias that is not defined).
  enum class NumberType : std::uint8_t { Integer, Float, Other, Unknown };

  NumberType number_type(std::string_view type) const {
    std::string_view spelling = trim(type);
    for (std::uint64_t followed = 0;
         spelling.starts_with('!') && spelling.find_first_of(".<") == std::string_view::npos;
         ++followed) {
      const AliasDefinition* definition =
          followed < state.limit() ? type_aliases.find(spelling) : nullptr;
      if (definition == nullptr) {
        return NumberType::Unknown;
      }
      spelling = trim(definition->value);
    }
    if (const auto scalar = types::scalar_type(spelling)) {
      return scalar->kind() == TypeValue::Kind::Float ? NumberType::Float : NumberType::Integer;
    }
    // A type that names an alias inside it (`tensor<2x!e>`) holds what the
    // alias stands for.
    const auto resolved = types::resolve_type(spelling, type_aliases, attribute_aliases, state);
    // A type nested past the parser's type nesting limit was refused for
    // it; that refusal is the one finding, not the number's type.
    const bool read = resolved && resolved->kind() != TypeValue::Kind::Invalid &&
                      nesting_depth(*resolved) <= parser::grammar::types::TYPE_NESTING_LIMIT;
    return read ? NumberType::Other : NumberType::Unknown;
  }

  // The refusal of an integer literal whose type holds no integer: a float
  // type reads only a hexadecimal bit pattern, and a type that holds no
  // number reads none.
  std::optional<std::string> integer_type_refusal(std::string_view literal,
                                                  std::optional<std::string_view> type) const {
    if (!type || number_range(type)) {
      return std::nullopt;
    }
    switch (number_type(*type)) {
      case NumberType::Float:
        if (split_sign(literal).digits.starts_with("0x")) {
          return std::nullopt;
        }
        return std::string("unexpected decimal integer literal for a floating point value");
      case NumberType::Other:
        return std::string("integer literal not valid for specified type");
      default:
        return std::nullopt;
    }
  }

  // The refusal of hexadecimal digits whose float type (also behind a
  // chain of type aliases) does not take them: MLIR reads them as the
  // type's bits, so they fit its width and have no `-`.
  std::optional<std::string> hex_float_refusal(std::string_view literal,
                                               std::optional<std::string_view> type) const {
    const auto [negative, digits] = split_sign(literal);
    if (!type || !digits.starts_with("0x") || !is_integer_literal(literal)) {
      return std::nullopt;
    }
    const auto spelling = unaliased_suffix(*type, type_aliases, state.limit());
    const auto scalar = spelling ? types::scalar_type(*spelling) : std::nullopt;
    const auto* real = scalar ? scalar->get_if<TypeValue::Float>() : nullptr;
    const auto width = real != nullptr ? float_type_width(real->name) : std::nullopt;
    if (!width) {
      return std::nullopt;
    }
    if (negative) {
      return std::string("hexadecimal float literal should not have a leading minus");
    }
    if (hex_active_bits(digits.substr(2)) > *width) {
      return std::string("hexadecimal float constant out of range for type");
    }
    return std::nullopt;
  }

  // What the type after a number's `:` holds when it is an integer type;
  // a number without a type stands for a 64-bit integer.
  std::optional<IntegerRange> number_range(std::optional<std::string_view> type) const {
    return type ? integer_suffix_range(*type, type_aliases, state.limit())
                : std::optional<IntegerRange>(UNTYPED_INTEGER_RANGE);
  }

  // The refusal of an integer literal that the type after its `:` does not
  // hold.
  std::optional<std::string> literal_out_of_range(std::string_view literal,
                                                  std::optional<std::string_view> type) const {
    const auto range = number_range(type);
    if (range && is_out_of_range(literal, *range)) {
      return out_of_range_message(literal, *range);
    }
    return std::nullopt;
  }

  // The refusal of a number read as a float: one of an integer type must be
  // an integer literal that the type holds (digits too many for a 128-bit
  // integer read here too); MLIR reads no float literal as an integer.
  std::optional<std::string> float_refusal(std::string_view literal,
                                           std::optional<std::string_view> type) const {
    const auto range = number_range(type);
    if (!range) {
      if (is_integer_literal(literal)) {
        return integer_type_refusal(literal, type);
      }
      return type && number_type(*type) == NumberType::Other
                 ? std::optional<std::string>("floating point value not valid for specified type")
                 : std::nullopt;
    }
    if (!is_integer_literal(literal)) {
      return type ? std::optional(float_value_message(literal, *range)) : std::nullopt;
    }
    return is_out_of_range(literal, *range) ? std::optional(out_of_range_message(literal, *range))
                                            : std::nullopt;
  }
};

Result symbol(std::string_view spelling) {
  auto components = parse_symbol_path(spelling);
  if (!components) {
    return std::unexpected(std::format("malformed symbol reference `{}`", spelling));
  }
  return AttributeValue::Symbol{std::move(*components)};
}

// Whether `rest` is empty or the `: type` a dialect attribute may carry.
// The type is kept as written with the attribute; it may name a type alias
// of the file (`#d<"x"> : !t`).
bool is_empty_or_type_suffix(std::string_view rest, const Resolver& resolver) {
  if (rest.empty()) {
    return true;
  }
  if (!rest.starts_with(':')) {
    return false;
  }
  return types::resolve_type(trim(rest.substr(1)), resolver.type_aliases,
                             resolver.attribute_aliases, resolver.state)
      .has_value();
}

Result opaque(std::string_view spelling, const Resolver& resolver) {
  if (spelling.find('<') != std::string_view::npos) {
    const auto end = dialect_value_end(spelling);
    if (!end) {
      return std::unexpected(std::format("malformed opaque attribute `{}`", spelling));
    }
    if (!is_empty_or_type_suffix(trim(spelling.substr(*end)), resolver)) {
      return std::unexpected(std::format("trailing garbage after opaque attribute `{}`", spelling));
    }
  }
  return AttributeValue::Opaque{SharedBytes(spelling)};
}

// Whether removing the blanks of `t` joins two characters into a token
// that reads differently (`- >` into the arrow `->`, `/ /` into a comment,
// `< =` and `> =` into comparisons). A number keeps its text without
// blanks, and that text must read as the same number again.
bool compaction_joins_tokens(std::string_view t) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    const std::size_t blank = white_space_prefix(t.substr(i));
    if (blank == 0 || i == 0) {
      continue;
    }
    std::size_t after = i + blank;
    while (after < t.size() && white_space_prefix(t.substr(after)) != 0) {
      after += white_space_prefix(t.substr(after));
    }
    if (after < t.size()) {
      const char left = t[i - 1];
      const char right = t[after];
      if ((left == '-' && right == '>') || (left == '/' && right == '/') ||
          ((left == '<' || left == '>' || left == '=') && right == '=')) {
        return true;
      }
    }
    i = after - 1;
  }
  return false;
}

// A wide number keeps its text as written, but for the white space after
// its `-`: `- 0x80 : i8` is the number `-0x80 : i8` is.
SharedBytes wide_number_text(std::string_view t) {
  if (!t.starts_with('-') || white_space_prefix(t.substr(1)) == 0) {
    return SharedBytes(t);
  }
  std::string text = "-";
  text += trim_start(t.substr(1));
  return SharedBytes(text);
}

// Numbers, dialect attributes and what no form accepts (the forms after
// type resolution).
Result number_or_opaque(std::string_view t, const Resolver& resolver) {
  const AliasExpansionState& state = resolver.state;
  const std::size_t colon = t.find(':');
  const std::string_view head = trim(t.substr(0, colon));
  const auto type = colon == std::string_view::npos
                        ? std::nullopt
                        : std::optional<std::string_view>(t.substr(colon + 1));
  const bool keeps_reading = !compaction_joins_tokens(t);
  if (keeps_reading && is_decimal_i128(head)) {
    if (auto refusal = resolver.literal_out_of_range(head, type)) {
      return std::unexpected(std::move(*refusal));
    }
    if (auto refusal = resolver.integer_type_refusal(head, type)) {
      return std::unexpected(std::move(*refusal));
    }
    return AttributeValue::Integer{compact(t)};
  }
  // A number's form is judged by the type its alias stands for (`0x1 : !t`
  // with `!t = i32` is a hexadecimal integer); the number keeps the alias as
  // written.
  std::string unaliased;
  std::string_view form = t;
  if (type && trim(*type).starts_with('!')) {
    if (const auto named = unaliased_suffix(*type, resolver.type_aliases, state.limit())) {
      unaliased = std::format("{} : {}", head, *named);
      form = unaliased;
    }
  }
  if (is_valid_wide_number(form)) {
    if (auto refusal = resolver.literal_out_of_range(head, type)) {
      return std::unexpected(std::move(*refusal));
    }
    return AttributeValue::WideNumber{wide_number_text(t)};
  }
  if (keeps_reading && (is_valid_hex_float_attribute(form) || is_decimal_float(head))) {
    if (auto refusal = resolver.float_refusal(head, type)) {
      return std::unexpected(std::move(*refusal));
    }
    return AttributeValue::Float{compact(t)};
  }
  if (auto refusal = keeps_reading ? resolver.hex_float_refusal(head, type) : std::nullopt) {
    return std::unexpected(std::move(*refusal));
  }
  // A hexadecimal integer whose type holds no integer (`0x1F :
  // tensor<2xi32>`) is refused for its type, as the decimal one is.
  if (keeps_reading && !head.empty() && is_integer_literal(head)) {
    if (auto refusal = resolver.integer_type_refusal(head, type)) {
      return std::unexpected(std::move(*refusal));
    }
  }
  if (t.empty() || !t.starts_with('#')) {
    return std::unexpected(std::format("unsupported or malformed attribute `{}`", t));
  }
  return opaque(t, resolver);
}

}  // namespace

void sort_entries(std::vector<DictionaryEntry>& entries) {
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const DictionaryEntry& a, const DictionaryEntry& b) { return a.name < b.name; });
}

std::optional<ElementsForm> elements_form(std::string_view spelling) {
  if (spelling.starts_with("dense_resource<")) {
    return ElementsForm{"dense_resource", ElementsKind::DenseResource};
  }
  if (spelling.starts_with("dense<")) {
    return ElementsForm{"dense", ElementsKind::Dense};
  }
  if (spelling.starts_with("sparse<")) {
    return ElementsForm{"sparse", ElementsKind::Sparse};
  }
  return std::nullopt;
}

std::optional<std::string_view> elements_payload(std::string_view spelling,
                                                 const ElementsForm& form) {
  const std::string_view inside = spelling.substr(form.keyword.size() + 1);
  const auto close = matching_delimiter(inside, '<', '>');
  if (!close) {
    return std::nullopt;
  }
  return inside.substr(0, *close);
}

std::optional<std::string_view> after_elements_payload(std::string_view spelling,
                                                       const ElementsForm& form) {
  const auto payload = elements_payload(spelling, form);
  if (!payload) {
    return std::nullopt;
  }
  return after_payload(spelling, form, *payload);
}

std::optional<std::string_view> elements_literal_type(std::string_view spelling) {
  const std::string_view literal = trim(spelling);
  const auto form = elements_form(literal);
  const auto rest = form ? after_elements_payload(literal, *form) : std::nullopt;
  if (!rest || !rest->starts_with(':')) {
    return std::nullopt;
  }
  const std::string_view type = trim(rest->substr(1));
  return type.empty() ? std::nullopt : std::optional<std::string_view>(type);
}

// Whether a literal is its own canonical form: quotes around printable
// ASCII without `"` or `\`, which decoding and quoting give back unchanged.
bool is_plain_literal(std::string_view spelling) {
  if (spelling.size() < 2 || !spelling.ends_with('"')) {
    return false;
  }
  for (const char c : spelling.substr(1, spelling.size() - 2)) {
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
      return false;
    }
  }
  return true;
}

AttributeValue string_attribute(std::string_view spelling) {
  if (is_plain_literal(spelling)) {
    return AttributeValue::String{std::string(spelling)};
  }
  // MLIR strings hold bytes: `"caf\E9"` is kept, not refused for not
  // decoding to UTF-8 text.
  if (auto decoded = decode_mlir_bytes(spelling)) {
    return AttributeValue::String{quote_mlir_string(*decoded)};
  }
  return AttributeValue::String{std::string(spelling)};
}

std::expected<AttributeValue, std::string> resolve_attribute(std::string_view spelling,
                                                             const AliasTable& type_aliases,
                                                             const AliasTable& attribute_aliases,
                                                             AliasExpansionState& state) {
  const NestingLevel level(state);
  if (!level.entered()) {
    return std::unexpected(std::string(state.refusal_message()));
  }
  auto value = resolve_attribute_in_level(spelling, type_aliases, attribute_aliases, state);
  if (value && !fits_level(state, *value)) {
    return std::unexpected(std::string(VALUE_TOO_DEEP_MESSAGE));
  }
  return value;
}

std::expected<AttributeValue, std::string> resolve_attribute_in_level(
    std::string_view spelling, const AliasTable& type_aliases, const AliasTable& attribute_aliases,
    AliasExpansionState& state) {
  const Resolver resolver{type_aliases, attribute_aliases, state};
  const std::string_view t = trim(spelling);
  if (t == "true" || t == "false") {
    return AttributeValue::Boolean{t == "true"};
  }
  if (t == "unit") {
    return AttributeValue::Opaque{SharedBytes(t)};
  }
  if (const auto form = elements_form(t)) {
    return resolver.elements(t, *form);
  }
  if (const auto inner = dense_array_inner(t)) {
    if (dense_array_past_parser_limit(*inner, state)) {
      return AttributeValue::Opaque{SharedBytes(t)};
    }
    auto array = parse_dense_array(*inner, type_aliases, attribute_aliases, state);
    if (!array) {
      return std::unexpected(std::move(array.error()));
    }
    return AttributeValue::DenseArray{std::move(array->element_type), std::move(array->elements)};
  }
  if (t.starts_with('"')) {
    return string_attribute(t);
  }
  if (t.starts_with('#') && t.find_first_of("<.") == std::string_view::npos) {
    return resolver.alias(t);
  }
  if (t.starts_with('@')) {
    return symbol(t);
  }
  if (const auto inner = bracket_inner(t, '[', ']')) {
    return resolver.array(*inner);
  }
  if (const auto inner = bracket_inner(t, '{', '}')) {
    return resolver.dictionary(*inner);
  }
  if (t.starts_with("loc(")) {
    auto location = locations::parse_location_at(t, state.level());
    if (!location) {
      return std::unexpected("invalid semantic location");
    }
    return AttributeValue::Location{std::move(*location)};
  }
  if (auto type = types::resolve_type(t, type_aliases, attribute_aliases, state)) {
    return AttributeValue::Type{std::move(*type)};
  }
  return number_or_opaque(t, resolver);
}

}  // namespace kavrel::semantic::values::attributes
