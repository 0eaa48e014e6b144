// A `//` comment is white space wherever it stands (the texts of
// support/comment_cases.hpp): each text lowers strictly into the document
// its comment-free text lowers to, keeps no comment in any stored
// spelling, and prints canonical and custom text without comments that
// reads back into the same document.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "dialect/registry.hpp"
#include "printer/compare/structural_equality.hpp"
#include "printer/registered_parse_support.hpp"
#include "support/comment_cases.hpp"
#include "support/without_comments.hpp"

namespace kavrel::printer {
namespace {

using dialect::DialectRegistry;
using testing::COMMENT_CASES;
using testing::CommentCase;

// A stored text that holds a comment, or none.
std::optional<std::string> stored_comment(const semantic::Document& document) {
  const std::vector<std::string>* tables[] = {
      &document.type_spellings, &document.attribute_spellings, &document.location_spellings,
      &document.string_table.values()};
  for (const auto* table : tables) {
    for (const std::string& text : *table) {
      if (testing::holds_comment(text)) {
        return text;
      }
    }
  }
  for (const auto& definition : document.alias_definitions) {
    if (testing::holds_comment(definition.view())) {
      return std::string(definition.view());
    }
  }
  return std::nullopt;
}

void check_case(const CommentCase& c) {
  ASSERT_TRUE(testing::holds_comment(c.text));
  const DialectRegistry& registry = testing::comment_case_registry(c.forms);
  const auto with = testing::lower_strictly(c.text, registry);
  const auto without = testing::lower_strictly(testing::without_comments(c.text), registry);
  ASSERT_TRUE(with.has_value());
  ASSERT_TRUE(without.has_value());
  EXPECT_TRUE(compare::structurally_eq(*with, *without));
  EXPECT_EQ(stored_comment(*with), std::nullopt);
  for (const bool multiline : {true, false}) {
    SCOPED_TRACE(multiline ? "multiline" : "compact");
    testing::expect_printed_without_comments(*with, registry, multiline);
  }
}

TEST(CommentLayout, CommentsAreWhiteSpaceWhereverTheyStand) {
  for (const CommentCase& c : COMMENT_CASES) {
    SCOPED_TRACE(c.name);
    check_case(c);
  }
}

}  // namespace
}  // namespace kavrel::printer
