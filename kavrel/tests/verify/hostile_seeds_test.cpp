// The hostile and damaged inputs the lowering fuzz target starts from
// (strings and names holding bytes that are not UTF-8, damaged alias
// definitions, a truncated file, aliases that double with every line, a
// map of many dimensions; dialect bodies of every shape, alias definitions
// naming undefined aliases, chains past the depth limit) keep the fuzz
// target's rules: every document is structurally valid, keeps only UTF-8
// texts outside dialect bodies and drops nothing without a finding, and
// strict lowering calls no file with a syntax finding complete.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dialect/registry.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "semantic/verify/structural_validation.hpp"
#include "support/corpus_files.hpp"
#include "support/document_texts.hpp"
#include "support/lowering_properties.hpp"
#include "support/parsed_input.hpp"

namespace kavrel::semantic {
namespace {

namespace fs = std::filesystem;

const fs::path SEEDS = fs::path(KAVREL_TEST_DATA_DIR) / ".." / ".." / "fuzz" / "seeds";

// Checks every seed of `folder`; gives how many there were.
std::size_t check_seeds(const fs::path& folder) {
  std::size_t files = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    const auto bytes = testing::read_file_bytes(entry.path());
    for (const dialect::DialectRegistry* registry :
         {&dialect::DialectRegistry::empty(), &dialect::DialectRegistry::baseline()}) {
      const auto parsed = testing::parse_input(bytes, *registry);
      EXPECT_TRUE(parsed.has_value());
      if (!parsed) {
        continue;
      }
      const LoweringResult strict =
          lowering::lower_with_registry(*parsed, false, RetentionMode::Hybrid, *registry);
      EXPECT_EQ(testing::strict_completeness_violation(*parsed, strict), std::nullopt);
      const LoweringResult best =
          lowering::lower_with_registry(*parsed, true, RetentionMode::Hybrid, *registry);
      EXPECT_TRUE(best.document.has_value());
      if (!best.document) {
        continue;
      }
      EXPECT_TRUE(validate_structure(*best.document).has_value());
      EXPECT_EQ(testing::first_non_utf8_text(*best.document), std::nullopt);
      EXPECT_EQ(testing::silent_loss(*parsed, best), std::nullopt);
    }
  }
  return files;
}

TEST(HostileSeedsTest, KeepTheRulesOfTheLoweringFuzzTarget) {
  EXPECT_GE(check_seeds(SEEDS / "hostile"), 16u);
}

TEST(HostileSeedsTest, DialectBodySeedsKeepThemToo) {
  EXPECT_GE(check_seeds(SEEDS / "dialect_bodies"), 10u);
}

}  // namespace
}  // namespace kavrel::semantic
