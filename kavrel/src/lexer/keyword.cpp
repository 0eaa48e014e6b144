#include "lexer/keyword.hpp"

#include <cstring>

#include "lexer/byte_class.hpp"

namespace kavrel::lexer {

namespace {

using enum TokenKind;

bool equals(const std::uint8_t* text, const char* word, std::uint32_t length) {
  return std::memcmp(text, word, length) == 0;
}

bool all_digits(const std::uint8_t* text, std::uint32_t length) {
  for (std::uint32_t i = 0; i < length; ++i) {
    if (!bytes::is(text[i], bytes::DIGIT)) {
      return false;
    }
  }
  return length > 0;
}

// i<digits>, si<digits>, ui<digits>; the bare prefixes are identifiers.
bool is_int_type(const std::uint8_t* text, std::uint32_t length) {
  if (text[0] == 'i') {
    return all_digits(text + 1, length - 1);
  }
  if ((text[0] == 's' || text[0] == 'u') && length >= 2 && text[1] == 'i') {
    return all_digits(text + 2, length - 2);
  }
  return false;
}

struct Word {
  const char* text;
  TokenKind kind;
};

// Words of one length starting with one byte are few, so a short scan over
// the candidates sharing the first byte decides.
TokenKind match(const std::uint8_t* text, std::uint32_t length, std::initializer_list<Word> words) {
  for (const Word& word : words) {
    if (static_cast<std::uint8_t>(word.text[0]) == text[0] && equals(text, word.text, length)) {
      return word.kind;
    }
  }
  return BareIdentifier;
}

TokenKind classify_word(const std::uint8_t* text, std::uint32_t length) {
  switch (length) {
    case 3:
      return match(text, 3,
                   {{"loc", Loc}, {"mod", Mod}, {"f16", FloatType}, {"f32", FloatType},
                    {"f64", FloatType}, {"f80", FloatType}});
    case 4:
      return match(text, 4, {{"f128", FloatType}, {"bf16", FloatType}, {"tf32", FloatType}});
    case 5:
      return match(text, 5,
                   {{"dense", Dense}, {"index", IndexType}, {"fused", Fused}, {"tuple", Tuple}});
    case 6:
      return match(text, 6,
                   {{"sparse", Sparse}, {"tensor", Tensor}, {"vector", Vector},
                    {"memref", MemRef}, {"f8E3M4", FloatType}, {"f8E4M3", FloatType},
                    {"f8E5M2", FloatType}});
    case 7:
      return match(text, 7,
                   {{"complex", Complex}, {"unknown", Unknown}, {"ceildiv", CeilDiv},
                    {"strided", Strided}});
    case 8:
      return match(text, 8,
                   {{"callsite", CallSite}, {"floordiv", FloorDiv}, {"f4E2M1FN", FloatType},
                    {"f6E2M3FN", FloatType}, {"f6E3M2FN", FloatType}, {"f8E4M3FN", FloatType}});
    case 9:
      return match(text, 9, {{"f8E8M0FNU", FloatType}});
    case 10:
      return match(text, 10,
                   {{"affine_map", AffineMap}, {"affine_set", AffineSet},
                    {"f8E4M3FNUZ", FloatType}, {"f8E5M2FNUZ", FloatType}});
    case 13:
      return match(text, 13, {{"f8E4M3B11FNUZ", FloatType}});
    case 14:
      return match(text, 14, {{"dense_resource", DenseResource}});
    default:
      return BareIdentifier;
  }
}

}  // namespace

TokenKind classify_identifier(const std::uint8_t* text, std::uint32_t length) {
  if (is_int_type(text, length)) {
    return IntType;
  }
  return classify_word(text, length);
}

}  // namespace kavrel::lexer
