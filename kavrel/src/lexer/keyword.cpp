#include "lexer/keyword.hpp"

#include <iterator>
#include <string_view>

#include "lexer/byte_class.hpp"

namespace kavrel::lexer {

namespace {

using enum TokenKind;

// Words are at most fourteen bytes: a loop beats a library call.
bool equals(const std::uint8_t* text, const char* word, std::uint32_t length) {
  for (std::uint32_t i = 0; i < length; ++i) {
    if (text[i] != static_cast<std::uint8_t>(word[i])) {
      return false;
    }
  }
  return true;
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
  std::string_view text;
  TokenKind kind;
};

constexpr Word WORDS[] = {
    {"loc", Loc}, {"mod", Mod}, {"f16", FloatType}, {"f32", FloatType}, {"f64", FloatType},
    {"f80", FloatType}, {"f128", FloatType}, {"bf16", FloatType}, {"tf32", FloatType},
    {"dense", Dense}, {"index", IndexType}, {"fused", Fused}, {"tuple", Tuple},
    {"sparse", Sparse}, {"tensor", Tensor}, {"vector", Vector}, {"memref", MemRef},
    {"f8E3M4", FloatType}, {"f8E4M3", FloatType}, {"f8E5M2", FloatType},
    {"complex", Complex}, {"unknown", Unknown}, {"ceildiv", CeilDiv}, {"strided", Strided},
    {"callsite", CallSite}, {"floordiv", FloorDiv}, {"f4E2M1FN", FloatType},
    {"f6E2M3FN", FloatType}, {"f6E3M2FN", FloatType}, {"f8E4M3FN", FloatType},
    {"f8E8M0FNU", FloatType}, {"affine_map", AffineMap}, {"affine_set", AffineSet},
    {"f8E4M3FNUZ", FloatType}, {"f8E5M2FNUZ", FloatType}, {"f8E4M3B11FNUZ", FloatType},
    {"dense_resource", DenseResource},
};

constexpr std::size_t SHORTEST = 3;
constexpr std::size_t LONGEST = 14;
constexpr unsigned SLOT_BITS = 7;

// A hash of the length and four bytes that tell every word above apart from
// the others: the first two, the fourth (the last of a three-byte word) and
// the last. Words are then recognised with one table slot and one comparison
// instead of a jump on the length and a scan of the candidates.
constexpr std::uint32_t key(const std::uint8_t* text, std::size_t length) {
  const std::size_t fourth = length > 3 ? 3 : length - 1;
  return static_cast<std::uint32_t>(text[0]) | static_cast<std::uint32_t>(text[1]) << 8 |
         static_cast<std::uint32_t>(text[fourth]) << 16 |
         static_cast<std::uint32_t>(text[length - 1]) << 24;
}

constexpr std::uint32_t slot(std::uint32_t key, std::size_t length, std::uint32_t multiplier) {
  return ((key ^ static_cast<std::uint32_t>(length)) * multiplier) >> (32 - SLOT_BITS);
}

constexpr std::uint32_t word_key(std::string_view word) {
  std::uint8_t bytes[LONGEST]{};
  for (std::size_t i = 0; i < word.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(word[i]);
  }
  return key(bytes, word.size());
}

struct Table {
  std::uint32_t multiplier = 0;
  // Index into WORDS plus one; 0 for an empty slot.
  std::uint8_t slots[std::size_t{1} << SLOT_BITS]{};
};

// The first odd multiplier that puts every word in a slot of its own.
constexpr Table build_table() {
  for (std::uint32_t multiplier = 0x9E3779B1u;; multiplier += 2) {
    Table table{.multiplier = multiplier};
    bool distinct = true;
    for (std::size_t i = 0; i < std::size(WORDS) && distinct; ++i) {
      const std::uint32_t at = slot(word_key(WORDS[i].text), WORDS[i].text.size(), multiplier);
      distinct = table.slots[at] == 0;
      table.slots[at] = static_cast<std::uint8_t>(i + 1);
    }
    if (distinct) {
      return table;
    }
  }
}

constexpr Table TABLE = build_table();

TokenKind classify_word(const std::uint8_t* text, std::uint32_t length) {
  if (length < SHORTEST || length > LONGEST) {
    return BareIdentifier;
  }
  const std::uint8_t entry = TABLE.slots[slot(key(text, length), length, TABLE.multiplier)];
  if (entry == 0) {
    return BareIdentifier;
  }
  const Word& word = WORDS[entry - 1];
  return word.text.size() == length && equals(text, word.text.data(), length) ? word.kind
                                                                              : BareIdentifier;
}

}  // namespace

TokenKind classify_identifier(const std::uint8_t* text, std::uint32_t length) {
  if (is_int_type(text, length)) {
    return IntType;
  }
  return classify_word(text, length);
}

}  // namespace kavrel::lexer
