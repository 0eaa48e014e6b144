#pragma once
// The steps of one lowering, in the order lower_with_registry runs them;
// the benchmark times them one by one. Every result and block argument of
// the file is bound before any operand is resolved, and every block label
// before any successor, so uses may come before definitions in the text.

#include <memory>
#include <span>

#include "dialect/registry.hpp"
#include "parser/parsed_file.hpp"
#include "semantic/document.hpp"
#include "semantic/lowering/lowering_context.hpp"
#include "semantic/lowering/lowering_result.hpp"
#include "semantic/lowering/syntax_collection.hpp"
#include "semantic/retention_mode.hpp"

namespace kavrel::semantic::lowering {

class LoweringSteps {
 public:
  // The document's identity and stamps, and the file's operations,
  // regions and blocks in arena order.
  LoweringSteps(const parser::ParsedFile& parsed, bool best_effort, RetentionMode retention,
                const dialect::DialectRegistry& registry);
  LoweringSteps(const LoweringSteps&) = delete;
  LoweringSteps& operator=(const LoweringSteps&) = delete;

  // Aliases, region links, the retained syntax, and the findings of the
  // file's syntax: duplicate aliases, error nodes, the lexer's findings.
  void read_file();
  // One optional registered lowering per operation.
  void match_operations();
  // Binds every operation's results; false when strict lowering stops
  // here.
  bool bind_results();
  void lower_block_arguments();
  // Reports the result groups and block arguments whose names an earlier
  // definition in scope holds.
  void check_value_names();
  void lower_operations();
  void lower_blocks_and_regions();
  // Successors, the root list and the file metadata.
  void lower_successors();
  // The document (unless strict lowering withholds it) and the findings.
  LoweringResult finish();
  // What strict lowering returns when bind_results() stopped it.
  LoweringResult stop();

 private:
  // The parser's findings that no diagnostic raised so far explains, nor
  // an unparsed operation (`unparsed`, as unparsed_ranges() gives them);
  // run last, so that a value or an operation already reported for the
  // same text is not reported twice.
  void report_unexplained_parse_findings(std::span<const source::TextRange> unparsed);

  const parser::ParsedFile& parsed_;
  bool best_effort_;
  SyntaxCollection syntax_;
  Document document_;
  // Made in place: it refers to the members above.
  std::unique_ptr<LoweringContext> context_;
};

}  // namespace kavrel::semantic::lowering
