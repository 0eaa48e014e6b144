#include "support/siphash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace kavrel::support {
namespace {

std::uint64_t hash_text(std::string_view text) {
  std::vector<std::byte> bytes;
  for (char c : text) {
    bytes.push_back(static_cast<std::byte>(c));
  }
  return siphash13(0, 0, bytes);
}

// Reference values: CPython's hash of the same bytes with hash seed 0 (its
// SipHash-1-3 keys are then both zero), read as unsigned. Lengths cover no
// whole word, exactly one word, and words plus a tail.
TEST(SipHashTest, MatchesReferenceValuesWithZeroKeys) {
  struct Case {
    std::string_view text;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {"a", 4644417185603328019ULL},
      {"abcdefg", 7904145750247929094ULL},
      {"abcdefgh", 4574395652268504554ULL},
      {"0123456789abcdef0", 17814194274854507048ULL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hash_text(c.text), c.hash) << c.text;
  }
  std::vector<std::byte> counting;
  for (int i = 0; i < 40; ++i) {
    counting.push_back(static_cast<std::byte>(i));
  }
  EXPECT_EQ(siphash13(0, 0, counting), 10789553897545236998ULL);
}

TEST(SipHashTest, InputWritesLittleEndianInOrder) {
  SipHashInput input;
  input.u64(0x0807060504030201ULL);
  input.u32(0x0C0B0A09U);
  input.u8(0x0D);
  input.u8(0x0E);
  ASSERT_EQ(input.bytes().size(), 14U);
  for (std::size_t i = 0; i < 14; ++i) {
    EXPECT_EQ(std::to_integer<int>(input.bytes()[i]), static_cast<int>(i + 1));
  }
  std::vector<std::byte> same(input.bytes().begin(), input.bytes().end());
  EXPECT_EQ(input.hash(), siphash13(0, 0, same));
  EXPECT_EQ(input.hash(), 8320040149803698978ULL);
}

TEST(SipHashTest, KeysChangeTheHash) {
  EXPECT_NE(siphash13(1, 0, {}), siphash13(0, 0, {}));
  EXPECT_NE(siphash13(0, 1, {}), siphash13(0, 0, {}));
}

}  // namespace
}  // namespace kavrel::support
