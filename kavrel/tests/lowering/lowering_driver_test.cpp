// The lowering driver: identity and stamps, aliases, syntax-level
// diagnostics, the strict cut-off, retention and the filtering of the
// returned diagnostics.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "lowering/driver_fixture.hpp"
#include "semantic/lowering/values/alias_expansion_budget.hpp"
#include "semantic/values/attributes.hpp"
#include "support/document_texts.hpp"
#include "support/hostile_inputs.hpp"
#include "support/lowering_properties.hpp"
#include "support/sanitizers.hpp"
#include "support/small_stack_thread.hpp"

namespace kavrel::semantic::lowering {
namespace {

using testing::lower;
using testing::LowerOptions;
using Kind = SemanticDiagnosticKind;

const LowerOptions STRICT{.best_effort = false};

TEST(LoweringDriverTest, AnEmptyFileLowersStrictlyToACompleteDocument) {
  for (const std::string_view text : {"", "  // only a comment\n"}) {
    SCOPED_TRACE(text);
    auto lowered = lower(text, STRICT);
    ASSERT_TRUE(lowered.has_document());
    EXPECT_TRUE(lowered.result.semantically_complete);
    EXPECT_TRUE(lowered.result.diagnostics.empty());
    Document& document = lowered.document();
    EXPECT_TRUE(document.semantically_complete);
    EXPECT_TRUE(document.operations.empty());
    EXPECT_TRUE(document.root_operations().empty());
    EXPECT_EQ(document.revision, 0u);
  }
}

TEST(LoweringDriverTest, AFreshDocumentHasDrawnStampsOneTwoThree) {
  auto lowered = lower(R"(%r = "test.a"() {x = 1 : i32} : () -> i32)", STRICT);
  ASSERT_TRUE(lowered.has_document());
  Document& document = lowered.document();
  EXPECT_EQ(document.operation_generations, std::vector<std::uint32_t>{1});
  EXPECT_EQ(document.type_generations, std::vector<std::uint32_t>(document.type_table.size(), 2));
  EXPECT_EQ(document.attribute_generations,
            std::vector<std::uint32_t>(document.attribute_table.size(), 3));
  EXPECT_FALSE(document.attribute_generations.empty());
  EXPECT_EQ(document.handle_identity->last_stamp(), 3u);
  EXPECT_EQ(document.handle_identity->stamps_in_use(), 3u);
  EXPECT_EQ(lowered.operation(0).generation, 1u);
  EXPECT_EQ(document.attribute_id(lowered.operation(0), "x")->generation, 3u);
  EXPECT_EQ(document.function_type(lowered.operation(0))->generation, 2u);
}

TEST(LoweringDriverTest, EachLoweringHasItsOwnIdentity) {
  auto first = lower(R"("test.a"() : () -> ())");
  auto second = lower(R"("test.a"() : () -> ())");
  EXPECT_NE(first.document().identity_value, second.document().identity_value);
  EXPECT_NE(first.document().identity_value, U128{});
}

TEST(LoweringDriverTest, TheLaterOfTwoAliasDefinitionsWinsEverywhere) {
  const std::string text =
      "#a = 1 : i32\n"
      "\"test.a\"() {v = #a} : () -> ()\n"
      "#a = 2 : i64\n"
      "\"test.b\"() {v = #a} : () -> ()\n";
  auto lowered = lower(text);
  ASSERT_EQ(lowered.result.diagnostics.size(), 1u);
  const SemanticDiagnostic& diagnostic = lowered.result.diagnostics[0];
  EXPECT_EQ(diagnostic.message, "duplicate alias definition `#a`");
  EXPECT_EQ(diagnostic.kind, Kind::DuplicateDefinition);
  EXPECT_EQ(diagnostic.range, lowered.range_of("#a = 2 : i64"));
  Document& document = lowered.document();
  for (std::uint32_t operation = 0; operation < 2; ++operation) {
    const AttributeValue* value =
        document.attribute_value(*document.attribute_id(lowered.operation(operation), "v"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->get_if<AttributeValue::Integer>()->text, "2:i64");
  }
  EXPECT_FALSE(lowered.result.semantically_complete);
}

TEST(LoweringDriverTest, TypeAliasesMayBeWrittenWithTheWordType) {
  auto with_word = lower("!t = type i32\n%r = \"test.a\"() : () -> !t\n", STRICT);
  auto without = lower("!t = i32\n%r = \"test.a\"() : () -> !t\n", STRICT);
  ASSERT_TRUE(with_word.has_document());
  ASSERT_TRUE(without.has_document());
  const auto type_of = [](testing::Lowered& lowered) {
    const TypeId id = lowered.document().result_types(lowered.operation(0))->front();
    return *lowered.document().type_value(id);
  };
  EXPECT_EQ(type_of(with_word), type_of(without));
  EXPECT_EQ(type_of(without), TypeValue(TypeValue::Integer{32, Signedness::Signless}));
}

TEST(LoweringDriverTest, LexerFindingsBecomeSyntaxAndResourceLimitDiagnostics) {
  auto invalid_byte = lower(std::string("\"test.a\"() : () -> ()\n\x01\n"));
  ASSERT_FALSE(invalid_byte.result.diagnostics.empty());
  EXPECT_EQ(invalid_byte.result.diagnostics.back().message, "malformed token: InvalidByte");
  EXPECT_EQ(invalid_byte.result.diagnostics.back().kind, Kind::Syntax);
  EXPECT_EQ(invalid_byte.result.diagnostics.back().range, invalid_byte.range_of("\x01"));

  LowerOptions few_tokens;
  few_tokens.limits.max_tokens = 3;
  auto token_limit = lower("\"test.a\"() : () -> ()\n", few_tokens);
  std::vector<std::string> limits;
  for (const auto& diagnostic : token_limit.result.diagnostics) {
    if (diagnostic.kind == Kind::ResourceLimit) {
      limits.push_back(diagnostic.message);
    }
  }
  EXPECT_EQ(limits, std::vector<std::string>{"malformed token: TokenLimit"});
}

TEST(LoweringDriverTest, ErrorNodesAreReportedOncePerRangeAndMessage) {
  auto lowered = lower("\"test.a\"() {a = 1, : () -> ()\n");
  const auto messages = lowered.messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "malformed attribute dictionary"), 1);
  for (const auto& diagnostic : lowered.result.diagnostics) {
    if (diagnostic.message == "malformed attribute dictionary") {
      EXPECT_EQ(diagnostic.kind, Kind::Syntax);
    }
  }
}

TEST(LoweringDriverTest, StrayTokensBetweenOperationsAreReportedNotDropped) {
  // Tokens the grammar cannot place, at the top level and inside a block.
  // The operations around them still lower, but the document is not
  // complete and each stray text is reported where it stands.
  const std::string text =
      "\"test.a\"() : () -> ()\n]\n"
      "\"test.b\"() ({\n  \"test.c\"() : () -> ()\n  )\n}) : () -> ()\n";
  auto lowered = lower(text);
  ASSERT_TRUE(lowered.has_document());
  EXPECT_FALSE(lowered.result.semantically_complete);
  std::vector<source::TextRange> stray;
  for (const auto& diagnostic : lowered.result.diagnostics) {
    if (diagnostic.message == "unexpected token") {
      EXPECT_EQ(diagnostic.kind, Kind::Syntax);
      stray.push_back(diagnostic.range);
    }
  }
  const source::TextRange closer = lowered.range_of("  )\n}");
  const source::TextRange inner{closer.start + 2, closer.start + 3};
  EXPECT_EQ(stray, (std::vector<source::TextRange>{lowered.range_of("]"), inner}))
      << ::testing::PrintToString(lowered.messages());
  EXPECT_FALSE(lower(text, STRICT).result.semantically_complete);
}

// Damaged text that the tree holds without an error node of its own: an
// alias definition or metadata block that swallows the rest of the file,
// and a file that ends inside a region. Each finding of the parser must
// lie inside a returned diagnostic, so strict lowering refuses and
// best-effort lowering says what is wrong where.
TEST(LoweringDriverTest, EveryParserFindingKeepsTheDocumentIncomplete) {
  const std::string ops = "\"t.a\"() : () -> ()\n\"t.b\"() : () -> ()\n";
  struct DamagedCase {
    std::string text;
    const dialect::DialectRegistry* registry = nullptr;
  };
  const DamagedCase cases[] = {
      {.text = "#m = [\n" + ops},
      {.text = "#m = {\n" + ops},
      {.text = "#m = #x.y<\n" + ops},
      {.text = "!t = !x.y<\n" + ops},
      {.text = "#m = dense<[1, 2\n" + ops},
      {.text = "#m = array<i32: 1\n" + ops},
      {.text = "{-#\n" + ops},
      {.text = "func.func @f(%a: i32) -> i32 {\n  return %a : i32\n",
       .registry = &dialect::DialectRegistry::baseline()},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto strict = lower(c.text, {.best_effort = false, .registry = c.registry});
    ASSERT_FALSE(strict.parsed->syntax.diagnostics.empty());
    EXPECT_FALSE(strict.has_document());
    EXPECT_FALSE(strict.result.semantically_complete);

    auto best = lower(c.text, {.registry = c.registry});
    ASSERT_TRUE(best.has_document());
    EXPECT_FALSE(best.result.semantically_complete);
    for (const parser::ParseDiagnostic& found : best.parsed->syntax.diagnostics) {
      const bool explained =
          std::ranges::any_of(best.result.diagnostics, [&](const SemanticDiagnostic& d) {
            return d.range.start <= found.range.start && found.range.end <= d.range.end;
          });
      EXPECT_TRUE(explained) << found.range.start << ".." << found.range.end;
    }
    // Nothing but the parser's own finding explains these.
    EXPECT_TRUE(std::ranges::any_of(best.result.diagnostics, [](const SemanticDiagnostic& d) {
      return d.message == "invalid syntax" && d.kind == Kind::Syntax;
    })) << ::testing::PrintToString(best.messages());
  }
}

// A parse limit the parser reported where no error node stands is a
// resource limit of the lowering as well.
TEST(LoweringDriverTest, UnexplainedParseLimitsAreResourceLimits) {
  LowerOptions shallow{.best_effort = true};
  shallow.limits.max_delimiter_depth = 2;
  auto lowered = lower("#x = [[[[1]]]]\n\"t.a\"() : () -> ()\n", shallow);
  ASSERT_EQ(lowered.parsed->syntax.diagnostics.size(), 1u);
  ASSERT_EQ(lowered.result.diagnostics.size(), 1u);
  const SemanticDiagnostic& finding = lowered.result.diagnostics.front();
  EXPECT_EQ(finding.message, "delimiter nesting depth limit exceeded");
  EXPECT_EQ(finding.kind, Kind::ResourceLimit);
  EXPECT_EQ(finding.range, lowered.parsed->syntax.diagnostics.front().range);
  EXPECT_FALSE(
      lower(lowered.text, {.best_effort = false, .limits = shallow.limits}).has_document());
}

std::string regions_nested(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) {
    text += "\"t.r\"() ({\n";
  }
  text += "\"t.leaf\"() : () -> ()\n";
  for (std::size_t i = 0; i < depth; ++i) {
    text += "}) : () -> ()\n";
  }
  return text;
}

// A region or container that the parser refused to enter is no syntax
// error, nor is the region or dictionary around it: the parser's depth
// finding, naming the bound reached, is the lowering's one finding.
TEST(LoweringDriverTest, RefusedNestingIsALimitNotASyntaxError) {
  struct Case {
    std::string_view name;
    std::string text;
    std::size_t max_delimiter_depth;
    std::string_view message;
  };
  const Case cases[] = {
      {.name = "a region past the limit",
       .text = regions_nested(3),
       .max_delimiter_depth = 2,
       .message = "delimiter nesting depth limit exceeded"},
      {.name = "a dictionary holding a refused array",
       .text = "\"t.a\"() {x = [[1]]} : () -> ()\n",
       .max_delimiter_depth = 2,
       .message = "delimiter nesting depth limit exceeded"},
      {.name = "an attribute dictionary inside the deepest region",
       .text = "\"t.r\"() ({\n\"t.a\"() {x = 1} : () -> ()\n}) : () -> ()\n",
       .max_delimiter_depth = 1,
       .message = "delimiter nesting depth limit exceeded"},
      {.name = "regions past the grammar's own bound",
       .text = regions_nested(1'100),
       .max_delimiter_depth = 4'096,
       .message = "regions nest deeper than 1024 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LowerOptions options{.best_effort = true};
    options.limits.max_delimiter_depth = c.max_delimiter_depth;
    const auto lowered = lower(c.text, options);
    ASSERT_EQ(lowered.parsed->syntax.diagnostics.size(), 1u);
    ASSERT_EQ(lowered.result.diagnostics.size(), 1u)
        << ::testing::PrintToString(lowered.messages());
    const SemanticDiagnostic& finding = lowered.result.diagnostics.front();
    EXPECT_EQ(finding.message, c.message);
    EXPECT_EQ(finding.kind, Kind::ResourceLimit);
    EXPECT_EQ(finding.range, lowered.parsed->syntax.diagnostics.front().range);
  }
}

// A type refused at the type nesting limit, or a payload group past the
// delimiter depth, is no syntax error of the value, dictionary or operation
// around it either, nor a malformed value: the limit is the one finding.
TEST(LoweringDriverTest, ANestingLimitOfATypeOrPayloadIsTheOneFinding) {
  std::string tuples;
  for (std::size_t level = 0; level < 64; ++level) {
    tuples += "tuple<";
  }
  tuples += "i32" + std::string(64, '>');
  const struct {
    std::string text;
    std::size_t max_delimiter_depth;
    std::string_view message;
  } cases[] = {
      {"\"t.a\"() {x = \"s\" : " + tuples + "} : () -> ()\n", 64,
       "types nest deeper than 64 levels"},
      {"\"t.a\"() {x = 1 : " + tuples + "} : () -> ()\n", 64, "types nest deeper than 64 levels"},
      {"%0 = \"t.a\"() : () -> " + tuples + "\n", 64, "types nest deeper than 64 levels"},
      {"\"t.a\"() {x = dense<[[[1]]]> : tensor<1x1x1xi32>} : () -> ()\n", 2,
       "payload nesting exceeds max_delimiter_depth limit of 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 30));
    LowerOptions options{.best_effort = true};
    options.limits.max_delimiter_depth = c.max_delimiter_depth;
    const auto lowered = lower(c.text, options);
    ASSERT_EQ(lowered.parsed->syntax.diagnostics.size(), 1u);
    EXPECT_EQ(lowered.messages(), std::vector<std::string>{std::string(c.message)});
  }
}

// Parsed on a large stack, lowered where the stack cannot hold the value:
// the one finding names the thread's stack, not the value depth bound the
// value stays below.
TEST(LoweringDriverTest, AValueTooDeepForTheStackNamesTheStack) {
  struct Case {
    std::string_view name;
    std::string text;
  };
  std::string tuple_type = "i32";
  for (int i = 0; i < 63; ++i) {
    tuple_type = "tuple<" + tuple_type + ">";
  }
  const Case cases[] = {
      {.name = "250 arrays",
       .text = "\"t.a\"() {a = " + std::string(250, '[') + "1" + std::string(250, ']') +
               "} : () -> ()\n"},
      {.name = "63 tuple types", .text = "%0 = \"t.a\"() : () -> " + tuple_type + "\n"},
  };
  parser::ParseLimits limits;
  limits.max_delimiter_depth = 100'000;
  limits.max_attribute_depth = 100'000;
  const auto& registry = dialect::DialectRegistry::empty();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = testing::parse_input(c.text, registry, limits);
    ASSERT_TRUE(parsed.has_value());
    ASSERT_TRUE(parsed->syntax.diagnostics.empty());
    EXPECT_TRUE(semantic::lowering::lower_with_registry(*parsed, false,
                                                        semantic::RetentionMode::Semantic, registry)
                    .document.has_value());
    std::optional<semantic::LoweringResult> result;
    testing::run_on_exact_stack_of((KAVREL_TEST_SANITIZED ? 80 : 32) * 1024, [&] {
      result = semantic::lowering::lower_with_registry(*parsed, false,
                                                       semantic::RetentionMode::Semantic, registry);
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->document.has_value());
    ASSERT_FALSE(result->diagnostics.empty());
    for (const SemanticDiagnostic& finding : result->diagnostics) {
      EXPECT_EQ(finding.message, "value nests too deep for the thread's stack");
      EXPECT_EQ(finding.kind, Kind::ResourceLimit);
    }
  }
}

// A syntax error beside a refused container still counts as one: the
// dictionary holding both is reported as malformed.
TEST(LoweringDriverTest, ASyntaxErrorBesideARefusedContainerIsStillReported) {
  LowerOptions options{.best_effort = true};
  options.limits.max_delimiter_depth = 2;
  const auto lowered = lower("\"t.a\"() {x = [[1]], y = } : () -> ()\n", options);
  EXPECT_TRUE(std::ranges::any_of(lowered.result.diagnostics, [](const SemanticDiagnostic& d) {
    return d.kind == Kind::Syntax;
  })) << ::testing::PrintToString(lowered.messages());
}

std::size_t node_count(const TypeValue& type) {
  std::size_t count = 1;
  if (const auto* tuple = type.get_if<TypeValue::Tuple>()) {
    for (const TypeValue& element : tuple->elements) {
      count += node_count(element);
    }
  }
  return count;
}

std::size_t node_count(const AttributeValue& attribute) {
  std::size_t count = 1;
  if (const auto* array = attribute.get_if<AttributeValue::Array>()) {
    for (const AttributeValue& element : array->elements) {
      count += node_count(element);
    }
  }
  return count;
}

std::size_t node_count(const LocationValue& location) {
  std::size_t count = 1;
  if (const auto* fused = location.get_if<LocationValue::Fused>()) {
    for (const LocationValue& member : fused->locations) {
      count += node_count(member);
    }
  }
  return count;
}

// The nodes of every value the document holds.
std::size_t value_nodes(const Document& document) {
  std::size_t count = 0;
  for (const TypeValue& type : document.type_table.values()) {
    count += node_count(type);
  }
  for (const AttributeValue& attribute : document.attribute_table.values()) {
    count += node_count(attribute);
  }
  for (const LocationValue& location : document.location_table) {
    count += node_count(location);
  }
  return count;
}

// Aliases that name the alias before them twice double the expanded value
// with each line. A short chain expands whole; a longer one stops at the
// expansion budget with one kind of finding, so that the value, and with
// it the time and memory of lowering, stays within the budget however many
// lines follow.
TEST(LoweringDriverTest, DoublingAliasesStopAtTheExpansionBudget) {
  const std::string limit_message = "alias expansion size exceeds limit of " +
                                    std::to_string(values::MIN_ALIAS_EXPANSION_BYTES) + " bytes";
  for (const testing::DoublingAlias kind :
       {testing::DoublingAlias::Attribute, testing::DoublingAlias::Type,
        testing::DoublingAlias::Location}) {
    for (const std::size_t lines : {std::size_t{8}, std::size_t{20}, std::size_t{60}}) {
      const std::string text = testing::doubling_aliases(kind, lines);
      SCOPED_TRACE(std::string(testing::doubling_alias_name(kind)) + " " + std::to_string(lines));
      auto best = lower(text);
      ASSERT_TRUE(best.has_document());
      EXPECT_LT(value_nodes(best.document()), values::MIN_ALIAS_EXPANSION_BYTES);
      auto strict = lower(text, STRICT);
      if (lines == 8) {
        EXPECT_TRUE(best.result.diagnostics.empty()) << best.messages().front();
        EXPECT_GE(value_nodes(best.document()), std::size_t{1} << lines);
        EXPECT_TRUE(strict.has_document());
        continue;
      }
      ASSERT_FALSE(best.result.diagnostics.empty());
      for (const SemanticDiagnostic& finding : best.result.diagnostics) {
        EXPECT_EQ(finding.message, limit_message);
        EXPECT_EQ(finding.kind, Kind::ResourceLimit);
      }
      EXPECT_FALSE(strict.has_document());
    }
  }
}

// Each lowering has a budget of its own, sized by its input.
TEST(LoweringDriverTest, TheExpansionBudgetGrowsWithTheInput) {
  // 18 lines expand about 2.2 MB of alias text, past the floor of the
  // budget; comments of a quarter of a megabyte make room for them.
  const std::string chain = testing::doubling_aliases(testing::DoublingAlias::Attribute, 18);
  const std::size_t padding =
      4 * values::MIN_ALIAS_EXPANSION_BYTES / values::ALIAS_EXPANSION_BYTES_PER_INPUT_BYTE;
  std::string padded = chain;
  for (std::size_t written = 0; written < padding; written += 80) {
    padded += "// " + std::string(76, '-') + "\n";
  }
  EXPECT_FALSE(lower(chain).result.diagnostics.empty());
  auto roomy = lower(padded);
  EXPECT_TRUE(roomy.result.diagnostics.empty()) << roomy.messages().front();
  EXPECT_TRUE(roomy.result.semantically_complete);
}

// A parser finding inside text that a diagnostic already covers, or
// inside an operation kept unparsed, is not reported a second time.
TEST(LoweringDriverTest, ExplainedParserFindingsAreNotRepeated) {
  const std::string_view cases[] = {
      "\"test.a\"() {a = 1, : () -> ()\n",
      "%0 = \"a.b\"() : () -> tensor<3x?xbad>\n",
      "foo.bar %x ( [\n",
  };
  for (const std::string_view text : cases) {
    SCOPED_TRACE(text);
    auto lowered = lower(text);
    ASSERT_FALSE(lowered.parsed->syntax.diagnostics.empty());
    EXPECT_FALSE(lowered.result.semantically_complete);
    const auto messages = lowered.messages();
    EXPECT_EQ(std::ranges::count(messages, "invalid syntax"), 0)
        << ::testing::PrintToString(messages);
  }
}

TEST(LoweringDriverTest, AnErrorInsideATypeIsReportedByTheTypeAlone) {
  auto lowered = lower("%0 = \"a.b\"() : () -> tensor<3x?xbad>\n");
  const auto messages = lowered.messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "unexpected token"), 0);
}

TEST(LoweringDriverTest, AnAliasWithoutEqualsSignIsPassedOver) {
  auto lowered = lower("#a 1\n\"test.a\"() : () -> ()\n");
  for (const std::string& message : lowered.messages()) {
    EXPECT_EQ(message.find("alias"), std::string::npos) << message;
  }
}

TEST(LoweringDriverTest, ALoneUnknownCustomOperationIsWithheldStrictly) {
  const std::string text = "%a, %b = foo.bar @sym {x = 1} : i32\n";
  auto strict = lower(text, STRICT);
  EXPECT_FALSE(strict.has_document());
  EXPECT_FALSE(strict.result.semantically_complete);
  EXPECT_TRUE(strict.result.diagnostics.empty());

  auto lowered = lower(text);
  ASSERT_TRUE(lowered.has_document());
  EXPECT_FALSE(lowered.result.semantically_complete);
  EXPECT_TRUE(lowered.result.diagnostics.empty());
  Document& document = lowered.document();
  ASSERT_EQ(document.operations.size(), 1u);
  EXPECT_EQ(lowered.name(0), "foo.bar");
  EXPECT_EQ(lowered.result_types(0),
            (std::vector<std::string>{"!kavrel.unparsed<>", "!kavrel.unparsed<>"}));
  EXPECT_EQ(lowered.function_type(0), "() -> ()");
  // The written dictionary first, then the symbol.
  ASSERT_EQ(lowered.attributes(0),
            (std::vector<std::pair<std::string, std::string>>{{"x", "1"}, {"sym_name", "@sym"}}));
  const AttributeValue* symbol =
      document.attribute_value(*document.attribute_id(lowered.operation(0), "sym_name"));
  EXPECT_EQ(symbol->get_if<AttributeValue::Symbol>()->segments, std::vector<std::string>{"sym"});
  EXPECT_EQ(document.operation_unparsed_text(lowered.operation(0)), text);
}

TEST(LoweringDriverTest, StrictLoweringStopsAfterTheResults) {
  const std::string text =
      "%a = \"test.two\"() : () -> (i32, i32)\n"
      "\"test.use\"(%missing) : (i32) -> ()\n";
  auto strict = lower(text, STRICT);
  EXPECT_FALSE(strict.has_document());
  EXPECT_FALSE(strict.result.semantically_complete);
  EXPECT_EQ(strict.messages(), std::vector<std::string>{
                                   "result definition count 1 does not match result type count 2"});

  auto lowered = lower(text);
  EXPECT_EQ(lowered.messages(), (std::vector<std::string>{
                                    "result definition count 1 does not match result type count 2",
                                    "unresolved SSA value `%missing`"}));
}

TEST(LoweringDriverTest, RetentionDecidesWhatTheDocumentKeeps) {
  const std::string text =
      "\"test.outer\"() ({\n"
      "  \"test.inner\"() {d = dense<1> : tensor<2xi32>} : () -> ()\n"
      "}) : () -> ()\n"
      "\"test.after\"() : () -> ()\n";
  auto semantic = lower(text, {.retention = RetentionMode::Semantic});
  EXPECT_FALSE(semantic.document().retained_source.has_value());
  EXPECT_EQ(semantic.document().syntax_tree, nullptr);
  EXPECT_TRUE(semantic.document().payload_ranges == nullptr ||
              semantic.document().payload_ranges->empty());
  EXPECT_TRUE(semantic.document().operation_syntax == nullptr ||
              semantic.document().operation_syntax->empty());

  auto syntax = lower(text, {.retention = RetentionMode::Syntax});
  EXPECT_EQ(syntax.document().syntax_tree, syntax.parsed->syntax.tree);
  EXPECT_EQ(syntax.document().retained_source->text(), text);
  EXPECT_EQ(*syntax.document().payload_ranges,
            std::vector<source::TextRange>{syntax.range_of("dense<1> : tensor<2xi32>")});
  EXPECT_TRUE(syntax.document().operation_syntax == nullptr ||
              syntax.document().operation_syntax->empty());

  auto hybrid = lower(text, {.retention = RetentionMode::Hybrid});
  const auto& map = *hybrid.document().operation_syntax;
  ASSERT_EQ(map.size(), 3u);
  // An operation's node holds the blanks after it up to the line's end.
  const std::vector<source::TextRange> ranges = {
      {0, static_cast<std::uint32_t>(text.find("\"test.after\""))},
      hybrid.range_of("\"test.inner\"() {d = dense<1> : tensor<2xi32>} : () -> ()\n"),
      hybrid.range_of("\"test.after\"() : () -> ()\n"),
  };
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(map[i].operation, hybrid.operation(i));
    EXPECT_EQ(map[i].range, ranges[i]);
    EXPECT_EQ(hybrid.document().operation_syntax_range(hybrid.operation(i)), ranges[i]);
  }
}

TEST(LoweringDriverTest, UnresolvedValuesInsideUnparsedOperationsAreNotReturned) {
  const std::string text =
      "foo.bar %hidden : i32\n"
      "\"test.use\"(%seen) : (i32) -> ()\n";
  auto lowered = lower(text);
  EXPECT_EQ(lowered.messages(), std::vector<std::string>{"unresolved SSA value `%seen`"});
  // The parser keeps the operand of an unknown operation when it reads it;
  // whatever it kept, the document's list holds every finding.
  EXPECT_GE(lowered.document().diagnostics.size(), lowered.result.diagnostics.size());
  for (const auto& diagnostic : lowered.document().diagnostics) {
    if (diagnostic.message == "unresolved SSA value `%hidden`") {
      EXPECT_EQ(diagnostic.range, lowered.range_of("%hidden"));
    }
  }
}

TEST(LoweringDriverTest, OperationsRegionsAndBlocksFollowDocumentOrder) {
  const std::string text =
      "\"test.a\"() ({\n"
      "  \"test.b\"() ({\n"
      "    \"test.c\"() : () -> ()\n"
      "  }) : () -> ()\n"
      "^second:\n"
      "  \"test.d\"() : () -> ()\n"
      "}, {\n"
      "  \"test.e\"() : () -> ()\n"
      "}) : () -> ()\n"
      "\"test.f\"() : () -> ()\n";
  auto lowered = lower(text, STRICT);
  ASSERT_TRUE(lowered.has_document());
  Document& document = lowered.document();
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < document.operations.size(); ++i) {
    names.push_back(lowered.name(i));
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"test.a", "test.b", "test.c", "test.d", "test.e", "test.f"}));
  ASSERT_EQ(document.regions.size(), 3u);
  // Regions in preorder: a's first, b's, a's second; blocks region by region.
  EXPECT_EQ(document.regions[0].parent, lowered.operation(0));
  EXPECT_EQ(document.regions[1].parent, lowered.operation(1));
  EXPECT_EQ(document.regions[2].parent, lowered.operation(0));
  ASSERT_EQ(document.blocks.size(), 4u);
  const auto ops_of = [&](std::uint32_t block) {
    std::vector<std::string> found;
    for (const OperationId& id : *document.block_operations(lowered.block(block))) {
      found.emplace_back(*document.operation_name(id));
    }
    return found;
  };
  EXPECT_EQ(ops_of(0), std::vector<std::string>{"test.b"});
  EXPECT_EQ(ops_of(1), std::vector<std::string>{"test.d"});
  EXPECT_EQ(ops_of(2), std::vector<std::string>{"test.c"});
  EXPECT_EQ(ops_of(3), std::vector<std::string>{"test.e"});
  EXPECT_EQ(document.string(*document.blocks[1].label), "second");
  const auto roots = document.root_operations();
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0], lowered.operation(0));
  EXPECT_EQ(roots[1], lowered.operation(5));
  EXPECT_EQ(document.operations[2].parent, lowered.block(2));
  EXPECT_FALSE(document.operations[0].parent.has_value());
}

TEST(LoweringDriverTest, FileMetadataIsKeptAsWritten) {
  const std::string metadata = "{-#\n  dialect_resources: {\n  }\n#-}";
  const std::string text = "\"test.a\"() : () -> ()\n" + metadata + "\n";
  for (const RetentionMode mode :
       {RetentionMode::Syntax, RetentionMode::Semantic, RetentionMode::Hybrid}) {
    auto lowered = lower(text, {.retention = mode});
    ASSERT_EQ(lowered.document().file_metadata.size(), 1u);
    EXPECT_EQ(lowered.document().file_metadata[0].view(), metadata);
  }
}

// MLIR strings and names are bytes. Bytes that are not UTF-8 are kept
// wherever a string or name holds them, and lowering escapes them in every
// text it keeps (spellings, opaque and location texts), so that nothing is
// lost and every text stays UTF-8; an operation name, which must be text,
// is kept too but reported.
TEST(LoweringDriverTest, BytesThatAreNotUtf8AreKept) {
  struct BytesCase {
    std::string_view text;
    // (name, stored spelling) of each attribute entry, or of each property
    // entry when `properties` is set.
    std::vector<std::pair<std::string, std::string>> entries;
    bool properties = false;
    // The spelling of the one result, when there is one.
    std::string_view result = "";
    // The message of the one finding; none when strict lowering keeps it.
    std::string_view finding = "";
  };
  const BytesCase cases[] = {
      {.text = "\"t.a\"() {s = \"caf\xe9\", t = 1 : i32} : () -> ()\n",
       .entries = {{"s", "\"caf\\E9\""}, {"t", "1 : i32"}}},
      {.text = "\"t.a\"() {sym_name = \"caf\xe9\", callee = @\"caf\xe9\"} : () -> ()\n",
       .entries = {{"callee", "@\"caf\\E9\""}, {"sym_name", "\"caf\\E9\""}}},
      {.text = "\"t.a\"() {\"ke\xe9\" = 1, a = [\"\xe9\", 1]} : () -> ()\n",
       .entries = {{"a", "[\"\\E9\", 1]"}, {"ke\xe9", "1"}}},
      {.text = "\"t.a\"() {d = dense<\"\xe9\"> : tensor<1x!t.s>, k = #t.x<\"a\xe9\">} : () -> ()\n",
       // A dialect body is kept as written, whatever its bytes.
       .entries = {{"d", "dense<\"\\E9\"> : tensor<1x!t.s>"}, {"k", "#t.x<\"a\xe9\">"}}},
      {.text = "\"t.a\"() <{p = \"caf\xe9\"}> : () -> ()\n",
       .entries = {{"p", "\"caf\\E9\""}},
       .properties = true},
      {.text = "\"t.a\"() {l = loc(\"f\xe9\":1:2)} : () -> ()\n",
       .entries = {{"l", "loc(\"f\\E9\":1:2)"}}},
      {.text = "%r = \"t.a\"() : () -> !t.x<\"\xe9\">\n",
       .entries = {},
       .result = "!t.x<\"\xe9\">"},
      {.text = "\"t.\xff\"() : () -> ()\n",
       .entries = {},
       .finding = "operation name `t.\\FF` is not UTF-8 text"},
  };
  for (const BytesCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    auto lowered = lower(c.text);
    ASSERT_TRUE(lowered.has_document());
    EXPECT_EQ(c.properties ? lowered.properties(0) : lowered.attributes(0), c.entries);
    if (!c.result.empty()) {
      EXPECT_EQ(lowered.result_types(0), std::vector<std::string>{std::string(c.result)});
    }
    EXPECT_EQ(testing::first_non_utf8_text(lowered.document()), std::nullopt);
    EXPECT_EQ(testing::silent_loss(*lowered.parsed, lowered.result), std::nullopt);
    auto strict = lower(c.text, STRICT);
    if (c.finding.empty()) {
      EXPECT_TRUE(strict.has_document()) << ::testing::PrintToString(strict.messages());
      continue;
    }
    EXPECT_FALSE(strict.has_document());
    EXPECT_EQ(lowered.messages(), std::vector<std::string>{std::string(c.finding)});
    EXPECT_EQ(lowered.result.diagnostics.front().kind, Kind::InvalidValue);
  }
  // The bytes themselves are the values: `"caf\xe9"` and `"caf\E9"` are one
  // string, decoded to the same bytes.
  auto raw = lower("\"t.a\"() {s = \"caf\xe9\"} : () -> ()\n");
  auto escaped = lower("\"t.a\"() {s = \"caf\\E9\"} : () -> ()\n");
  const auto value = [](testing::Lowered& lowered) {
    return lowered.document().attribute_value(
        *lowered.document().attribute_id(lowered.operation(0), "s"));
  };
  ASSERT_NE(value(raw), nullptr);
  EXPECT_EQ(*value(raw), *value(escaped));
  EXPECT_EQ(value(raw)->decoded_string(), "caf\xe9");
  EXPECT_EQ(raw.name(0), "t.a");
}

TEST(LoweringDriverTest, BytesThatAreNotUtf8LeaveEveryTextUtf8) {
  const std::string_view cases[] = {
      "\"te\xffst\"() : () -> ()\n",
      "\"test.op\"() {\"k\xff\" = 1, s = \"\xfe\", t = \"\\FF\"} : () -> ()\n",
      "\"test.op\"() ({\n^b\xc3(%\xc3: i32):\n  \"test.br\"()[^b\xc3] : () -> ()\n}) : () -> ()\n",
      "\"test.op\"() : () -> () loc(\"f\xff.mlir\":1:2)\n",
      "#a\xff = 1\n\"test.op\"() {v = #a\xff} : () -> ()\n",
      "foo.b\xe2\x82 @s\xff\n",
      "\"test.op\"(%\xf0\x9f) : (i\xff) -> ()\n",
  };
  for (const std::string_view text : cases) {
    SCOPED_TRACE(text);
    auto lowered = lower(text);
    ASSERT_TRUE(lowered.has_document());
    EXPECT_EQ(testing::first_non_utf8_text(lowered.document()), std::nullopt);
    EXPECT_EQ(testing::silent_loss(*lowered.parsed, lowered.result), std::nullopt);
  }
}

// A registered branch written as MLIR's generic form writes it keeps its
// values as successor arguments: the segment sizes it drops are derived
// from them, which the loss check must not take for a lost entry. A branch
// whose sizes do not add up is kept as written, its sizes with it.
TEST(LoweringDriverTest, BranchSegmentSizesReadIntoSuccessorsAreNoLoss) {
  const std::string body =
      "\"func.func\"() <{function_type = (i1, i32) -> (), sym_name = \"f\"}> ({\n"
      "^bb0(%c: i1, %x: i32):\n"
      "  \"cf.cond_br\"(%c, %x) [^bb1, ^bb2] <{operandSegmentSizes = array<i32: 1, SIZES>}> : "
      "(i1, i32) -> ()\n"
      "^bb1(%y: i32):\n  \"func.return\"() : () -> ()\n"
      "^bb2:\n  \"func.return\"() : () -> ()\n"
      "}) : () -> ()\n";
  const struct {
    std::string_view sizes;
    bool read_into_successors;
  } cases[] = {{"1, 0", true}, {"1, 1", false}};
  for (const auto& c : cases) {
    std::string text = body;
    text.replace(text.find("SIZES"), 5, c.sizes);
    SCOPED_TRACE(text);
    auto lowered = lower(text, {.registry = &dialect::DialectRegistry::baseline()});
    ASSERT_TRUE(lowered.has_document());
    EXPECT_EQ(lowered.properties(1).empty(), c.read_into_successors);
    EXPECT_EQ(lowered.result.diagnostics.empty(), c.read_into_successors);
    EXPECT_EQ(testing::silent_loss(*lowered.parsed, lowered.result), std::nullopt);
  }
}

}  // namespace
}  // namespace kavrel::semantic::lowering
