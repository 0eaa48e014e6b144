// Source-preserving output of a document nested far deeper than any text
// the parser reads, on a small stack; and of one document from several
// threads at once.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "printer/nested_document.hpp"
#include "printer/preserving_fixture.hpp"
#include "printer/preserving_support.hpp"
#include "support/sanitizers.hpp"
#include "support/small_stack_thread.hpp"
#include "verify/retained_syntax_fixture.hpp"

namespace kavrel::testing {
namespace {

// nested_document(levels), its outermost block's argument named `%x`, kept
// with the syntax of a flat text of as many operations (structural
// validation pairs operations with operation nodes, not their nesting).
semantic::Document deep_document(std::size_t levels) {
  semantic::Document document = nested_document(levels);
  name_arguments(document, document.regions.front().blocks(document)->front(), {"x"});
  std::string text;
  for (std::size_t i = 0; i < document.operations.size(); ++i) {
    text += "\"n\"() : () -> ()\n";
  }
  retain_syntax(document, text, semantic::RetentionMode::Hybrid);
  return document;
}

TEST(PreservingDepthTest, AChangedOperationNestedTwentyThousandDeepOnASmallStack) {
  constexpr std::size_t LEVELS = 20'000;
  semantic::Document document = deep_document(LEVELS);
  document.dirty_operations.insert(document.root_operations().front());
  std::string output;
  run_on_stack_of(KAVREL_TEST_SANITIZED ? 512 * 1024 : 64 * 1024,
                  [&] { output = preserved_text(document, false); });
  const std::string open = "\"n\"() ({ ";
  const std::string close = " }) : () -> ()";
  const std::string header = "^bb0(%x : i32): ";
  const std::string leaf = "\"leaf\"(%x) : (i32) -> ()";
  const std::string rest_of_source = [&] {
    std::string rest;
    for (std::size_t i = 0; i < LEVELS; ++i) {
      rest += "\"n\"() : () -> ()\n";
    }
    return rest;
  }();
  ASSERT_EQ(output.size(), LEVELS * (open.size() + close.size()) + header.size() + leaf.size() + 1 +
                               rest_of_source.size());
  EXPECT_EQ(output.substr(0, open.size() + header.size() + open.size()), open + header + open);
  const std::size_t replacement_end = output.size() - rest_of_source.size() - 1;
  EXPECT_EQ(output.substr(replacement_end - LEVELS * close.size() - leaf.size(), leaf.size()),
            leaf);
  EXPECT_EQ(output.substr(replacement_end), "\n" + rest_of_source);
}

TEST(PreservingOutputConcurrencyTest, ThreadsReadOneDocumentAtOnce) {
  const auto changed = [] {
    PreservedDocument d = preserved_document();
    d.document.dirty_operations.insert({d.add, d.tail});
    d.document.dirty_blocks.insert(d.next);
    return d;
  };
  // The first request is made on another document, so that the threads
  // find the tree's list of operation nodes still to be made.
  const std::string expected = preserved_text(changed().document);
  const PreservedDocument d = changed();
  ASSERT_FALSE(expected.starts_with("error"));
  std::vector<std::string> outputs(4);
  std::vector<std::thread> threads;
  for (std::string& output : outputs) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        output = preserved_text(d.document, i % 2 == 0);
        if (i % 2 == 0 && output != expected) {
          return;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (const std::string& output : outputs) {
    EXPECT_EQ(output, preserved_text(d.document, false));
  }
  EXPECT_EQ(preserved_text(d.document), expected);
}

}  // namespace
}  // namespace kavrel::testing
