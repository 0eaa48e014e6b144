/*
 * Checks how registry configuration errors turn into text, and which variant the helper functions
 * pick for a given import chain. The first test builds errors directly or through invalid_error
 * and limit_error and compares to_string with fixed text. The second runs io_error and json_error
 * over chains of growing length and expects the suffix from display_chain at the end of the
 * message. The tests share no state.
 */
#include "dialect/config/registry_config_error.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kavrel::dialect::config {
namespace {

using Paths = std::vector<std::filesystem::path>;

TEST(RegistryConfigError, DisplaysEachVariant) {
  // The expected JSON texts below call json::to_string on this same value, so they pin the path
  // prefix and the chain suffix but leave the wording of the position to the JSON code.
  const json::Error json_failure{.message = "expected value", .position = json::Position{2, 5}};
  const struct {
    std::string name;
    RegistryConfigError error;
    std::string text;
  } cases[] = {
      {.name = "Io",
       .error = {RegistryConfigError::Io{"a.json", IoFailure{"No such file or directory"}}},
       .text = "a.json: No such file or directory"},
      {.name = "Json",
       .error = {RegistryConfigError::Json{"a.json", json_failure}},
       .text = "a.json: " + json::to_string(json_failure)},
      {.name = "ChainedIo",
       .error = {RegistryConfigError::ChainedIo{"b.json", IoFailure{"boom"},
                                                Paths{"r.json", "b.json"}}},
       .text = "b.json: boom (import chain: r.json -> b.json)"},
      {.name = "ChainedJson",
       .error = {RegistryConfigError::ChainedJson{"b.json", json_failure,
                                                  Paths{"r.json", "a.json", "b.json"}}},
       .text = "b.json: " + json::to_string(json_failure) +
               " (import chain: r.json -> a.json -> b.json)"},
      {.name = "Declarative",
       .error = {RegistryConfigError::Declarative{
           DeclarativeRegistryError{DeclarativeRegistryError::UnknownPreset{"nope"}}}},
       .text = "unknown registry preset: nope"},
      {.name = "Invalid",
       .error = invalid_error("conflicting operation shapes for t.op: a.json and b.json"),
       .text = "conflicting operation shapes for t.op: a.json and b.json"},
      {.name = "Limit",
       .error = limit_error("registry file count exceeds limit 1"),
       .text = "registry file count exceeds limit 1"},
      {.name = "path that is not UTF-8",
       .error = {RegistryConfigError::Io{"dir/\xff.json", IoFailure{"boom"}}},
       .text = "dir/\xEF\xBF\xBD.json: boom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A byte that is not valid UTF-8 shows up as U+FFFD: the \xff of the last row becomes the
    // three bytes EF BF BD.
    EXPECT_EQ(to_string(c.error), c.text);
  }
}

// A chain counts from two paths on. `r.json` alone gives the plain variant and no suffix, while r,
// a, r keeps its repeated path in the text.
TEST(RegistryConfigError, ChainsOfTwoOrMoreMakeChainedVariants) {
  const struct {
    Paths chain;
    std::string chain_text;
    bool chained;
  } cases[] = {
      {.chain = {}, .chain_text = "", .chained = false},
      {.chain = {"r.json"}, .chain_text = "", .chained = false},
      {.chain = {"r.json", "a.json"},
       .chain_text = " (import chain: r.json -> a.json)",
       .chained = true},
      {.chain = {"r.json", "a.json", "r.json"},
       .chain_text = " (import chain: r.json -> a.json -> r.json)",
       .chained = true},
  };
  for (const auto& c : cases) {
    // The rows have chain lengths 0, 1, 2 and 3, so the length alone tells which row failed.
    SCOPED_TRACE(c.chain.size());
    EXPECT_EQ(display_chain(c.chain), c.chain_text);
    const RegistryConfigError io = io_error("x.json", IoFailure{"boom"}, c.chain);
    EXPECT_EQ(std::holds_alternative<RegistryConfigError::ChainedIo>(io.value), c.chained);
    EXPECT_EQ(std::holds_alternative<RegistryConfigError::Io>(io.value), !c.chained);
    EXPECT_EQ(to_string(io), "x.json: boom" + c.chain_text);
    // Without a position the JSON part is just `bad`, and the chain suffix follows it directly.
    const RegistryConfigError js =
        json_error("x.json", json::Error{.message = "bad", .position = std::nullopt}, c.chain);
    EXPECT_EQ(std::holds_alternative<RegistryConfigError::ChainedJson>(js.value), c.chained);
    EXPECT_EQ(std::holds_alternative<RegistryConfigError::Json>(js.value), !c.chained);
    EXPECT_EQ(to_string(js), "x.json: bad" + c.chain_text);
  }
}

}  // namespace
}  // namespace kavrel::dialect::config
