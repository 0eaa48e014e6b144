// An edited operation is written anew from its values, which hold no
// comment: for every text of support/comment_cases.hpp with every
// operation given a new attribute, no re-rendered operation or block of the
// source-preserving output holds a comment, and the output, like the
// canonical and custom ones, reads back into the edited document. An
// attribute edit rewrites only the operation's attribute dictionary, which
// keeps the comments written inside it and adds none. The comments between
// operations stay where they were.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit_fixture.hpp"
#include "printer/compare/structural_equality.hpp"
#include "printer/preserving/preserving_output.hpp"
#include "support/comment_cases.hpp"
#include "support/without_comments.hpp"

namespace kavrel::testing {
namespace {

// `text` lowered strictly, or none with the failure reported.
std::optional<Document> lower(std::string_view text, RetentionMode retention,
                              const dialect::DialectRegistry& registry) {
  try {
    return lower_text(text, retention, registry);
  } catch (const std::runtime_error& error) {
    ADD_FAILURE() << error.what() << "\n" << text;
    return std::nullopt;
  }
}

bool rewrites_dictionary(const printer::PreservingReplacement& replacement) {
  using Kind = printer::PreservingReplacement::Kind;
  return replacement.kind == Kind::AttributeDictionary ||
         replacement.kind == Kind::AttributeInsertion;
}

// The text of each line comment of `text`, from its `//` to the end of
// its line.
std::vector<std::string_view> line_comments(std::string_view text) {
  std::vector<std::string_view> comments;
  const auto source = source::Source::create(text);
  if (!source) {
    return comments;
  }
  const lexer::Lexed lexed = lexer::lex(*source);
  const auto tokens = lexed.tokens.view();
  for (std::size_t index = 0; index < tokens.size(); ++index) {
    if (tokens.kind(index) == lexer::TokenKind::LineComment) {
      comments.push_back(text.substr(tokens.start(index), tokens.end(index) - tokens.start(index)));
    }
  }
  return comments;
}

void check_edited(const CommentCase& c) {
  const dialect::DialectRegistry& registry = comment_case_registry(c.forms);
  auto document = lower(c.text, RetentionMode::Hybrid, registry);
  ASSERT_TRUE(document.has_value());
  auto editor = open_editor(*document, registry);
  for (const semantic::OperationId& operation : document->live_operations()) {
    ASSERT_EQ(error_text(editor.set_attribute(operation, attribute_spec("touched", "unit"))),
              "<success>");
  }
  ASSERT_EQ(error_text(std::move(editor).commit()), "<success>");
  for (const bool multiline : {true, false}) {
    SCOPED_TRACE(multiline ? "multiline" : "compact");
    const auto plan = printer::preserving_plan(*document, multiline);
    ASSERT_TRUE(plan.has_value());
    EXPECT_FALSE(plan->empty());
    for (const printer::PreservingReplacement& replacement : *plan) {
      const auto rendered = printer::render_replacement(*document, replacement, multiline);
      ASSERT_TRUE(rendered.has_value());
      if (rewrites_dictionary(replacement)) {
        for (const std::string_view comment : line_comments(*rendered)) {
          EXPECT_NE(c.text.find(comment), std::string_view::npos) << *rendered;
        }
      } else {
        EXPECT_FALSE(holds_comment(*rendered)) << *rendered;
      }
    }
    const auto bytes = printer::preserving_bytes(*document, multiline);
    ASSERT_TRUE(bytes.has_value());
    const std::string preserved(bytes->begin(), bytes->end());
    const auto again = lower(preserved, RetentionMode::Semantic, registry);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(printer::compare::structurally_eq(*document, *again)) << preserved;
    expect_printed_without_comments(*document, registry, multiline);
  }
}

TEST(CommentLayoutEdit, EditedOperationsAreWrittenWithoutComments) {
  for (const CommentCase& c : COMMENT_CASES) {
    SCOPED_TRACE(c.name);
    check_edited(c);
  }
}

}  // namespace
}  // namespace kavrel::testing
