// An edited operation is written anew from its values, which hold no
// comment: for every text of support/comment_cases.hpp with every
// operation given a new attribute, the source-preserving output keeps every
// comment of the source, in order, where it writes the text around it anew
// (a dictionary rewritten in place keeps those written inside it), or is
// refused because text it would write anew holds one. A re-rendered piece
// writes no comment that its cut did not hold, and the output, like the
// canonical and custom ones, reads back into the edited document. The
// comments between operations stay where they were.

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

// The number of outputs written, not refused.
void check_edited(const CommentCase& c, std::size_t& written) {
  const dialect::DialectRegistry& registry = comment_case_registry(c.forms);
  auto document = lower(c.text, RetentionMode::Hybrid, registry);
  ASSERT_TRUE(document.has_value());
  auto editor = open_editor(*document, registry);
  for (const semantic::OperationId& operation : document->live_operations()) {
    ASSERT_EQ(error_text(editor.set_attribute(operation, attribute_spec("t.touched", "unit"))),
              "<success>");
  }
  ASSERT_EQ(error_text(std::move(editor).commit()), "<success>");
  for (const bool multiline : {true, false}) {
    SCOPED_TRACE(multiline ? "multiline" : "compact");
    const auto plan = printer::preserving_plan(*document, multiline);
    const auto bytes = printer::preserving_bytes(*document, multiline);
    if (!plan) {
      // Refused only where text written anew holds a comment.
      EXPECT_EQ(plan.error().kind(), printer::PreserveError::Kind::DroppedComments)
          << printer::to_string(plan.error());
      EXPECT_FALSE(bytes.has_value());
      continue;
    }
    ++written;
    EXPECT_FALSE(plan->empty());
    for (const printer::PreservingReplacement& replacement : *plan) {
      const auto rendered = printer::render_replacement(*document, replacement, multiline);
      ASSERT_TRUE(rendered.has_value());
      const std::string_view cut =
          c.text.substr(replacement.start, replacement.end - replacement.start);
      for (const std::string_view comment : line_comments(*rendered)) {
        EXPECT_NE(cut.find(comment), std::string_view::npos) << *rendered;
      }
    }
    ASSERT_TRUE(bytes.has_value());
    const std::string preserved(bytes->begin(), bytes->end());
    EXPECT_EQ(line_comments(preserved), line_comments(c.text)) << preserved;
    const auto again = lower(preserved, RetentionMode::Semantic, registry);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(printer::compare::structurally_eq(*document, *again)) << preserved;
    expect_printed_without_comments(*document, registry, multiline);
  }
}

TEST(CommentLayoutEdit, EditedOperationsKeepEveryCommentOrAreRefused) {
  std::size_t written = 0;
  for (const CommentCase& c : COMMENT_CASES) {
    SCOPED_TRACE(c.name);
    check_edited(c, written);
  }
  // Most edits rewrite only a dictionary, which keeps its comments.
  EXPECT_GT(written, std::size(COMMENT_CASES));
}

}  // namespace
}  // namespace kavrel::testing
