// Feeds random spellings to the value decoders: attribute numbers and
// strings, string literals, bracketed lists, symbol paths and the arrow
// split. None may crash or read out of bounds, and the round trips that
// must hold do.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "semantic/values/attributes.hpp"
#include "semantic/values/string_literal.hpp"
#include "semantic/values/symbol_path.hpp"
#include "support/utf8.hpp"

namespace {

using namespace kavrel::semantic;

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void decode_numbers(std::string_view text) {
  const AttributeValue integer = AttributeValue::Integer{std::string(text)};
  const AttributeValue number = AttributeValue::Float{std::string(text)};
  const AttributeValue wide = AttributeValue::WideNumber{SharedBytes(text)};
  const AttributeValue literal = AttributeValue::String{std::string(text)};
  (void)integer.decoded_integer();
  (void)wide.decoded_integer();
  (void)number.decoded_float();
  (void)literal.decoded_string();
  check(!integer.decoded_float().has_value());
}

void split_lists(std::string_view text) {
  for (const auto [open, close] : {std::pair{'[', ']'}, std::pair{'{', '}'}}) {
    if (const auto pieces = split_attribute_elements(text, open, close)) {
      for (const std::string_view piece : *pieces) {
        // Every piece lies inside the text.
        check(piece.data() >= text.data() && piece.data() + piece.size() <= text.data() + text.size());
      }
    }
  }
  const AttributeValue array =
      AttributeValue::Array{{AttributeValue::Boolean{}, AttributeValue::Boolean{}}};
  check(array.child_spellings(text).size() == 2);
  const AttributeValue dictionary =
      AttributeValue::Dictionary{{{"a", AttributeValue::Boolean{}}, {"", AttributeValue::Boolean{}}}};
  check(dictionary.child_spellings(text).size() == 2);
}

void read_strings_and_paths(std::string_view text) {
  if (const auto decoded = decode_mlir_string(text)) {
    // Decoded text is UTF-8, so quoting it and decoding again gives it back.
    check(decode_mlir_string(values::quote_mlir_string(*decoded)) == *decoded);
  }
  // Any UTF-8 text quotes to a literal that decodes back to it.
  const auto back = decode_mlir_string(values::quote_mlir_string(text));
  check(back.has_value() == !kavrel::support::first_invalid_utf8(text).has_value());
  check(!back || *back == text);
  if (const auto path = values::parse_symbol_path(text)) {
    check(!path->empty());
    check(values::parse_symbol_path(values::format_symbol_path(*path, true)) == *path);
  }
  if (const auto parts = values::split_arrow(text)) {
    check(parts->first.size() + parts->second.size() + 2 == text.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  decode_numbers(text);
  split_lists(text);
  read_strings_and_paths(text);
  return 0;
}
