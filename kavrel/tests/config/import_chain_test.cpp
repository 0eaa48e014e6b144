/*
 * Checks that extending an import chain gives a new chain and leaves the old one as it was, and
 * that very long chains can be built and dropped. A table pairs each chain with its full path
 * list, and the chain's size, last entry and emptiness are checked against that list.
 */
#include "dialect/config/import_chain.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kavrel::dialect::config {
namespace {

TEST(ImportChain, AppendingSharesThePrefixAndLeavesTheOriginal) {
  const ImportChain root{"root.json"};
  const ImportChain b = root.appended("b.json");
  const ImportChain c = b.appended("c.json");
  // Extending b a second time must not bring in c.json, so d shows whether two chains grown from
  // one prefix stay apart.
  const ImportChain d = b.appended("d.json");
  const struct {
    const ImportChain* chain;
    std::vector<std::filesystem::path> paths;
  } cases[] = {
      {.chain = &root, .paths = {"root.json"}},
      {.chain = &b, .paths = {"root.json", "b.json"}},
      {.chain = &c, .paths = {"root.json", "b.json", "c.json"}},
      {.chain = &d, .paths = {"root.json", "b.json", "d.json"}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.paths.back().string());
    EXPECT_EQ(entry.chain->paths(), entry.paths);
    EXPECT_EQ(entry.chain->size(), entry.paths.size());
    EXPECT_EQ(entry.chain->back(), entry.paths.back());
    EXPECT_FALSE(entry.chain->empty());
  }
  EXPECT_TRUE(ImportChain{}.empty());
  EXPECT_TRUE(ImportChain{}.paths().empty());
  EXPECT_EQ(ImportChain({"root.json", "b.json"}), b);
}

// Dropping a chain far longer than any native stack could unwind node by
// node recursively, once while a shorter chain still shares its prefix and
// once alone.
TEST(ImportChain, DroppingAVeryLongChainDoesNotRecurse) {
  constexpr std::size_t LENGTH = 500000;
  ImportChain kept;
  {
    ImportChain chain;
    for (std::size_t i = 0; i < LENGTH; ++i) {
      chain = chain.appended("f.json");
      // Step i leaves i + 1 entries, so the copy taken at 250000 holds 250001, and the end of the
      // block drops only the 249999 entries beyond it.
      if (i == LENGTH / 2) {
        kept = chain;
      }
    }
    EXPECT_EQ(chain.size(), LENGTH);
  }
  EXPECT_EQ(kept.size(), LENGTH / 2 + 1);
  kept = ImportChain{};
  EXPECT_TRUE(kept.empty());
}

}  // namespace
}  // namespace kavrel::dialect::config
