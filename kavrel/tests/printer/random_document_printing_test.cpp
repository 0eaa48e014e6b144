// Random documents of every part the generic form has (results, operands,
// successors with arguments, regions of labelled, argument-carrying and
// empty blocks, properties, attributes of many kinds, locations, names that
// need quoting) print in both layouts to text that reads back with no
// diagnostic, holds every operation and region, and differs between the
// layouts in white space only.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printer/document_print_support.hpp"
#include "printer/random_document.hpp"

namespace kavrel::testing {
namespace {

struct Reading {
  std::string findings;
  std::size_t operations = 0;
  std::size_t regions = 0;
  // The texts of the tokens that are not white space.
  std::vector<std::string> significant;
};

Reading read(const std::string& text) {
  Reading reading;
  reading.findings = parse_findings(text);
  const auto parsed = parser::ParsedFile::parse(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!parsed) {
    return reading;
  }
  for (const auto& node : parsed->syntax.tree->nodes()) {
    reading.operations += node.kind == representation::SyntaxKind::Operation;
    reading.regions += node.kind == representation::SyntaxKind::Region;
  }
  for (const lexer::Token token : parsed->syntax.tree->tokens()) {
    if (token.kind != lexer::TokenKind::Whitespace && token.kind != lexer::TokenKind::Eof) {
      reading.significant.emplace_back(text.substr(token.start, token.end - token.start));
    }
  }
  return reading;
}

TEST(RandomDocumentPrintingTest, CanonicalOutputReadsBackInBothLayouts) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    RandomDocument generator(seed);
    const semantic::Document document = std::move(generator).build(6);
    const std::string multiline = canonical_text(document, true);
    const std::string compact = canonical_text(document, false);
    const Reading from_multiline = read(multiline);
    const Reading from_compact = read(compact);
    EXPECT_EQ(from_multiline.findings, "") << multiline;
    EXPECT_EQ(from_compact.findings, "") << compact;
    EXPECT_EQ(from_multiline.operations, generator.operations());
    EXPECT_EQ(from_multiline.regions, generator.regions());
    EXPECT_EQ(from_multiline.significant, from_compact.significant);
    EXPECT_EQ(compact.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace kavrel::testing
